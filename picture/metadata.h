// What a picture file says about itself: orientation, date taken and
// description, from EXIF (a TIFF structure, wherever the format keeps it)
// and XMP.
//
// Each format's reader (the table's `metadata` column) only finds the raw
// blocks; they are interpreted here, the same way for every format, so the
// caption and the orientation of a picture never disagree. Plain C++: the
// content layer captions with it, the decoders turn pictures with it.
//
// Every read is bounded: a block is at most kMaxMetadataBlock bytes, a walk
// over a container's chunks or boxes at most kMaxMetadataSteps steps, and
// all offsets are checked against the source's size. Malformed input gives
// less metadata, never an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "picture/formats.h"

namespace tovrin {

inline constexpr size_t kMaxMetadataBlock = size_t{1} << 20;
inline constexpr int kMaxMetadataSteps = 20000;

// Random access to a file's bytes, from memory or an open file.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() const = 0;
  // Copies up to `n` bytes from `at`; returns how many were copied (fewer
  // at the end or on a read error).
  virtual size_t ReadAt(uint64_t at, void* out, size_t n) const = 0;

  // Exactly `n` bytes from `at`, or false.
  bool ReadExactly(uint64_t at, void* out, size_t n) const { return ReadAt(at, out, n) == n; }
  // `n` bytes from `at` as a string (empty when they are not all there or
  // `n` exceeds kMaxMetadataBlock).
  std::string Block(uint64_t at, uint64_t n) const;
};

class MemorySource final : public ByteSource {
 public:
  MemorySource(const void* data, size_t size)
      : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  explicit MemorySource(std::string_view bytes) : MemorySource(bytes.data(), bytes.size()) {}
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t at, void* out, size_t n) const override;

 private:
  const uint8_t* data_;
  size_t size_;
};

// Reads an open descriptor with pread; the caller keeps it open.
class FileSource final : public ByteSource {
 public:
  FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t at, void* out, size_t n) const override;

 private:
  int fd_;
  uint64_t size_;
};

// The raw blocks a format's reader found.
struct MetadataBlocks {
  // The TIFF structure of an EXIF block ("II*\0" or "MM\0*" first), without
  // the "Exif\0\0" header some formats put in front. For a TIFF file: the
  // whole file, through `exifSource`.
  std::string exif;
  const ByteSource* exifSource = nullptr;  // set instead of `exif` when the block is a file
  uint64_t exifAt = 0;                     // where the TIFF header lies in exifSource
  std::string xmp;                         // the XMP packet
};

struct PictureMetadata {
  int orientation = 1;               // EXIF Orientation, 1..8 (1: as stored)
  std::optional<std::tm> dateTaken;  // EXIF DateTimeOriginal, else XMP exif:DateTimeOriginal
  std::string exifDescription;       // EXIF ImageDescription, blanks trimmed
  std::string xmpDescription;        // XMP dc:description (the default language)

  // The description to show: EXIF's, else XMP's.
  const std::string& Description() const {
    return exifDescription.empty() ? xmpDescription : exifDescription;
  }
};

// Interprets the blocks.
PictureMetadata InterpretMetadata(const MetadataBlocks& blocks);

// The metadata of a file of `format` (its reader finds the blocks).
PictureMetadata ReadMetadata(const PictureFormat& format, const ByteSource& source);

// The metadata of a file whose format its signature tells; a file of no
// known format, or one whose format carries no XMP block we can find, has
// its XMP looked for as a packet anywhere in its first `scanLimit` bytes.
PictureMetadata ReadAnyMetadata(const ByteSource& source, size_t scanLimit);

// The orientation in an EXIF block holding the TIFF structure, with or
// without "Exif\0\0" in front; 1 when there is none.
int OrientationFromTiffBlock(const uint8_t* bytes, size_t size);

// The parts of the interpretation, for the content layer's tests.
std::optional<std::tm> ParseExifDate(std::string_view text);
std::optional<std::tm> ParseXmpDate(std::string_view text);
std::string XmpDescription(std::string_view xmp);
std::string XmpDateTimeOriginal(std::string_view xmp);

// An item of a HEIF or AVIF file as its item location box places it: its
// data lies in the file (construction method 0) or in the item data box
// (1), in the extents listed first.
struct HeifItemLocation {
  struct Extent {
    uint64_t offset, length;
  };
  uint32_t id = 0;
  int method = 0;
  std::vector<Extent> extents;
};

// The items of an item location box's body, each with at most
// `maxExtents` of its extents; an entry the body cuts short is left out.
std::vector<HeifItemLocation> ReadHeifItemLocations(std::string_view body, size_t maxExtents);

// The readers of the table's metadata column.
void ReadJpegMetadata(const ByteSource& source, MetadataBlocks& blocks);
void ReadPngMetadata(const ByteSource& source, MetadataBlocks& blocks);
void ReadTiffMetadata(const ByteSource& source, MetadataBlocks& blocks);
void ReadWebpMetadata(const ByteSource& source, MetadataBlocks& blocks);
void ReadHeifMetadata(const ByteSource& source, MetadataBlocks& blocks);
void ReadJxlMetadata(const ByteSource& source, MetadataBlocks& blocks);

}  // namespace tovrin
