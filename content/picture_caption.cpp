#include "content/picture_caption.h"

#include <fcntl.h>
#include <libexif/exif-data.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace tovrin {
namespace {

constexpr size_t kMaxCaption = 1000;

std::string Trimmed(std::string_view text) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0';
  };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text.substr(0, kMaxCaption));
}

// An ASCII entry's text (libexif keeps the bytes, possibly without the
// closing zero).
std::string AsciiEntry(ExifData* exif, ExifIfd ifd, ExifTag tag) {
  ExifEntry* entry = exif_content_get_entry(exif->ifd[ifd], tag);
  if (entry == nullptr || entry->format != EXIF_FORMAT_ASCII || entry->data == nullptr) return {};
  const auto* bytes = reinterpret_cast<const char*>(entry->data);
  return std::string(bytes, strnlen(bytes, entry->size));
}

// "YYYY:MM:DD HH:MM:SS" (EXIF's only form); nullopt for anything else,
// including the all-blank or all-zero "unknown" values cameras write.
std::optional<std::tm> ParseExifDate(std::string_view text) {
  if (text.size() < 19) return std::nullopt;
  int v[6] = {};
  const size_t at[6] = {0, 5, 8, 11, 14, 17};
  const size_t len[6] = {4, 2, 2, 2, 2, 2};
  for (int i = 0; i < 6; ++i) {
    for (size_t k = 0; k < len[i]; ++k) {
      const char c = text[at[i] + k];
      if (c < '0' || c > '9') return std::nullopt;
      v[i] = v[i] * 10 + (c - '0');
    }
  }
  if (v[0] < 1 || v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > 31 || v[3] > 23 || v[4] > 59 ||
      v[5] > 60) {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = v[0] - 1900;
  tm.tm_mon = v[1] - 1;
  tm.tm_mday = v[2];
  tm.tm_hour = v[3];
  tm.tm_min = v[4];
  tm.tm_sec = v[5];
  tm.tm_isdst = -1;
  // Fill in the weekday and day of the year, which some formats show.
  std::tm normal = tm;
  if (mktime(&normal) != static_cast<time_t>(-1)) {
    tm.tm_wday = normal.tm_wday;
    tm.tm_yday = normal.tm_yday;
  }
  return tm;
}

std::string DecodeXmlText(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size() && out.size() < kMaxCaption; ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    const size_t end = text.find(';', i);
    if (end == std::string_view::npos || end - i > 10) {
      out += '&';
      continue;
    }
    const std::string_view name = text.substr(i + 1, end - i - 1);
    uint32_t code = 0;
    if (name == "amp")
      code = '&';
    else if (name == "lt")
      code = '<';
    else if (name == "gt")
      code = '>';
    else if (name == "quot")
      code = '"';
    else if (name == "apos")
      code = '\'';
    else if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      for (char c : name.substr(hex ? 2 : 1)) {
        const int digit = c >= '0' && c <= '9'          ? c - '0'
                          : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                        : -1;
        if (digit < 0 || code > 0x10FFFF) {
          code = 0;
          break;
        }
        code = code * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
      }
      if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0;
    }
    if (code == 0) {
      out += '&';
      continue;
    }
    // UTF-8 of the code point.
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
    i = end;
  }
  return out;
}

