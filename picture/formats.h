// The table of picture formats: the one place that names them.
//
// Each row gives a format's name, its file extensions, its signatures
// (magic bytes at the start of the file), what its decoder can do, and the
// reader that finds its metadata blocks. Everything else that names formats
// derives from it: the personal library's listing, tovrin-pack, the help
// texts, the man pages and the README (a test holds the README to it).
//
// The decoder is chosen by the file's signature; the extension only decides
// what a folder listing picks up. A format without a signature (TGA) is
// taken by its extension alone, and only when no signature matches.
//
// Plain C++: the content layer reads captions through it without Qt. The
// decoders, which use Qt's image type, live in the same folder and are
// dispatched on FormatId (picture/decode.cpp), so the compiler points at a
// row without a decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

class ByteSource;
struct MetadataBlocks;

enum class FormatId : uint8_t {
  kJpeg,
  kPng,
  kTiff,
  kWebp,
  kHeif,
  kAvif,
  kJxl,
  kGif,
  kTga,
  kPsd,
  kPcx,
  kSgi,
  kBmp,
  kIco,
  kPnm,
  kXpm,
  kXbm,
};

// Magic bytes at the start of a file. `mask` marks with '.' the bytes that
// may be anything (a RIFF size, an ISO box length); empty: all must match.
struct Signature {
  std::string_view bytes;
  std::string_view mask;
};

// What a format's decoder can do beyond decoding the whole picture.
enum FormatCapability : uint8_t {
  kShrinksOnLoad = 1,  // decodes straight to a smaller size (JPEG DCT scaling, WebP)
  kStreamsRows = 2,    // decodes rows or strips into the shrinker, never whole
  kDecodesRegion = 4,  // decodes only part of the picture
  kQtPlugin = 8,       // decoded by the toolkit's reader (a plug-in may be missing)
};

// Finds the EXIF and XMP blocks a file of this format carries. Reads only
// what it needs through `source`; a malformed container leaves what was
// found so far.
using MetadataReader = void (*)(const ByteSource& source, MetadataBlocks& blocks);

struct PictureFormat {
  FormatId id;
  std::string_view name;                         // as the user reads it: "JPEG XL"
  std::span<const std::string_view> extensions;  // lower case, without the dot
  std::span<const Signature> signatures;         // empty: by extension only
  uint8_t capabilities;                          // FormatCapability bits
  MetadataReader metadata;                       // null: none read from this format
};

// Bytes of a file's start that the signatures look at, at most.
inline constexpr size_t kSignatureBytes = 16;

std::span<const PictureFormat> PictureFormats();
const PictureFormat& FormatOf(FormatId id);

// The format whose signature `head` (the file's first bytes) starts with;
// null when none does.
const PictureFormat* FormatBySignature(const uint8_t* head, size_t size);

// The format with that extension ("jpg", ".JPG", any case); null when none.
const PictureFormat* FormatByExtension(std::string_view extension);

// The format a file is decoded as: its signature's, else, when no signature
// matches, that of its extension if that format has no signature. Null:
// the file is refused.
const PictureFormat* FormatOfFile(const uint8_t* head, size_t size, std::string_view extension);

// Every extension of the table, lower case, without the dot, in table order.
std::vector<std::string> PictureFileExtensions();

// The formats' names joined for a sentence: "JPEG, PNG, ... and XBM".
std::string PictureFormatNames();

}  // namespace tovrin
