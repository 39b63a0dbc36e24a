// Small helpers the per-format decoders share.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <memory>

#include "picture/decode.h"
#include "transition/engine/bitmap.h"

namespace tovrin::decoding {

inline const uint8_t* Bytes(const QByteArray& data) {
  return reinterpret_cast<const uint8_t*>(data.constData());
}
inline uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint16_t Be16(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// A new image of that size after the size check; PictureError when it
// cannot be allocated.
QImage NewImage(int w, int h, QImage::Format format);

// The size asked for, in the stored orientation of a picture stored as
// w x h that `orientation` (EXIF values) turns upright.
QSize StoredNeed(const DecodeOptions& options, int w, int h, int orientation);

// The region asked for (DecodeOptions::region) of a picture of that upright
// size, clipped to it; null when none is asked, when it covers the whole
// picture, or when nothing of it is left.
QRect AskedRegion(const DecodeOptions& options, QSize full);

inline QSize Upright(int w, int h, int orientation) {
  return orientation >= 5 ? QSize(h, w) : QSize(w, h);
}

// The decoders that read a stream take bytes in memory through a buffer,
// so that both ways in meet the same checks. `emptyMessage` is the
// PictureError for no bytes at all.
template <typename DecodeFrom>
DecodedPicture DecodeBytes(const QByteArray& data, const DecodeOptions& options,
                           const char* emptyMessage, DecodeFrom decodeFrom) {
  if (data.isEmpty()) throw PictureError(emptyMessage);
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  return decodeFrom(buffer, options);
}

// The EXIF orientation of data of a format, read by the metadata reader.
int OrientationOf(FormatId format, const QByteArray& data);

}  // namespace tovrin::decoding
