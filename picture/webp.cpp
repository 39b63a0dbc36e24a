// WebP through libwebp, scaled by the library while it decodes; an
// animation shows its first frame through the toolkit's reader.
#include <webp/decode.h>

#include "picture/decoder_util.h"
#include "picture/shrink.h"

namespace tovrin {
using namespace decoding;

DecodedPicture DecodeWebp(const QByteArray& data, const DecodeOptions& options) {
  if (data.isEmpty()) throw PictureError("empty WebP file");
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) throw PictureError("no WebP decoder");
  const auto* bytes = Bytes(data);
  const size_t size = static_cast<size_t>(data.size());
  if (WebPGetFeatures(bytes, size, &config.input) != VP8_STATUS_OK)
    throw PictureError("not a WebP picture");
  // An animation shows its first frame, through the toolkit's reader.
  if (config.input.has_animation) return {DecodeWithQt(data, "webp"), {}};
  const int w = config.input.width, h = config.input.height;
  if (w <= 0 || h <= 0) throw PictureError("the picture has no pixels");
  if (int64_t{w} * h > MaxStreamedPixels()) throw PictureError("the picture is too large");
  const int orientation = OrientationOf(FormatId::kWebp, data);
  const QSize out = ShrinkTarget({w, h}, StoredNeed(options, w, h, orientation));
  // The library's scaler averages the area each output pixel covers, so it
  // scales straight to the size asked for.
  if (out != QSize(w, h)) {
    config.options.use_scaling = 1;
    config.options.scaled_width = out.width();
    config.options.scaled_height = out.height();
  }
  const bool alpha = config.input.has_alpha != 0;
  CheckPictureSize(out.width(), out.height());
  QImage image(out, alpha ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGB888);
  if (image.isNull()) throw PictureError("out of memory for the picture");
  config.output.colorspace = alpha ? MODE_rgbA : MODE_RGB;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = image.bits();
  config.output.u.RGBA.stride = static_cast<int>(image.bytesPerLine());
  config.output.u.RGBA.size = static_cast<size_t>(image.sizeInBytes());
  const VP8StatusCode rc = WebPDecode(bytes, size, &config);
  WebPFreeDecBuffer(&config.output);
  if (rc != VP8_STATUS_OK) throw PictureError("damaged WebP picture");
  return {ApplyExifOrientation(image, orientation), Upright(w, h, orientation)};
}

}  // namespace tovrin
