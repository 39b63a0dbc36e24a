// Metadata of every format, in two steps: a reader per container finds the
// blocks (JPEG segments, PNG chunks, RIFF chunks, TIFF directories, ISO
// boxes of HEIF/AVIF and JPEG XL), then one interpreter reads them. EXIF is
// a TIFF directory structure wherever it is kept, so one bounds-checked
// directory walker serves EXIF blocks and TIFF files alike; XMP is searched
// as text for the two properties shown.
#include "picture/metadata.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace tovrin {

// ---- sources -------------------------------------------------------------------

std::string ByteSource::Block(uint64_t at, uint64_t n) const {
  if (n == 0 || n > kMaxMetadataBlock || at > Size() || n > Size() - at) return {};
  std::string out(static_cast<size_t>(n), '\0');
  if (!ReadExactly(at, out.data(), out.size())) return {};
  return out;
}

size_t MemorySource::ReadAt(uint64_t at, void* out, size_t n) const {
  if (at >= size_) return 0;
  const size_t count = static_cast<size_t>(std::min<uint64_t>(n, size_ - at));
  std::memcpy(out, data_ + at, count);
  return count;
}

size_t FileSource::ReadAt(uint64_t at, void* out, size_t n) const {
  if (at >= size_ || at > static_cast<uint64_t>(INT64_MAX)) return 0;
  n = static_cast<size_t>(std::min<uint64_t>(n, size_ - at));
  size_t got = 0;
  while (got < n) {
    const ssize_t r =
        pread(fd_, static_cast<char*>(out) + got, n - got, static_cast<off_t>(at + got));
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

namespace {

constexpr size_t kMaxCaption = 1000;

uint16_t Be16(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

std::string Trimmed(std::string_view text) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0';
  };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text.substr(0, kMaxCaption));
}

// An EXIF payload as some writers store it, with "Exif\0\0" in front.
std::string WithoutExifHeader(std::string block) {
  if (block.size() >= 6 && std::memcmp(block.data(), "Exif\0\0", 6) == 0) block.erase(0, 6);
  return block;
}

// ---- TIFF directories ------------------------------------------------------------

struct TiffFields {
  int orientation = 1;
  std::string description;
  std::string dateTimeOriginal;
  std::string xmp;
};

class TiffReader {
 public:
  TiffReader(const ByteSource& source, uint64_t base) : s_(source), base_(base) {}

  TiffFields Read() {
    TiffFields fields;
    uint8_t header[8];
    if (!s_.ReadExactly(base_, header, 8)) return fields;
    if (std::memcmp(header, "II*\0", 4) == 0) {
      little_ = true;
    } else if (std::memcmp(header, "MM\0*", 4) != 0) {
      return fields;
    }
    Directory(U32(header + 4), fields, false);
    return fields;
  }

 private:
  uint16_t U16(const uint8_t* p) const {
    return little_ ? static_cast<uint16_t>(p[0] | (p[1] << 8)) : Be16(p);
  }
  uint32_t U32(const uint8_t* p) const { return little_ ? Le32(p) : Be32(p); }

  // The value bytes of an entry: inline when they fit in four bytes, else
  // at the offset the entry gives (relative to the TIFF header).
  std::string Value(const uint8_t* entry, size_t unit) {
    const uint64_t count = U32(entry + 4);
    if (count == 0 || count > kMaxMetadataBlock / unit) return {};
    const uint64_t bytes = count * unit;
    if (bytes <= 4) return std::string(reinterpret_cast<const char*>(entry + 8), bytes);
    return s_.Block(base_ + U32(entry + 8), bytes);
  }

  void Directory(uint32_t offset, TiffFields& fields, bool exifIfd) {
    if (++directories_ > 4 || offset < 8) return;  // IFD 0 and its EXIF IFD, no loops
    uint8_t countBytes[2];
    if (!s_.ReadExactly(base_ + offset, countBytes, 2)) return;
    const size_t count = std::min<size_t>(U16(countBytes), 1024);
    const std::string entries = s_.Block(base_ + offset + 2, 12 * count);
    if (entries.empty()) return;
    uint32_t exifAt = 0;
    for (size_t i = 0; i < count; ++i) {
      const auto* e = reinterpret_cast<const uint8_t*>(entries.data()) + 12 * i;
      const uint16_t tag = U16(e), type = U16(e + 2);
      const uint32_t n = U32(e + 4);
      if (!exifIfd && tag == 274 && type == 3 && n >= 1) {  // Orientation
        const uint16_t v = U16(e + 8);
        fields.orientation = v >= 1 && v <= 8 ? v : 1;
      } else if (!exifIfd && tag == 270 && type == 2) {  // ImageDescription
        const std::string v = Value(e, 1);
        fields.description = Trimmed(std::string_view(v.data(), strnlen(v.data(), v.size())));
      } else if (!exifIfd && tag == 34665 && (type == 4 || type == 13) && n >= 1) {
        exifAt = U32(e + 8);
      } else if (!exifIfd && tag == 700 && (type == 1 || type == 7)) {  // XMP
        fields.xmp = Value(e, 1);
      } else if (exifIfd && tag == 36867 && type == 2) {  // DateTimeOriginal
        const std::string v = Value(e, 1);
        fields.dateTimeOriginal.assign(v.data(), strnlen(v.data(), v.size()));
      }
    }
    if (exifAt != 0) Directory(exifAt, fields, true);
  }

  const ByteSource& s_;
  uint64_t base_;
  bool little_ = false;
  int directories_ = 0;
};

// ---- ISO base media boxes (HEIF, AVIF, JPEG XL) -----------------------------------

struct Box {
  char type[4];
  uint64_t body;  // where the body starts
  uint64_t size;  // of the body
};

// Calls `visit(box)` for each box in [from, to) of the source until it
// returns false or a box overruns the range.
template <typename Visit>
void ForEachBox(const ByteSource& s, uint64_t from, uint64_t to, int& steps, Visit visit) {
  for (uint64_t at = from; to - at >= 8 && ++steps <= kMaxMetadataSteps;) {
    uint8_t h[16];
    if (!s.ReadExactly(at, h, 8)) return;
    uint64_t length = Be32(h);
    uint64_t header = 8;
    if (length == 1) {
      if (to - at < 16 || !s.ReadExactly(at + 8, h + 8, 8)) return;
      length = (uint64_t{Be32(h + 8)} << 32) | Be32(h + 12);
      header = 16;
    } else if (length == 0) {
      length = to - at;
    }
    if (length < header || length > to - at) return;
    Box box;
    std::memcpy(box.type, h + 4, 4);
    box.body = at + header;
    box.size = length - header;
    if (!visit(box)) return;
    at += length;
  }
}

bool Is(const Box& box, const char* type) {
  return std::memcmp(box.type, type, 4) == 0;
}

// A bounds-checked big-endian reader over one box's body.
class BodyReader {
 public:
  explicit BodyReader(std::string_view body) : d_(body) {}
  bool ok() const { return ok_; }
  size_t used() const { return at_; }
  uint64_t Take(int bytes) {  // 0 to 8 bytes
    if (!ok_ || bytes < 0 || bytes > 8 || d_.size() - at_ < static_cast<size_t>(bytes)) {
      ok_ = false;
      return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<uint8_t>(d_[at_++]);
    return v;
  }
  std::string_view CString() {  // up to and past the next zero
    const size_t end = d_.find('\0', at_);
    if (!ok_ || end == std::string_view::npos) {
      ok_ = false;
      return {};
    }
    const std::string_view s = d_.substr(at_, end - at_);
    at_ = end + 1;
    return s;
  }

 private:
  std::string_view d_;
  size_t at_ = 0;
  bool ok_ = true;
};

// An EXIF box or item: the offset of the TIFF header, then the block.
std::string ExifFromOffsetBlock(const std::string& data) {
  if (data.size() < 4) return {};
  const uint32_t offset = Be32(reinterpret_cast<const uint8_t*>(data.data()));
  if (offset > data.size() - 4) return {};
  return WithoutExifHeader(data.substr(4 + offset));
}

}  // namespace

// ---- the readers of the table -------------------------------------------------------

// JPEG: APP1 segments before the scan: "Exif\0\0" + TIFF, or the XMP
// namespace + packet.
void ReadJpegMetadata(const ByteSource& s, MetadataBlocks& blocks) {
  static constexpr char kXmpNs[] = "http://ns.adobe.com/xap/1.0/";  // with its zero
  const uint64_t size = s.Size();
  int steps = 0;
  for (uint64_t at = 2; size - std::min(size, at) >= 4 && ++steps <= kMaxMetadataSteps;) {
    uint8_t m[4];
    if (!s.ReadExactly(at, m, 4)) return;
    if (m[0] != 0xFF) return;
    if (m[1] == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (m[1] == 0xDA || m[1] == 0xD9) return;  // the scan: no metadata past it
    if (m[1] == 0x01 || (m[1] >= 0xD0 && m[1] <= 0xD8)) {
      at += 2;
      continue;
    }
    const uint16_t length = Be16(m + 2);
    if (length < 2) return;
    if (m[1] == 0xE1 && length > 8) {
      const std::string body = s.Block(at + 4, length - 2u);
      if (blocks.exif.empty() && body.size() > 6 && std::memcmp(body.data(), "Exif\0\0", 6) == 0) {
        blocks.exif = body.substr(6);
      } else if (blocks.xmp.empty() && body.size() > sizeof kXmpNs &&
                 std::memcmp(body.data(), kXmpNs, sizeof kXmpNs) == 0) {
        blocks.xmp = body.substr(sizeof kXmpNs);
      }
    }
    at += 2 + uint64_t{length};
  }
}

namespace {

// The chunks of a PNG or RIFF (WebP) file from `at` on, each as its type,
// where its body starts and its length, while `visit` returns true. A PNG
// chunk's length comes first and a CRC follows its body; a RIFF chunk's
// length follows its type and its body is padded to an even size.
enum class ChunkLayout { kPng, kRiff };
template <typename Visit>
void ForEachChunk(const ByteSource& s, uint64_t at, ChunkLayout layout, Visit visit) {
  const bool png = layout == ChunkLayout::kPng;
  const uint64_t trailer = png ? 4 : 0;
  const uint64_t size = s.Size();
  int steps = 0;
  while (size - std::min(size, at) >= 8 + trailer && ++steps <= kMaxMetadataSteps) {
    uint8_t h[8];
    if (!s.ReadExactly(at, h, 8)) return;
    const uint64_t length = png ? Be32(h) : Le32(h + 4);
    if (length > size - at - 8 - trailer) return;
    if (!visit(png ? h + 4 : h, at + 8, length)) return;
    at += 8 + length + (png ? trailer : length & 1);
  }
}

}  // namespace

// PNG: an eXIf chunk (the TIFF structure) and an uncompressed iTXt chunk
// with the XMP keyword, wherever they lie before IEND.
void ReadPngMetadata(const ByteSource& s, MetadataBlocks& blocks) {
  ForEachChunk(s, 8, ChunkLayout::kPng, [&](const uint8_t* type, uint64_t body, uint64_t length) {
    if (std::memcmp(type, "IEND", 4) == 0) return false;
    if (std::memcmp(type, "eXIf", 4) == 0 && blocks.exif.empty()) {
      blocks.exif = WithoutExifHeader(s.Block(body, length));
    } else if (std::memcmp(type, "iTXt", 4) == 0 && blocks.xmp.empty() && length > 22) {
      const std::string text = s.Block(body, length);
      BodyReader r(text);
      const std::string_view keyword = r.CString();
      const uint64_t compressed = r.Take(1);
      r.Take(1);
      r.CString();  // language
      r.CString();  // translated keyword
      if (r.ok() && keyword == "XML:com.adobe.xmp" && compressed == 0)
        blocks.xmp = text.substr(r.used());
    }
    return true;
  });
}

// TIFF: the file is the EXIF structure itself.
void ReadTiffMetadata(const ByteSource& s, MetadataBlocks& blocks) {
  blocks.exifSource = &s;
  blocks.exifAt = 0;
}

// WebP: the RIFF chunks EXIF and "XMP " (chunks are padded to even sizes).
void ReadWebpMetadata(const ByteSource& s, MetadataBlocks& blocks) {
  ForEachChunk(s, 12, ChunkLayout::kRiff, [&](const uint8_t* type, uint64_t body, uint64_t length) {
    if (std::memcmp(type, "EXIF", 4) == 0 && blocks.exif.empty())
      blocks.exif = WithoutExifHeader(s.Block(body, length));
    else if (std::memcmp(type, "XMP ", 4) == 0 && blocks.xmp.empty())
      blocks.xmp = s.Block(body, length);
    return true;
  });
}

std::vector<HeifItemLocation> ReadHeifItemLocations(std::string_view body, size_t maxExtents) {
  std::vector<HeifItemLocation> locations;
  BodyReader r(body);
  const int version = static_cast<int>(r.Take(1));
  r.Take(3);
  const auto fields = static_cast<int>(r.Take(2));
  const int offsetSize = fields >> 12, lengthSize = (fields >> 8) & 15;
  const int baseSize = (fields >> 4) & 15;
  const int indexSize = version >= 1 ? fields & 15 : 0;
  const uint64_t count = r.Take(version < 2 ? 2 : 4);
  // Every entry takes bytes, so a lying count ends with the box.
  for (uint64_t i = 0; i < count && r.ok(); ++i) {
    HeifItemLocation l;
    l.id = static_cast<uint32_t>(r.Take(version < 2 ? 2 : 4));
    l.method = version >= 1 ? static_cast<int>(r.Take(2) & 15) : 0;
    r.Take(2);
    const uint64_t base = r.Take(baseSize);
    const uint64_t extents = r.Take(2);
    for (uint64_t k = 0; k < extents && r.ok(); ++k) {
      r.Take(indexSize);
      const uint64_t offset = r.Take(offsetSize);
      const uint64_t length = r.Take(lengthSize);
      if (l.extents.size() < maxExtents) l.extents.push_back({base + offset, length});
    }
    if (r.ok()) locations.push_back(std::move(l));
  }
  return locations;
}

// HEIF and AVIF: items of the meta box; "Exif" items hold the offset of
// the TIFF header and the block, "mime" items of type application/rdf+xml
// hold XMP. Their data lies in the file (construction method 0) or in the
// item data box (1), in up to a few extents.
void ReadHeifMetadata(const ByteSource& s, MetadataBlocks& blocks) {
  int steps = 0;
  Box meta{};
  bool found = false;
  ForEachBox(s, 0, s.Size(), steps, [&](const Box& box) {
    if (!Is(box, "meta")) return true;
    meta = box;
    found = true;
    return false;
  });
  if (!found || meta.size < 4) return;

  enum class Kind { kExif, kXmp };
  std::vector<std::pair<uint32_t, Kind>> wanted;
  std::vector<HeifItemLocation> locations;
  uint64_t idatAt = 0, idatSize = 0;
  bool idat = false;
  ForEachBox(s, meta.body + 4, meta.body + meta.size, steps, [&](const Box& box) {
    if (Is(box, "iinf")) {
      const std::string body = s.Block(box.body, box.size);
      BodyReader r(body);
      const int version = static_cast<int>(r.Take(1));
      r.Take(3);
      r.Take(version == 0 ? 2 : 4);
      if (!r.ok()) return true;
      const MemorySource inner(body);
      ForEachBox(inner, r.used(), body.size(), steps, [&](const Box& entry) {
        if (!Is(entry, "infe")) return true;
        BodyReader e(std::string_view(body).substr(entry.body, entry.size));
        const int v = static_cast<int>(e.Take(1));
        e.Take(3);
        if (v < 2) return true;  // no item type before version 2
        const auto id = static_cast<uint32_t>(e.Take(v == 2 ? 2 : 4));
        e.Take(2);
        const uint64_t type = e.Take(4);
        e.CString();  // name
        if (!e.ok()) return true;
        if (type == 0x45786966) {  // "Exif"
          wanted.emplace_back(id, Kind::kExif);
        } else if (type == 0x6d696d65) {  // "mime"
          const std::string_view contentType = e.CString();
          if (e.ok() && contentType == "application/rdf+xml") wanted.emplace_back(id, Kind::kXmp);
        }
        return true;
      });
    } else if (Is(box, "iloc")) {
      const std::vector<HeifItemLocation> items =
          ReadHeifItemLocations(s.Block(box.body, box.size), 8);
      locations.insert(locations.end(), items.begin(), items.end());
    } else if (Is(box, "idat")) {
      idatAt = box.body;
      idatSize = box.size;
      idat = true;
    }
    return true;
  });

  for (const auto& [id, kind] : wanted) {
    const auto l = std::find_if(locations.begin(), locations.end(),
                                [id = id](const HeifItemLocation& x) { return x.id == id; });
    if (l == locations.end() || (l->method != 0 && !(l->method == 1 && idat))) continue;
    std::string data;
    for (const HeifItemLocation::Extent& e : l->extents) {
      if (e.length == 0 || e.length > kMaxMetadataBlock - data.size()) break;
      uint64_t at = e.offset;
      if (l->method == 1) {
        if (e.offset > idatSize || e.length > idatSize - e.offset) break;
        at = idatAt + e.offset;
      }
      const std::string part = s.Block(at, e.length);
      if (part.empty()) break;
      data += part;
    }
    if (kind == Kind::kExif && blocks.exif.empty()) blocks.exif = ExifFromOffsetBlock(data);
    if (kind == Kind::kXmp && blocks.xmp.empty()) blocks.xmp = std::move(data);
  }
}

// JPEG XL: a bare codestream carries none; the container keeps "Exif"
// (offset of the TIFF header, then the block) and "xml " (XMP) boxes.
// Brotli-compressed metadata boxes (brob) are not read.
void ReadJxlMetadata(const ByteSource& s, MetadataBlocks& blocks) {
  int steps = 0;
  ForEachBox(s, 0, s.Size(), steps, [&](const Box& box) {
    if (Is(box, "Exif") && blocks.exif.empty())
      blocks.exif = ExifFromOffsetBlock(s.Block(box.body, box.size));
    else if (Is(box, "xml ") && blocks.xmp.empty())
      blocks.xmp = s.Block(box.body, box.size);
    return true;
  });
}

// ---- interpretation ---------------------------------------------------------------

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

// XMP dates are ISO 8601: "YYYY-MM-DD", optionally "THH:MM" and ":SS",
// fractions and a zone, which are dropped (the time is shown as written,
// as EXIF's is).
std::optional<std::tm> ParseXmpDate(std::string_view text) {
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  std::string exif = std::string(text.substr(0, 4)) + ":" + std::string(text.substr(5, 2)) + ":" +
                     std::string(text.substr(8, 2)) + " ";
  if (text.size() >= 16 && text[10] == 'T' && text[13] == ':') {
    exif += std::string(text.substr(11, 5));
    exif += text.size() >= 19 && text[16] == ':' ? std::string(text.substr(16, 3)) : ":00";
  } else {
    exif += "00:00:00";
  }
  return ParseExifDate(exif);
}

namespace {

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

// The value of a simple property written as an attribute (name="...") or
// as an element (<name>...</name>); empty when neither is there.
std::string_view SimpleProperty(std::string_view xmp, std::string_view name) {
  const std::string attr = std::string(name) + "=\"";
  if (const size_t at = xmp.find(attr); at != std::string_view::npos) {
    const size_t start = at + attr.size();
    const size_t end = xmp.find('"', start);
    if (end != std::string_view::npos) return xmp.substr(start, end - start);
  }
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  if (const size_t at = xmp.find(open); at != std::string_view::npos) {
    const size_t start = at + open.size();
    const size_t end = xmp.find(close, start);
    if (end != std::string_view::npos) return xmp.substr(start, end - start);
  }
  return {};
}

}  // namespace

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

std::string XmpDateTimeOriginal(std::string_view xmp) {
  return Trimmed(SimpleProperty(xmp, "exif:DateTimeOriginal"));
}

int OrientationFromTiffBlock(const uint8_t* bytes, size_t size) {
  if (size >= 6 && std::memcmp(bytes, "Exif\0\0", 6) == 0) {
    bytes += 6;
    size -= 6;
  }
  const MemorySource source(bytes, size);
  return TiffReader(source, 0).Read().orientation;
}

PictureMetadata InterpretMetadata(const MetadataBlocks& blocks) {
  PictureMetadata meta;
  TiffFields fields;
  if (!blocks.exif.empty()) {
    const MemorySource source(blocks.exif);
    fields = TiffReader(source, 0).Read();
  } else if (blocks.exifSource) {
    fields = TiffReader(*blocks.exifSource, blocks.exifAt).Read();
  }
  meta.orientation = fields.orientation;
  meta.dateTaken = ParseExifDate(fields.dateTimeOriginal);
  meta.exifDescription = std::move(fields.description);
  const std::string& xmp = blocks.xmp.empty() ? fields.xmp : blocks.xmp;
  if (!xmp.empty()) {
    meta.xmpDescription = XmpDescription(xmp);
    if (!meta.dateTaken) meta.dateTaken = ParseXmpDate(XmpDateTimeOriginal(xmp));
  }
  return meta;
}

PictureMetadata ReadMetadata(const PictureFormat& format, const ByteSource& source) {
  MetadataBlocks blocks;
  if (format.metadata) format.metadata(source, blocks);
  return InterpretMetadata(blocks);
}

PictureMetadata ReadAnyMetadata(const ByteSource& source, size_t scanLimit) {
  uint8_t head[kSignatureBytes] = {};
  const size_t got = source.ReadAt(0, head, sizeof head);
  MetadataBlocks blocks;
  if (const PictureFormat* format = FormatBySignature(head, got); format && format->metadata)
    format->metadata(source, blocks);
  if (blocks.xmp.empty() && scanLimit > 0) {
    // A packet where no reader looks (GIF's application extension, say):
    // it is text, found wherever it lies.
    const uint64_t n = std::min<uint64_t>(source.Size(), std::min(scanLimit, kMaxMetadataBlock));
    std::string scanned(static_cast<size_t>(n), '\0');
    scanned.resize(source.ReadAt(0, scanned.data(), scanned.size()));
    if (scanned.find("dc:description") != std::string::npos ||
        scanned.find("exif:DateTimeOriginal") != std::string::npos)
      blocks.xmp = std::move(scanned);
  }
  return InterpretMetadata(blocks);
}

}  // namespace tovrin