// The text of dc:description: the rdf:li marked x-default, else the first
// rdf:li, else the element's own text, else an attribute dc:description="".
std::string XmpDescription(std::string_view head) {
  const size_t open = head.find("<dc:description");
  if (open == std::string_view::npos) {
    const size_t attr = head.find("dc:description=\"");
    if (attr == std::string_view::npos) return {};
    const size_t start = attr + std::strlen("dc:description=\"");
    const size_t end = head.find('"', start);
    if (end == std::string_view::npos) return {};
    return Trimmed(DecodeXmlText(head.substr(start, end - start)));
  }
  const size_t close = head.find("</dc:description>", open);
  if (close == std::string_view::npos) return {};
  const std::string_view body = head.substr(open, close - open);
  const size_t bodyStart = body.find('>');
  if (bodyStart == std::string_view::npos) return {};
  std::string_view chosen;
  bool found = false;
  for (size_t at = body.find("<rdf:li"); at != std::string_view::npos;
       at = body.find("<rdf:li", at + 1)) {
    const size_t tagEnd = body.find('>', at);
    const size_t textEnd = body.find("</rdf:li>", at);
    if (tagEnd == std::string_view::npos || textEnd == std::string_view::npos || textEnd < tagEnd) {
      break;
    }
    const std::string_view tag = body.substr(at, tagEnd - at);
    const std::string_view text = body.substr(tagEnd + 1, textEnd - tagEnd - 1);
    if (!found || tag.find("x-default") != std::string_view::npos) chosen = text;
    if (tag.find("x-default") != std::string_view::npos) break;
    found = true;
  }
  if (!found && chosen.empty()) chosen = body.substr(bodyStart + 1);
  if (chosen.find('<') != std::string_view::npos) return {};
  return Trimmed(DecodeXmlText(chosen));
}

std::string FormatDate(const std::tm& tm) {
  char buffer[128];
  const size_t n = std::strftime(buffer, sizeof buffer, "%x", &tm);
  return std::string(buffer, n);
}

// The head of a regular file; nullopt when it is not one or cannot be read.
std::optional<std::string> ReadHead(const std::string& path, struct stat& info) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::string head;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    head.resize(kCaptionReadLimit);
    size_t got = 0;
    while (got < head.size()) {
      const ssize_t n = read(fd, head.data() + got, head.size() - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    head.resize(got);
    close(fd);
    return head;
  }
  close(fd);
  return std::nullopt;
}

}  // namespace

PictureMetadata ReadPictureMetadata(std::string_view head) {
  PictureMetadata meta;
  if (head.size() >= 4 && static_cast<unsigned char>(head[0]) == 0xFF &&
      static_cast<unsigned char>(head[1]) == 0xD8) {
    std::unique_ptr<ExifData, void (*)(ExifData*)> exif(exif_data_new(), exif_data_unref);
    if (exif) {
      // Read what is there; do not "repair" the block into invented values.
      exif_data_unset_option(exif.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
      exif_data_load_data(exif.get(), reinterpret_cast<const unsigned char*>(head.data()),
                          static_cast<unsigned int>(head.size()));
      meta.dateTaken =
          ParseExifDate(AsciiEntry(exif.get(), EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL));
      meta.exifDescription =
          Trimmed(AsciiEntry(exif.get(), EXIF_IFD_0, EXIF_TAG_IMAGE_DESCRIPTION));
    }
  }
  meta.xmpDescription = XmpDescription(head);
  return meta;
}

std::string PictureCaptionText(const std::string& path, uint8_t source) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  switch (source) {
    case kCaptionFileName: {
      const size_t dot = name.rfind('.');
      return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    }
    case kCaptionFolderName: {
      if (slash == std::string::npos || slash == 0) return {};
      const size_t before = path.rfind('/', slash - 1);
      return path.substr(before == std::string::npos ? 0 : before + 1,
                         slash - (before == std::string::npos ? 0 : before + 1));
    }
    case kCaptionDateTaken:
    case kCaptionDescription: {
      struct stat info {};
      const auto head = ReadHead(path, info);
      if (!head) return {};
      const PictureMetadata meta = ReadPictureMetadata(*head);
      if (source == kCaptionDescription) {
        return meta.exifDescription.empty() ? meta.xmpDescription : meta.exifDescription;
      }
      if (meta.dateTaken) return FormatDate(*meta.dateTaken);
      std::tm local{};
      const time_t mtime = info.st_mtime;
      if (localtime_r(&mtime, &local) == nullptr) return {};
      return FormatDate(local);
    }
    default:
      return {};
  }
}

}  // namespace tovrin
