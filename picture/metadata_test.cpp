// The table of formats (signatures, extensions, the README and man page
// that must name them) and the metadata readers over containers built byte
// by byte: the same date, description and orientation come out of every
// format, and no prefix of a file makes a reader misbehave.
#include "picture/metadata.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "picture/formats.h"
#include "picture/metadata_fixtures.h"

namespace tovrin {
namespace {

using namespace fixtures;

const PictureFormat* Sniff(const std::string& bytes, std::string_view extension = {}) {
  return FormatOfFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), extension);
}

std::string ReadSource(const char* relative) {
  std::ifstream in(std::string(TOVRIN_SOURCE_DIR) + "/" + relative);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string CollapsedBlanks(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\t';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  return out;
}

TEST(FormatTable, EverySignatureLeadsToItsRowWhateverTheName) {
  std::set<std::string> extensions;
  for (const PictureFormat& f : PictureFormats()) {
    EXPECT_EQ(&FormatOf(f.id), &f);
    for (std::string_view e : f.extensions)
      EXPECT_TRUE(extensions.insert(std::string(e)).second) << "twice: " << e;
    for (const Signature& s : f.signatures) {
      std::string head(s.bytes);
      head.resize(kSignatureBytes, '\0');
      EXPECT_EQ(Sniff(head, ".jpg"), &f) << f.name;
      EXPECT_EQ(Sniff(head, ""), &f) << f.name;
    }
  }
}

TEST(FormatTable, NoSignatureMeansByExtensionOnly) {
  // A TGA header (no signature of its own): by its name only.
  const std::string tga("\0\0\x02\0\0\0\0\0\0\0\0\0\x02\0\x02\0\x18\0", 18);
  ASSERT_NE(Sniff(tga, ".TGA"), nullptr);
  EXPECT_EQ(Sniff(tga, ".TGA")->id, FormatId::kTga);
  EXPECT_EQ(Sniff(tga, ".jpg"), nullptr);
  // Matching no signature: refused whatever the name, a name of a format
  // with a signature included.
  for (const char* ext : {".png", ".jpg", ".heic", ".bmp", ".txt", ""})
    EXPECT_EQ(Sniff("just some text, not a picture", ext), nullptr) << ext;
  // Animations the show does not play have no row.
  EXPECT_EQ(Sniff(std::string("\x8AMNG\r\n\x1A\n", 8), ".png"), nullptr);
  EXPECT_EQ(Sniff(std::string("\x8BJNG\r\n\x1A\n", 8), ".jng"), nullptr);
  EXPECT_EQ(FormatByExtension(".JPEG")->id, FormatId::kJpeg);
  EXPECT_EQ(FormatByExtension("Avif")->id, FormatId::kAvif);
  EXPECT_EQ(FormatByExtension(".mng"), nullptr);
}

TEST(FormatTable, TheReadmeAndTheManPageNameTheTable) {
  const std::string readme = CollapsedBlanks(ReadSource("README.md"));
  ASSERT_FALSE(readme.empty());
  EXPECT_NE(readme.find("Pictures may be " + PictureFormatNames() + "."), std::string::npos)
      << "README.md must say: Pictures may be " << PictureFormatNames() << ".";
  const std::string man = ReadSource("docs/man/tovrin-pack.1.in");
  ASSERT_FALSE(man.empty());
  for (const std::string& ext : PictureFileExtensions()) {
    const bool listed = man.find(".BR ." + ext + " ,") != std::string::npos ||
                        man.find(".B ." + ext + "\n") != std::string::npos;
    EXPECT_TRUE(listed) << "docs/man/tovrin-pack.1.in lacks ." << ext;
  }
}

// ---- containers made here ---------------------------------------------------------

const std::string kDate = "2021:05:17 08:09:10";
const std::string kXmpDate = "2021-05-17T08:09:10+02:00";
const std::string kWords = "Harbour &amp; boats";
const std::string kShown = "Harbour & boats";

// What a camera writes into EXIF; `present` false: no EXIF block.
struct Exif {
  std::string date, description;
  uint16_t orientation = 1;
  bool present = true;
};
const Exif kNoExif{{}, {}, 1, false};

std::string Block(const Exif& e) {
  return e.present ? ExifTiff(e.date, e.description, e.orientation) : std::string();
}

std::string MiniJpeg(const Exif& e, const std::string& xmp) {
  const std::string exif = Block(e);
  const std::string bare("\xFF\xD8\xFF\xDB\0\x04\0\0\xFF\xDA\0\x02\xFF\xD9", 14);
  return JpegWith(bare, exif, xmp);
}
std::string MiniPng(const Exif& e, const std::string& xmp) {
  const std::string exif = Block(e);
  const std::string header("\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0", 13);
  const std::string bare = std::string("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", header) +
                           PngChunk("IDAT", "x") + PngChunk("IEND", "");
  return PngWith(bare, exif, xmp);
}
std::string MiniWebp(const Exif& e, const std::string& xmp) {
  const std::string exif = Block(e);
  const std::string vp8l = RiffChunk("VP8L", std::string("\x2F\0\0\0\0", 5));
  const std::string bare = "RIFF" + Le32(static_cast<uint32_t>(4 + vp8l.size())) + "WEBP" + vp8l;
  return WebpWith(bare, 1, 1, exif, xmp);
}
std::string MiniTiff(const Exif& e, const std::string& xmp) {
  // A TIFF file keeps EXIF's fields in its own directories.
  return TiffFileWith(2, 2, 0x808080, e.date, e.description, e.orientation, xmp);
}
std::string MiniJxl(const Exif& e, const std::string& xmp) {
  return JxlWith(std::string("\xFF\x0A\0\0", 4), Block(e), xmp);
}

// A HEIF file: ftyp, a meta box naming an Exif item and an XMP item, and
// their data in mdat (found through iloc).
std::string MiniHeif(const std::string& brand, const Exif& e, const std::string& xmp) {
  const std::string exif = Block(e);
  const auto be16 = [](uint16_t v) { return std::string{char(v >> 8), char(v & 0xFF)}; };
  const std::string exifItem = exif.empty() ? "" : std::string(4, '\0') + exif;
  std::string infe;
  uint16_t items = 0;
  if (!exif.empty()) {
    infe += IsoBox("infe", std::string("\x02\0\0\0", 4) + be16(1) + be16(0) + "Exif" + '\0');
    ++items;
  }
  if (!xmp.empty()) {
    infe += IsoBox("infe", std::string("\x02\0\0\0", 4) + be16(2) + be16(0) + "mime" + '\0' +
                               "application/rdf+xml" + '\0');
    ++items;
  }
  const std::string ftyp = IsoBox("ftyp", brand + std::string(4, '\0') + "mif1" + brand);
  const auto meta = [&](uint32_t mdatBody) {
    std::string iloc = std::string(4, '\0') + be16(0x4400) + be16(items);
    uint32_t at = mdatBody;
    if (!exif.empty()) {
      iloc += be16(1) + be16(0) + be16(1) + Be32(at) + Be32(uint32_t(exifItem.size()));
      at += static_cast<uint32_t>(exifItem.size());
    }
    if (!xmp.empty()) iloc += be16(2) + be16(0) + be16(1) + Be32(at) + Be32(uint32_t(xmp.size()));
    return IsoBox("meta",
                  std::string(4, '\0') +
                      IsoBox("hdlr", std::string(8, '\0') + "pict" + std::string(13, '\0')) +
                      IsoBox("iinf", std::string(4, '\0') + be16(items) + infe) +
                      IsoBox("iloc", iloc));
  };
  const uint32_t mdatBody = static_cast<uint32_t>(ftyp.size() + meta(0).size() + 8);
  return ftyp + meta(mdatBody) + IsoBox("mdat", exifItem + xmp);
}

struct Container {
  const char* name;
  FormatId format;
  std::function<std::string(const Exif& exif, const std::string& xmp)> make;
};

const std::vector<Container>& Containers() {
  static const std::vector<Container> all = {
      {"JPEG", FormatId::kJpeg, MiniJpeg},
      {"PNG", FormatId::kPng, MiniPng},
      {"WebP", FormatId::kWebp, MiniWebp},
      {"TIFF", FormatId::kTiff, MiniTiff},
      {"HEIC", FormatId::kHeif,
       [](const Exif& e, const std::string& x) { return MiniHeif("heic", e, x); }},
      {"AVIF", FormatId::kAvif,
       [](const Exif& e, const std::string& x) { return MiniHeif("avif", e, x); }},
      {"JPEG XL", FormatId::kJxl, MiniJxl},
  };
  return all;
}

PictureMetadata Read(const std::string& bytes) {
  const MemorySource source(bytes);
  return ReadAnyMetadata(source, 0);  // the readers alone, no scan for packets
}

TEST(Metadata, EveryFormatGivesTheSameDateDescriptionAndOrientation) {
  for (const Container& c : Containers()) {
    SCOPED_TRACE(c.name);
    const std::string file = c.make({kDate, kShown, 6}, {});
    ASSERT_EQ(Sniff(file)->id, c.format);
    const PictureMetadata m = Read(file);
    ASSERT_TRUE(m.dateTaken.has_value());
    EXPECT_EQ(m.dateTaken->tm_year, 121);
    EXPECT_EQ(m.dateTaken->tm_mon, 4);
    EXPECT_EQ(m.dateTaken->tm_mday, 17);
    EXPECT_EQ(m.dateTaken->tm_hour, 8);
    EXPECT_EQ(m.dateTaken->tm_sec, 10);
    EXPECT_EQ(m.Description(), kShown);
    EXPECT_EQ(m.orientation, 6);
  }
}

TEST(Metadata, XmpStandsInWhereExifSaysNothing) {
  for (const Container& c : Containers()) {
    SCOPED_TRACE(c.name);
    const PictureMetadata m = Read(c.make(kNoExif, XmpPacket(kWords, kXmpDate)));
    ASSERT_TRUE(m.dateTaken.has_value());
    EXPECT_EQ(m.dateTaken->tm_mday, 17);
    EXPECT_EQ(m.dateTaken->tm_min, 9);
    EXPECT_EQ(m.Description(), kShown);
    EXPECT_EQ(m.orientation, 1);
    // EXIF wins where both speak; a blank EXIF description does not.
    const PictureMetadata both =
        Read(c.make({"2001:02:03 04:05:06", "   "}, XmpPacket("From XMP", kXmpDate)));
    ASSERT_TRUE(both.dateTaken.has_value());
    EXPECT_EQ(both.dateTaken->tm_year, 101);
    EXPECT_EQ(both.Description(), "From XMP");
  }
}

// Every prefix of every container, and every single byte flipped in the
// metadata of one: what comes out is in range, nothing reads outside.
TEST(Metadata, DamagedContainersGiveLessNeverMore) {
  for (const Container& c : Containers()) {
    SCOPED_TRACE(c.name);
    const std::string file = c.make({kDate, kShown, 8}, XmpPacket(kWords, kXmpDate));
    for (size_t n = 0; n < file.size(); ++n) {
      const PictureMetadata m = Read(file.substr(0, n));
      ASSERT_GE(m.orientation, 1);
      ASSERT_LE(m.orientation, 8);
    }
    for (size_t i = 0; i < file.size(); ++i) {
      std::string bad = file;
      bad[i] = static_cast<char>(bad[i] ^ 0xFF);
      const PictureMetadata m = Read(bad);
      ASSERT_LE(m.Description().size(), 1000u);
    }
  }
}

TEST(Metadata, DirectoriesThatLoopOrLieAreBounded) {
  // IFD 0 whose EXIF pointer points back at IFD 0, and entries whose
  // values lie far past the end.
  std::string tiff = TiffStructure({Ascii(270, "a longer description")}, {Ascii(36867, kDate)});
  const size_t exifEntry = 8 + 2 + 12;  // the second entry of IFD 0 (tags sorted)
  PutLe32(tiff, exifEntry + 8, 8);
  EXPECT_NO_FATAL_FAILURE(Read(JpegWith(MiniJpeg(kNoExif, {}), tiff, {})));
  std::string far = TiffStructure({Ascii(270, "a longer description")}, {});
  PutLe32(far, 8 + 2 + 4, 0x7FFFFFFF);  // a count of 2^31
  EXPECT_EQ(Read(JpegWith(MiniJpeg(kNoExif, {}), far, {})).exifDescription, "");
  PutLe32(far, 8 + 2 + 4, 21);
  PutLe32(far, 8 + 2 + 8, 0xFFFFFFF0);  // an offset past the end
  EXPECT_EQ(Read(JpegWith(MiniJpeg(kNoExif, {}), far, {})).exifDescription, "");
}

// The item locations both HEIF readers go by: version 1 adds the method
// and an index to each extent, version 2 widens ids and the count; extents
// past the limit are skipped, and an entry the box cuts short, or one a
// lying count promises, is left out.
TEST(Metadata, HeifItemLocationsInEveryVersion) {
  const auto be16 = [](uint16_t v) { return std::string{char(v >> 8), char(v & 0xFF)}; };
  // Offsets of 4 bytes, lengths of 2, a base of 2 and an index of 2: item 7
  // in the item data box from base 100 in three extents, then an entry the
  // box ends inside.
  std::string v1 = std::string("\x01\0\0\0", 4) + be16(0x4222) + be16(2);
  v1 += be16(7) + be16(1) + be16(0) + be16(100) + be16(3);
  for (uint16_t k = 0; k < 3; ++k) v1 += be16(9) + Be32(10u * k) + be16(k + 1);
  v1 += be16(8) + be16(0) + be16(0) + be16(0) + be16(1) + be16(0) + Be32(5);  // no length

  // Offsets and lengths of 4 bytes, a count of a million with one entry.
  const std::string v2 = std::string("\x02\0\0\0", 4) + be16(0x4400) + Be32(1000000) +
                         Be32(0x10000) + be16(0) + be16(0) + be16(1) + Be32(5) + Be32(6);
  // Each item as "id m<method>: offset+length ...;".
  const auto described = [](const std::string& body, size_t maxExtents) {
    std::string out;
    for (const HeifItemLocation& l : ReadHeifItemLocations(body, maxExtents)) {
      out += std::to_string(l.id) + " m" + std::to_string(l.method) + ":";
      for (const auto& e : l.extents)
        out += " " + std::to_string(e.offset) + "+" + std::to_string(e.length);
      out += ";";
    }
    return out;
  };
  EXPECT_EQ(described(v1, 2), "7 m1: 100+1 110+2;");
  EXPECT_EQ(described(v2, 8), "65536 m0: 5+6;");
  EXPECT_EQ(described(v2.substr(0, 7), 8), "");
}

TEST(Metadata, DatesInBothForms) {
  EXPECT_TRUE(ParseExifDate("2019:07:14 18:30:05").has_value());
  EXPECT_FALSE(ParseExifDate("0000:00:00 00:00:00").has_value());
  EXPECT_FALSE(ParseExifDate("    :  :     :  :  ").has_value());
  const auto full = ParseXmpDate("2019-07-14T18:30:05.25Z");
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->tm_hour, 18);
  EXPECT_EQ(full->tm_sec, 5);
  const auto minutes = ParseXmpDate("2019-07-14T18:30+01:00");
  ASSERT_TRUE(minutes.has_value());
  EXPECT_EQ(minutes->tm_min, 30);
  EXPECT_EQ(minutes->tm_sec, 0);
  EXPECT_TRUE(ParseXmpDate("2019-07-14").has_value());
  EXPECT_FALSE(ParseXmpDate("2019-13-14").has_value());
  EXPECT_FALSE(ParseXmpDate("14.07.2019").has_value());
  EXPECT_EQ(XmpDateTimeOriginal("<exif:DateTimeOriginal>2019-07-14</exif:DateTimeOriginal>"),
            "2019-07-14");
}

}  // namespace
}  // namespace tovrin
