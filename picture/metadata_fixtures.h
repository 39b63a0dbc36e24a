// Test fixtures: EXIF and XMP blocks built byte by byte, and the ways each
// container carries them (a JPEG APP1 segment, a PNG chunk, RIFF chunks, a
// TIFF file's own directories, JPEG XL boxes). Header-only, plain C++.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace tovrin::fixtures {

inline void PutLe16(std::string& s, size_t at, uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}
inline void PutLe32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  PutLe32(s, 0, v);
  return s;
}
inline std::string Be32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
  return s;
}

// One directory entry; `value` holds the value's bytes (little-endian).
struct TiffEntry {
  uint16_t tag;
  uint16_t type;  // 2 ASCII, 3 SHORT, 4 LONG, 7 UNDEFINED
  uint32_t count;
  std::string value;
};

inline TiffEntry Ascii(uint16_t tag, const std::string& text) {
  return {tag, 2, static_cast<uint32_t>(text.size() + 1), text + '\0'};
}
inline TiffEntry Short(uint16_t tag, uint16_t v) {
  std::string s(2, '\0');
  PutLe16(s, 0, v);
  return {tag, 3, 1, s};
}
inline TiffEntry Long(uint16_t tag, uint32_t v) {
  return {tag, 4, 1, Le32(v)};
}

// A little-endian TIFF structure: IFD 0 with `ifd0`, an EXIF IFD with
// `exif` when not empty, then `pixels` (one strip, for a TIFF file: the
// strip offset and byte count are filled in).
inline std::string TiffStructure(std::vector<TiffEntry> ifd0, std::vector<TiffEntry> exif,
                                 const std::string& pixels = {}) {
  if (!exif.empty()) ifd0.push_back(Long(34665, 0));
  if (!pixels.empty()) {
    ifd0.push_back(Long(273, 0));
    ifd0.push_back(Long(279, static_cast<uint32_t>(pixels.size())));
  }
  const auto byTag = [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; };
  std::sort(ifd0.begin(), ifd0.end(), byTag);
  std::sort(exif.begin(), exif.end(), byTag);
  const auto valuesSize = [](const std::vector<TiffEntry>& entries) {
    size_t n = 0;
    for (const TiffEntry& e : entries)
      if (e.value.size() > 4) n += (e.value.size() + 1) & ~size_t{1};
    return n;
  };
  const size_t ifd0At = 8;
  const size_t exifAt = ifd0At + 6 + 12 * ifd0.size() + valuesSize(ifd0);
  const size_t pixelsAt = exifAt + (exif.empty() ? 0 : 6 + 12 * exif.size() + valuesSize(exif));
  for (TiffEntry& e : ifd0) {
    if (e.tag == 34665) e.value = Le32(static_cast<uint32_t>(exifAt));
    if (e.tag == 273) e.value = Le32(static_cast<uint32_t>(pixelsAt));
  }
  std::string out = std::string("II*\0", 4) + Le32(ifd0At);
  const auto writeIfd = [&out](const std::vector<TiffEntry>& entries) {
    const size_t start = out.size();
    size_t values = start + 6 + 12 * entries.size();
    out.resize(values, '\0');
    PutLe16(out, start, static_cast<uint16_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
      const TiffEntry& e = entries[i];
      const size_t at = start + 2 + 12 * i;
      PutLe16(out, at, e.tag);
      PutLe16(out, at + 2, e.type);
      PutLe32(out, at + 4, e.count);
      if (e.value.size() <= 4) {
        out.replace(at + 8, e.value.size(), e.value);
      } else {
        PutLe32(out, at + 8, static_cast<uint32_t>(values));
        out += e.value;
        if (e.value.size() & 1) out += '\0';
        values = out.size();
      }
    }
  };
  writeIfd(ifd0);
  if (!exif.empty()) writeIfd(exif);
  return out + pixels;
}

// The EXIF block cameras write: description and orientation in IFD 0,
// the date taken in the EXIF IFD ("YYYY:MM:DD HH:MM:SS").
inline std::string ExifTiff(const std::string& date, const std::string& description,
                            uint16_t orientation = 1) {
  std::vector<TiffEntry> ifd0{Short(274, orientation)};
  if (!description.empty()) ifd0.push_back(Ascii(270, description));
  std::vector<TiffEntry> exif;
  if (!date.empty()) exif.push_back(Ascii(36867, date));
  return TiffStructure(ifd0, exif);
}

// An XMP packet with a description and, when given, the date taken
// (ISO 8601).
inline std::string XmpPacket(const std::string& description, const std::string& date = {}) {
  std::string x =
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\"";
  if (!date.empty()) x += " exif:DateTimeOriginal=\"" + date + "\"";
  x += "><dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" + description +
       "</rdf:li></rdf:Alt></dc:description></rdf:Description></rdf:RDF></x:xmpmeta>"
       "<?xpacket end=\"w\"?>";
  return x;
}

inline uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// ---- containers ----------------------------------------------------------------

