// JPEG through TurboJPEG, decoded at the smallest DCT scale that still
// covers the size asked for.
#include <turbojpeg.h>

#include <algorithm>
#include <memory>

#include "picture/decoder_util.h"

namespace tovrin {
using namespace decoding;
namespace {

struct TurboHandle {
  tjhandle h = tjInitDecompress();
  ~TurboHandle() {
    if (h) tjDestroy(h);
  }
};

#ifdef TJFLAG_LIMITSCANS
constexpr int kTurboFlags = TJFLAG_LIMITSCANS;  // a progressive file cannot loop for long
#else
constexpr int kTurboFlags = 0;
#endif

// The largest reduction whose result still covers `need` on both sides.
tjscalingfactor ChooseScale(int w, int h, QSize need) {
  tjscalingfactor best{1, 1};
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  int64_t bestArea = int64_t{w} * h;
  for (int i = 0; factors && i < count; ++i) {
    const tjscalingfactor f = factors[i];
    if (f.num > f.denom) continue;
    const int sw = TJSCALED(w, f), sh = TJSCALED(h, f);
    if (sw < need.width() || sh < need.height()) continue;
    if (int64_t{sw} * sh < bestArea) {
      bestArea = int64_t{sw} * sh;
      best = f;
    }
  }
  return best;
}

}  // namespace

DecodedPicture DecodeJpeg(const QByteArray& data, const DecodeOptions& options) {
  if (data.isEmpty()) throw PictureError("empty JPEG file");
  TurboHandle tj;
  if (!tj.h) throw PictureError("no JPEG decoder");
  const auto* buf = Bytes(data);
  const auto size = static_cast<unsigned long>(data.size());
  int w = 0, h = 0, subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(tj.h, buf, size, &w, &h, &subsampling, &colourspace) != 0) {
    throw PictureError("not a JPEG picture");
  }
  if (w <= 0 || h <= 0) throw PictureError("the picture has no pixels");
  // Even a reduced decode of a progressive file keeps coefficients for the
  // whole picture, so the declared size is bounded too.
  if (int64_t{w} * h > 4 * MaxPicturePixels()) throw PictureError("the picture is too large");
  const int orientation = OrientationOf(FormatId::kJpeg, data);
  const bool turned = orientation >= 5;  // a quarter turn swaps the sides
  const QSize full = turned ? QSize(h, w) : QSize(w, h);
  QSize need = options.neededSize ? options.neededSize(full) : full;
  if (turned) need.transpose();
  const tjscalingfactor f = ChooseScale(w, h, need);
  const int sw = TJSCALED(w, f), sh = TJSCALED(h, f);

  const bool cmyk = colourspace == TJCS_CMYK || colourspace == TJCS_YCCK;
  // RGB goes straight into a bitmap, which the fitting step then reads as
  // it is (a photo decoded at 4K is 28 MB).
  std::shared_ptr<Bitmap> bitmap;
  QImage image;
  uint8_t* target = nullptr;
  int pitch = 0;
  if (cmyk) {
    image = NewImage(sw, sh, QImage::Format_RGB32);
    target = image.bits();
    pitch = static_cast<int>(image.bytesPerLine());
  } else {
    CheckPictureSize(sw, sh);
    try {
      bitmap = std::make_shared<Bitmap>(sw, sh);
    } catch (const std::bad_alloc&) {
      throw PictureError("out of memory for the picture");
    }
    target = bitmap->Bits();
    pitch = static_cast<int>(bitmap->Stride());
  }
  const int rc = tjDecompress2(tj.h, buf, size, target, sw, pitch, sh, cmyk ? TJPF_CMYK : TJPF_RGB,
                               kTurboFlags);
  // A warning (a truncated or slightly damaged file) still gives a picture:
  // what could not be decoded is grey.
  if (rc != 0 && tjGetErrorCode(tj.h) != TJERR_WARNING) {
    throw PictureError(std::string("JPEG: ") + tjGetErrorStr2(tj.h));
  }
  if (cmyk) {
    // The decoder hands over the stored (inverted) CMYK values.
    for (int y = 0; y < sh; ++y) {
      uint8_t* p = image.scanLine(y);
      auto* out = reinterpret_cast<QRgb*>(p);
      for (int x = 0; x < sw; ++x) {
        const int c = p[4 * x], m = p[4 * x + 1], ye = p[4 * x + 2], k = p[4 * x + 3];
        out[x] = qRgb(c * k / 255, m * k / 255, ye * k / 255);
      }
    }
    image = image.convertToFormat(QImage::Format_RGB888);
  }
  if (bitmap) {
    if (orientation == 1) {
      image = BitmapImage(bitmap);
      return {image, full, std::move(bitmap)};
    }
    image = BitmapImage(std::move(bitmap));
  }
  return {ApplyExifOrientation(image, orientation), full, nullptr};
}

}  // namespace tovrin
