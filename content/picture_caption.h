// Captions a personal saver takes from the picture itself.
//
// Only the head of the file is read (the metadata of a photo sits before its
// pixels): at most kCaptionReadLimit bytes, from regular files only.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "content/personal_saver.h"

namespace tovrin {

inline constexpr size_t kCaptionReadLimit = 512 * 1024;

// Metadata read from the head of a picture file. Every field is empty when
// the file does not carry it or its block is malformed.
struct PictureMetadata {
  std::optional<std::tm> dateTaken;  // EXIF DateTimeOriginal
  std::string exifDescription;       // EXIF ImageDescription, blanks trimmed
  std::string xmpDescription;        // XMP dc:description (the default language)
};

// Reads the metadata in `head` (the first bytes of a file): EXIF through the
// JPEG APP1 block, XMP from its packet wherever it lies in `head`.
PictureMetadata ReadPictureMetadata(std::string_view head);

// The caption of `path` for `source`: the file name without its extension,
// the folder's name, the date taken (else the modification time) formatted
// by the C library's locale (strftime "%x"), or the description. "" for
// kCaptionNone or when there is nothing to show.
std::string PictureCaptionText(const std::string& path, uint8_t source);

// True when PictureCaptionText reads the file for `source` (the others come
// from the path alone).
inline bool CaptionReadsPicture(uint8_t source) {
  return source == kCaptionDateTaken || source == kCaptionDescription;
}

}  // namespace tovrin
