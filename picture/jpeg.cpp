// JPEG through TurboJPEG, decoded at the smallest DCT scale that still
// covers the size asked for; a region alone through the library's own
// interface, which can skip rows and crop columns.
// jpeglib.h needs size_t and FILE declared before it.
#include <cstdio>

#include <jpeglib.h>
#include <turbojpeg.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

// The library reports a fatal error through this, which leaves by a long
// jump to the decoding function's one setjmp.
struct JpegFailure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void JpegFail(j_common_ptr info) {
  auto* failure = reinterpret_cast<JpegFailure*>(info->err);
  (*info->err->format_message)(info, failure->message);
  std::longjmp(failure->jump, 1);
}

void JpegQuiet(j_common_ptr, int) {}

// As TurboJPEG's scan limit: a progressive file cannot loop for long.
void LimitScans(j_common_ptr info) {
  const auto* d = reinterpret_cast<j_decompress_ptr>(info);
  if (d->input_scan_number > 500) {
    auto* failure = reinterpret_cast<JpegFailure*>(info->err);
    std::snprintf(failure->message, sizeof failure->message, "more than 500 scans");
    std::longjmp(failure->jump, 1);
  }
}

// Decodes the rows and columns of `part` (stored pixels) into `target`,
// 3 (RGB) or 4 (CMYK) bytes a pixel. The decode starts some rows above and
// columns left of the part and ends some right of it, so that the
// smoothing of subsampled colour sees the same neighbours as in a whole
// decode and the pixels come out the same. A damaged file gives what
// decodes (the rest stays as it was); a fatal error throws PictureError.
// `row` holds a row of the picture's width, 4 bytes a pixel. Nothing here
// has a destructor, so that the long jump passes none.
void DecodeJpegPart(const uint8_t* data, unsigned long size, int width, QRect part, bool cmyk,
                    uint8_t* target, int pitch, uint8_t* row) {
  constexpr int kMargin = 16;  // the widest iMCU; the library crops at those
  const int bytes = cmyk ? 4 : 3;
  jpeg_decompress_struct info{};
  JpegFailure failure{};
  jpeg_progress_mgr progress{};
  info.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = JpegFail;
  failure.manager.emit_message = JpegQuiet;
  progress.progress_monitor = LimitScans;
  if (setjmp(failure.jump)) {
    jpeg_destroy_decompress(&info);
    throw PictureError(std::string("JPEG: ") + failure.message);
  }
  jpeg_create_decompress(&info);
  info.progress = &progress;
  jpeg_mem_src(&info, data, size);
  jpeg_read_header(&info, TRUE);
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGB;
  jpeg_start_decompress(&info);
  JDIMENSION x = static_cast<JDIMENSION>(std::max(0, part.left() - kMargin));
  JDIMENSION cropped = static_cast<JDIMENSION>(std::min(width, part.right() + 1 + kMargin)) - x;
  jpeg_crop_scanline(&info, &x, &cropped);
  const int first = std::max(0, part.top() - kMargin);
  jpeg_skip_scanlines(&info, static_cast<JDIMENSION>(first));
  JSAMPROW out = row;
  const size_t from = static_cast<size_t>(part.left() - static_cast<int>(x)) * bytes;
  const size_t length = static_cast<size_t>(part.width()) * bytes;
  if (info.output_components != bytes || from + length > static_cast<size_t>(width) * 4) {
    jpeg_destroy_decompress(&info);
    throw PictureError("unsupported JPEG picture");
  }
  for (int y = first; y <= part.bottom(); ++y) {
    if (jpeg_read_scanlines(&info, &out, 1) != 1) break;
    if (y >= part.top())
      std::memcpy(target + static_cast<size_t>(y - part.top()) * pitch, row + from, length);
  }
  jpeg_destroy_decompress(&info);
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
  const QRect region = AskedRegion(options, full);
  const QRect part = region.isNull() ? QRect() : StoredRegion(region, w, h, orientation);
  tjscalingfactor f{1, 1};
  if (part.isNull()) {
    QSize need = options.neededSize ? options.neededSize(full) : full;
    if (turned) need.transpose();
    f = ChooseScale(w, h, need);
  }
  const int sw = part.isNull() ? TJSCALED(w, f) : part.width();
  const int sh = part.isNull() ? TJSCALED(h, f) : part.height();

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
  if (!part.isNull()) {
    std::vector<uint8_t> row;
    try {
      row.resize(static_cast<size_t>(w) * 4);
    } catch (const std::bad_alloc&) {
      throw PictureError("out of memory for the picture");
    }
    DecodeJpegPart(buf, size, w, part, cmyk, target, pitch, row.data());
  } else {
    const int rc = tjDecompress2(tj.h, buf, size, target, sw, pitch, sh,
                                 cmyk ? TJPF_CMYK : TJPF_RGB, kTurboFlags);
    // A warning (a truncated or slightly damaged file) still gives a
    // picture: what could not be decoded is grey.
    if (rc != 0 && tjGetErrorCode(tj.h) != TJERR_WARNING) {
      throw PictureError(std::string("JPEG: ") + tjGetErrorStr2(tj.h));
    }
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
  DecodedPicture result;
  if (bitmap && orientation == 1) {
    image = BitmapImage(bitmap);
    result = {image, full, std::move(bitmap)};
  } else {
    if (bitmap) image = BitmapImage(std::move(bitmap));
    result = {ApplyExifOrientation(image, orientation), full, nullptr};
  }
  result.region = region;
  return result;
}

}  // namespace tovrin