// A JPEG with APP1 segments (EXIF and/or XMP) right after its SOI marker.
inline std::string JpegWith(const std::string& jpeg, const std::string& exifTiff,
                            const std::string& xmp) {
  std::string segments;
  const auto app1 = [&segments](const std::string& body) {
    const size_t n = body.size() + 2;
    segments +=
        std::string("\xFF\xE1", 2) + static_cast<char>(n >> 8) + static_cast<char>(n & 0xFF) + body;
  };
  if (!exifTiff.empty()) app1(std::string("Exif\0\0", 6) + exifTiff);
  if (!xmp.empty()) app1(std::string("http://ns.adobe.com/xap/1.0/\0", 29) + xmp);
  return jpeg.substr(0, 2) + segments + jpeg.substr(2);
}

inline std::string PngChunk(const char* type, const std::string& body) {
  const std::string typed = std::string(type, 4) + body;
  return Be32(static_cast<uint32_t>(body.size())) + typed + Be32(Crc32(typed));
}

// A PNG with eXIf and/or an iTXt XMP chunk after its header chunk.
inline std::string PngWith(const std::string& png, const std::string& exifTiff,
                           const std::string& xmp) {
  std::string chunks;
  if (!exifTiff.empty()) chunks += PngChunk("eXIf", exifTiff);
  if (!xmp.empty())
    chunks += PngChunk("iTXt", std::string("XML:com.adobe.xmp\0\0\0\0\0", 22) + xmp);
  const size_t afterHeader = 8 + 25;
  return png.substr(0, afterHeader) + chunks + png.substr(afterHeader);
}

inline std::string RiffChunk(const char* type, const std::string& body) {
  std::string c = std::string(type, 4) + Le32(static_cast<uint32_t>(body.size())) + body;
  if (body.size() & 1) c += '\0';
  return c;
}

// A simple (VP8 or VP8L) WebP of w x h turned into the extended form with
// EXIF and/or XMP chunks.
inline std::string WebpWith(const std::string& webp, int w, int h, const std::string& exifTiff,
                            const std::string& xmp) {
  std::string vp8x(10, '\0');
  vp8x[0] = static_cast<char>((exifTiff.empty() ? 0 : 0x08) | (xmp.empty() ? 0 : 0x04));
  for (int i = 0; i < 3; ++i) {
    vp8x[4 + i] = static_cast<char>(((w - 1) >> (8 * i)) & 0xFF);
    vp8x[7 + i] = static_cast<char>(((h - 1) >> (8 * i)) & 0xFF);
  }
  std::string body = "WEBP" + RiffChunk("VP8X", vp8x) + webp.substr(12);
  if (!exifTiff.empty()) body += RiffChunk("EXIF", exifTiff);
  if (!xmp.empty()) body += RiffChunk("XMP ", xmp);
  return "RIFF" + Le32(static_cast<uint32_t>(body.size())) + body;
}

// An uncompressed RGB TIFF file of w x h (all pixels `rgb`) that carries
// the metadata in its own directories.
inline std::string TiffFileWith(int w, int h, uint32_t rgb, const std::string& date,
                                const std::string& description, uint16_t orientation = 1,
                                const std::string& xmp = {}) {
  std::string pixels;
  for (int i = 0; i < w * h; ++i)
    pixels += std::string{static_cast<char>(rgb >> 16), static_cast<char>((rgb >> 8) & 0xFF),
                          static_cast<char>(rgb & 0xFF)};
  std::string bits(6, '\0');
  PutLe16(bits, 0, 8);
  PutLe16(bits, 2, 8);
  PutLe16(bits, 4, 8);
  std::vector<TiffEntry> ifd0{Short(256, static_cast<uint16_t>(w)),
                              Short(257, static_cast<uint16_t>(h)),
                              {258, 3, 3, bits},
                              Short(259, 1),
                              Short(262, 2),
                              Short(274, orientation),
                              Short(277, 3),
                              Short(278, static_cast<uint16_t>(h))};
  if (!description.empty()) ifd0.push_back(Ascii(270, description));
  if (!xmp.empty()) ifd0.push_back({700, 7, static_cast<uint32_t>(xmp.size()), xmp});
  std::vector<TiffEntry> exif;
  if (!date.empty()) exif.push_back(Ascii(36867, date));
  return TiffStructure(ifd0, exif, pixels);
}

inline std::string IsoBox(const char* type, const std::string& body) {
  return Be32(static_cast<uint32_t>(body.size() + 8)) + std::string(type, 4) + body;
}

// A JPEG XL container around a bare codestream, with Exif and/or xml boxes
// after it.
inline std::string JxlWith(const std::string& codestream, const std::string& exifTiff,
                           const std::string& xmp) {
  std::string out = std::string("\0\0\0\x0CJXL \r\n\x87\n", 12) +
                    IsoBox("ftyp", std::string("jxl \0\0\0\0jxl ", 12)) +
                    IsoBox("jxlc", codestream);
  if (!exifTiff.empty()) out += IsoBox("Exif", std::string(4, '\0') + exifTiff);
  if (!xmp.empty()) out += IsoBox("xml ", xmp);
  return out;
}

}  // namespace tovrin::fixtures
