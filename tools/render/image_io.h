// Reading and writing pictures for the command-line tools.
#pragma once

#include <QImage>
#include <optional>
#include <string>

#include "transition/engine/bitmap.h"

namespace tovrin::tools {

// Reads a picture file of any format of the table (picture/formats.h),
// chosen by its signature, into a 24-bit bitmap, transparent pixels
// flattened onto black. nullopt, with `error` set
// to a short reason, when the file cannot be read.
std::optional<Bitmap> ReadPicture(const std::string& path, std::string* error);

// The picture format an output path's extension names: "png", "bmp", "jpg"
// (.jpg or .jpeg) or "ppm", any case. Empty, with `error` saying which
// extensions are known, for any other.
std::string OutputFormat(const std::string& path, std::string* error);

// Writes the image in the format its path's extension names (PNG with fast
// compression, JPEG at quality 92). False, with `error` set, on failure.
bool WriteImage(const QImage& image, const std::string& path, std::string* error);

// WriteImage for a bitmap.
bool WritePicture(const Bitmap& bitmap, const std::string& path, std::string* error);

Bitmap FromImage(const QImage& image);
// A copy of the bitmap as an RGB888 image.
QImage ToImage(const Bitmap& bitmap);

}  // namespace tovrin::tools
