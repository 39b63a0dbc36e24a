// Captions a personal saver takes from the picture itself.
//
// The metadata is read by the picture folder's readers, the ones that turn
// the picture upright, for every format of the table that carries it: EXIF
// in JPEG, PNG, WebP, TIFF, HEIC/AVIF and JPEG XL, XMP as the fallback. Only
// the metadata blocks are read, from regular files only; a file whose
// format has no reader has its first kCaptionReadLimit bytes searched for
// an XMP packet.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "content/personal_saver.h"
#include "picture/metadata.h"

namespace tovrin {

inline constexpr size_t kCaptionReadLimit = 512 * 1024;

// Reads the metadata of a file held in memory (`head`: its first bytes or
// all of it): the format by its signature, XMP also from a packet wherever
// it lies in `head`.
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
