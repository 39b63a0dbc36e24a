/*
 * Finds the table row for a file from its first bytes or its extension, and lists the table's
 * extensions and names. Each query walks the constexpr array kFormats from the top, so row order
 * decides both which signature wins and how the lists read. FormatOfFile joins the two searches: a
 * signature match is final, and the extension is asked only after none is found. The rows hold
 * spans into the constant arrays above them, and two compile-time checks guard what the searches
 * rely on. Nothing here changes at run time, so returned pointers and references stay valid for
 * the life of the program.
 */
#include "picture/formats.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "picture/metadata.h"

namespace tovrin {
namespace {

using namespace std::string_view_literals;

// The array's length comes from the number of arguments, so rows with one, two or four extensions
// each get an exact array for their span to view.
template <typename... T>
constexpr std::array<std::string_view, sizeof...(T)> Names(T... names) {
  return {std::string_view(names)...};
}

// ---- extensions --------------------------------------------------------------

constexpr auto kJpegExt = Names("jpg", "jpeg");
constexpr auto kPngExt = Names("png");
constexpr auto kTiffExt = Names("tif", "tiff");
constexpr auto kWebpExt = Names("webp");
constexpr auto kHeifExt = Names("heic", "heif");
constexpr auto kAvifExt = Names("avif");
constexpr auto kJxlExt = Names("jxl");
constexpr auto kGifExt = Names("gif");
constexpr auto kTgaExt = Names("tga");
constexpr auto kPsdExt = Names("psd");
constexpr auto kPcxExt = Names("pcx");
constexpr auto kSgiExt = Names("sgi", "rgb", "rgba", "bw");
constexpr auto kBmpExt = Names("bmp");
constexpr auto kIcoExt = Names("ico");
constexpr auto kPnmExt = Names("ppm", "pgm", "pbm");
constexpr auto kXpmExt = Names("xpm");
constexpr auto kXbmExt = Names("xbm");

// ---- signatures --------------------------------------------------------------

constexpr Signature kJpegSig[] = {{"\xFF\xD8\xFF"sv, {}}};
// The sv suffix takes the literal's full length, so signatures that contain zero bytes are not cut
// at the first one.
constexpr Signature kPngSig[] = {{"\x89PNG\r\n\x1A\n"sv, {}}};
// Classic TIFF and BigTIFF, either byte order.
constexpr Signature kTiffSig[] = {
    {"II*\0"sv, {}}, {"MM\0*"sv, {}}, {"II+\0"sv, {}}, {"MM\0+"sv, {}}};
// RIFF alone would also match other RIFF files such as WAV, so bytes 8 to 11 must match too. The
// four zeros between are placeholders that the mask skips.
constexpr Signature kWebpSig[] = {{"RIFF\0\0\0\0WEBP"sv, "xxxx....xxxx"}};
// ISO base media files: a box length, "ftyp", then the major brand.
constexpr std::string_view kBrand = "....xxxxxxxx";
constexpr Signature kHeifSig[] = {{"\0\0\0\0ftypheic"sv, kBrand}, {"\0\0\0\0ftypheix"sv, kBrand},
                                  {"\0\0\0\0ftyphevc"sv, kBrand}, {"\0\0\0\0ftyphevx"sv, kBrand},
                                  {"\0\0\0\0ftypheim"sv, kBrand}, {"\0\0\0\0ftypheis"sv, kBrand},
                                  {"\0\0\0\0ftypmif1"sv, kBrand}, {"\0\0\0\0ftypmsf1"sv, kBrand}};
// Only the major brand is looked at. An AVIF file whose major brand is mif1 therefore gets the
// HEIF row.
constexpr Signature kAvifSig[] = {{"\0\0\0\0ftypavif"sv, kBrand}, {"\0\0\0\0ftypavis"sv, kBrand}};
// Two forms: the bare codestream, and the box container with its fixed 12-byte opening.
constexpr Signature kJxlSig[] = {{"\xFF\x0A"sv, {}}, {"\0\0\0\x0CJXL \r\n\x87\n"sv, {}}};
constexpr Signature kGifSig[] = {{"GIF87a"sv, {}}, {"GIF89a"sv, {}}};
constexpr Signature kPsdSig[] = {{"8BPS"sv, {}}};
// Manufacturer 0x0A, a known version, no or run-length encoding.
constexpr Signature kPcxSig[] = {
    {"\x0A\x00\x00"sv, {}}, {"\x0A\x02\x00"sv, {}}, {"\x0A\x03\x00"sv, {}}, {"\x0A\x04\x00"sv, {}},
    {"\x0A\x05\x00"sv, {}}, {"\x0A\x00\x01"sv, {}}, {"\x0A\x02\x01"sv, {}}, {"\x0A\x03\x01"sv, {}},
    {"\x0A\x04\x01"sv, {}}, {"\x0A\x05\x01"sv, {}}};
constexpr Signature kSgiSig[] = {{"\x01\xDA"sv, {}}};
constexpr Signature kBmpSig[] = {{"BM"sv, {}}};
// An ISO media file whose first box is 256 bytes long also starts with 00 00 01 00. The HEIF and
// AVIF rows must stay above the ICO row to win such a file.
constexpr Signature kIcoSig[] = {{"\0\0\x01\0"sv, {}}};
constexpr Signature kPnmSig[] = {{"P1"sv, {}}, {"P2"sv, {}}, {"P3"sv, {}},
                                 {"P4"sv, {}}, {"P5"sv, {}}, {"P6"sv, {}}};
constexpr Signature kXpmSig[] = {{"/* XPM */"sv, {}}};
constexpr Signature kXbmSig[] = {{"#define "sv, {}}};

// ---- the table ---------------------------------------------------------------

// Rows in the order the help texts name them, and the order signatures are
// tried in (none of them is a prefix of another's).
constexpr PictureFormat kFormats[] = {
    {FormatId::kJpeg, "JPEG", kJpegExt, kJpegSig, kShrinksOnLoad, ReadJpegMetadata},
    {FormatId::kPng, "PNG", kPngExt, kPngSig, kStreamsRows, ReadPngMetadata},
    {FormatId::kGif, "GIF", kGifExt, kGifSig, 0, nullptr},
    {FormatId::kBmp, "BMP", kBmpExt, kBmpSig, kQtPlugin, nullptr},
    {FormatId::kTiff, "TIFF", kTiffExt, kTiffSig, kStreamsRows, ReadTiffMetadata},
    {FormatId::kWebp, "WebP", kWebpExt, kWebpSig, kShrinksOnLoad, ReadWebpMetadata},
    {FormatId::kHeif, "HEIC/HEIF", kHeifExt, kHeifSig, 0, ReadHeifMetadata},
    {FormatId::kAvif, "AVIF", kAvifExt, kAvifSig, 0, ReadHeifMetadata},
    {FormatId::kJxl, "JPEG XL", kJxlExt, kJxlSig, 0, ReadJxlMetadata},
    {FormatId::kTga, "TGA", kTgaExt, {}, 0, nullptr},
    {FormatId::kPsd, "PSD", kPsdExt, kPsdSig, 0, nullptr},
    {FormatId::kPcx, "PCX", kPcxExt, kPcxSig, 0, nullptr},
    {FormatId::kSgi, "SGI", kSgiExt, kSgiSig, 0, nullptr},
    {FormatId::kIco, "ICO", kIcoExt, kIcoSig, kQtPlugin, nullptr},
    {FormatId::kPnm, "PBM/PGM/PPM", kPnmExt, kPnmSig, kQtPlugin, nullptr},
    {FormatId::kXpm, "XPM", kXpmExt, kXpmSig, kQtPlugin, nullptr},
    {FormatId::kXbm, "XBM", kXbmExt, kXbmSig, kQtPlugin, nullptr},
};

// FormatOf indexes the table by id.
constexpr bool RowsInIdOrder() {
  // Looks for each id anywhere in the table, whatever the order: row 2 is kGif, whose id is 7.
  // Together with the count below, this leaves no room for a duplicate row.
  for (size_t i = 0; i < std::size(kFormats); ++i) {
    bool found = false;
    for (const PictureFormat& f : kFormats) found = found || static_cast<size_t>(f.id) == i;
    if (!found) return false;
  }
  // kXbm stands for the last enumerator, so an id added after it has to be named here instead.
  return std::size(kFormats) == static_cast<size_t>(FormatId::kXbm) + 1;
}
static_assert(RowsInIdOrder(), "every FormatId has exactly one row");

// Matches reads the mask at the signature's own index, so a mask that is not empty must be just as
// long. The longest signature is now 12 bytes.
constexpr bool SignaturesFit() {
  for (const PictureFormat& f : kFormats)
    for (const Signature& s : f.signatures)
      if (s.bytes.size() > kSignatureBytes || (!s.mask.empty() && s.mask.size() != s.bytes.size()))
        return false;
  return true;
}
static_assert(SignaturesFit(), "a signature longer than kSignatureBytes or a mask of another size");

// A head shorter than the signature is no match, which also keeps the loop inside `head`.
bool Matches(const Signature& s, const uint8_t* head, size_t size) {
  if (size < s.bytes.size()) return false;
  for (size_t i = 0; i < s.bytes.size(); ++i) {
    if (!s.mask.empty() && s.mask[i] == '.') continue;
    // Where plain char is signed, '\xFF' would compare as -1 against 255, hence the cast.
    if (head[i] != static_cast<uint8_t>(s.bytes[i])) return false;
  }
  return true;
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::span<const PictureFormat> PictureFormats() {
  return kFormats;
}

const PictureFormat& FormatOf(FormatId id) {
  for (const PictureFormat& f : kFormats)
    if (f.id == id) return f;
  return kFormats[0];  // unreachable: every id has a row (checked above)
}

const PictureFormat* FormatBySignature(const uint8_t* head, size_t size) {
  for (const PictureFormat& f : kFormats)
    for (const Signature& s : f.signatures)
      if (Matches(s, head, size)) return &f;
  return nullptr;
}

const PictureFormat* FormatByExtension(std::string_view extension) {
  // Drops one dot from the local view only.
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  // The longest extension in the table has four letters, so nothing over eight can match, and the
  // copy below stays short.
  if (extension.empty() || extension.size() > 8) return nullptr;
  std::string lower(extension);
  for (char& c : lower) c = Lower(c);
  for (const PictureFormat& f : kFormats)
    for (std::string_view e : f.extensions)
      if (e == lower) return &f;
  return nullptr;
}

const PictureFormat* FormatOfFile(const uint8_t* head, size_t size, std::string_view extension) {
  if (const PictureFormat* bySignature = FormatBySignature(head, size)) return bySignature;
  const PictureFormat* byExtension = FormatByExtension(extension);
  // Text named a.jpg finds the JPEG row here, but that row has signatures, so the result is null.
  // Named a.tga, the same bytes get the TGA row.
  return byExtension && byExtension->signatures.empty() ? byExtension : nullptr;
}

std::vector<std::string> PictureFileExtensions() {
  std::vector<std::string> out;
  for (const PictureFormat& f : kFormats)
    for (std::string_view e : f.extensions) out.emplace_back(e);
  return out;
}

std::string PictureFormatNames() {
  std::string out;
  const size_t n = std::size(kFormats);
  for (size_t i = 0; i < n; ++i) {
    // Only the last name is joined by "and": "PBM/PGM/PPM, XPM and XBM".
    if (i > 0) out += i + 1 == n ? " and " : ", ";
    out += kFormats[i].name;
  }
  return out;
}

}  // namespace tovrin
