// TIFF through libtiff, a strip (or a row of tiles) at a time into the
// shrinker, or a row at a time when the strips are large; only the rows and
// columns of a region are kept when one is asked; sample layouts libtiff cannot turn into colours
// go to the toolkit's reader.
#include <tiffio.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "picture/decoder_util.h"
#include "picture/shrink.h"
#include "picture/tiff_rows.h"

namespace tovrin {
using namespace decoding;
namespace {

tmsize_t TiffRead(thandle_t h, void* buf, tmsize_t n) {
  auto* in = static_cast<QIODevice*>(h);
  if (n <= 0) return 0;
  const qint64 got = in->read(static_cast<char*>(buf), static_cast<qint64>(n));
  return got < 0 ? 0 : static_cast<tmsize_t>(got);
}
tmsize_t TiffWrite(thandle_t, void*, tmsize_t) {
  return -1;
}
toff_t TiffSeek(thandle_t h, toff_t off, int whence) {
  auto* in = static_cast<QIODevice*>(h);
  const auto base = static_cast<toff_t>(whence == SEEK_CUR   ? in->pos()
                                        : whence == SEEK_END ? in->size()
                                                             : 0);
  if (off > static_cast<toff_t>(INT64_MAX) - base) return static_cast<toff_t>(-1);
  // Seeking past the end is allowed; reads there find nothing.
  if (!in->seek(static_cast<qint64>(base + off))) return static_cast<toff_t>(-1);
  return base + off;
}
int TiffClose(thandle_t) {
  return 0;
}
toff_t TiffSize(thandle_t h) {
  return static_cast<toff_t>(static_cast<QIODevice*>(h)->size());
}
int TiffMap(thandle_t, void**, toff_t*) {
  return 0;
}
void TiffUnmap(thandle_t, void*, toff_t) {}

int TiffQuiet(TIFF*, void*, const char*, const char*, va_list) {
  return 1;  // handled: nothing is printed
}

// Strips up to this many pixels (a megapixel at the usual limit) are
// decoded whole into a raster; larger ones a row at a time when they can be
// (ReadsByScanline).
int64_t BandPixels() {
  return MaxPicturePixels() / 64;
}

// Whether the picture's strips can be read a row at a time from where the
// last row ended, and its rows turned into colours one by one: stripped,
// one plane, compressed (if at all) by a codec that decodes row by row.
// YCbCr (JPEG in TIFF among others) groups rows by its subsampling and
// stays with whole strips.
bool ReadsByScanline(TIFF* tif, const TIFFRGBAImage& img, int width) {
  if (TIFFIsTiled(tif) || !img.isContig || img.put.contig == nullptr) return false;
  if (img.photometric == PHOTOMETRIC_YCBCR) return false;
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_PACKBITS:
      break;
    default:
      return false;
  }
  // A row of at most 16 samples of 32 bits per pixel: a header claiming
  // more is not read this way.
  const uint64_t scanline = TIFFScanlineSize64(tif);
  return scanline > 0 && scanline <= uint64_t{64} * static_cast<uint64_t>(width);
}

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

}  // namespace

DecodedPicture DecodeTiff(const QByteArray& data, const DecodeOptions& options) {
  return DecodeBytes(data, options, "empty TIFF file", DecodeTiffFrom);
}

DecodedPicture DecodeTiffFrom(QIODevice& in, const DecodeOptions& options) {
  if (in.size() <= 0) throw PictureError("empty TIFF file");
  std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> opts(TIFFOpenOptionsAlloc(),
                                                                    TIFFOpenOptionsFree);
  if (!opts) throw PictureError("no TIFF decoder");
  TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), TiffQuiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), TiffQuiet, nullptr);
  // No single allocation larger than a whole-held picture.
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), static_cast<tmsize_t>(MaxPicturePixels() * 4));
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt("picture", "rm", &in, TiffRead, TiffWrite,
                                                          TiffSeek, TiffClose, TiffSize, TiffMap,
                                                          TiffUnmap, opts.get()));
  if (!tif) throw PictureError("not a TIFF picture");
  char message[1024] = {};
  // Sample layouts the library cannot turn into colours go to the toolkit's
  // reader, which holds them whole.
  if (!TIFFRGBAImageOK(tif.get(), message)) {
    if (!in.seek(0)) throw PictureError("damaged TIFF picture");
    return {DecodeWithQt(in.readAll(), "tif"), {}};
  }
  TIFFRGBAImage img{};
  if (!TIFFRGBAImageBegin(&img, tif.get(), 0, message))
    throw PictureError("unsupported TIFF picture");
  std::unique_ptr<TIFFRGBAImage, void (*)(TIFFRGBAImage*)> end(&img, TIFFRGBAImageEnd);
  const int w = static_cast<int>(img.width), h = static_cast<int>(img.height);
  if (w <= 0 || h <= 0 || img.width > INT32_MAX || img.height > INT32_MAX)
    throw PictureError("the picture has no pixels");
  if (w > kMaxPictureSide || h > kMaxPictureSide || int64_t{w} * h > MaxStreamedPixels())
    throw PictureError("the picture is too large");
  uint16_t stored = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &stored);
  const int orientation = stored >= 1 && stored <= 8 ? stored : 1;
  // Rows are read as stored and turned upright after shrinking.
  img.orientation = ORIENTATION_TOPLEFT;
  img.req_orientation = ORIENTATION_TOPLEFT;

  const QRect region = AskedRegion(options, Upright(w, h, orientation));
  const QRect part = region.isNull() ? QRect(0, 0, w, h) : StoredRegion(region, w, h, orientation);
  const QSize out =
      region.isNull() ? ShrinkTarget({w, h}, StoredNeed(options, w, h, orientation)) : part.size();
  // The library hands over colours already weighted by alpha.
  AreaShrinker shrinker(part.width(), part.height(), out, 4, img.alpha != 0, true);
  auto add = [&](const uint32_t* row) {
    shrinker.AddRow(reinterpret_cast<const uint8_t*>(row + part.left()));
  };

  // A strip (or a row of tiles) at a time: each is decoded once.
  uint32_t band = 0;
  if (TIFFIsTiled(tif.get())) {
    TIFFGetField(tif.get(), TIFFTAG_TILELENGTH, &band);
  } else {
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ROWSPERSTRIP, &band);
  }
  band = std::clamp<uint32_t>(band, 1, static_cast<uint32_t>(h));
  int decoded = 0;
  if (int64_t{band} * w > BandPixels() && ReadsByScanline(tif.get(), img, w)) {
    // Strips this large (a whole picture in one, say) are read a row at a
    // time instead, each row turned into colours by the library's own
    // converter. The rows come from our own reader, which holds a piece of
    // the file at a time; codings it does not read go to the library's,
    // which holds a strip's compressed data whole.
    const std::unique_ptr<TiffRowReader> reader = TiffRowReader::Make(tif.get(), in);
    std::vector<uint8_t> scanline;
    std::vector<uint32_t> colours;
    try {
      scanline.resize(static_cast<size_t>(TIFFScanlineSize64(tif.get())));
      colours.resize(static_cast<size_t>(w));
    } catch (const std::bad_alloc&) {
      throw PictureError("out of memory for the picture");
    }
    for (int y = 0; y <= part.bottom(); ++y) {
      if (reader ? !reader->Next(scanline.data())
                 : TIFFReadScanline(tif.get(), scanline.data(), static_cast<uint32_t>(y), 0) < 0)
        break;
      ++decoded;
      if (y < part.top()) continue;
      img.put.contig(&img, colours.data(), 0, 0, static_cast<uint32_t>(w), 1, 0, 0,
                     scanline.data());
      add(colours.data());
    }
  } else {
    if (int64_t{band} * w > MaxPicturePixels())
      throw PictureError("the picture's strips are too large");
    std::vector<uint32_t> raster;
    try {
      raster.resize(static_cast<size_t>(band) * static_cast<size_t>(w));
    } catch (const std::bad_alloc&) {
      throw PictureError("out of memory for the picture");
    }
    // From the region's first row, up to each band's end.
    const int end = part.bottom() + 1;
    for (int y = part.top(); y < end;) {
      const int rows = std::min<int>(static_cast<int>(band) - y % static_cast<int>(band), end - y);
      img.row_offset = y;
      img.col_offset = 0;
      if (!TIFFRGBAImageGet(&img, raster.data(), static_cast<uint32_t>(w),
                            static_cast<uint32_t>(rows)))
        break;  // damaged: what decoded is shown
      for (int r = 0; r < rows; ++r) add(raster.data() + static_cast<size_t>(r) * w);
      decoded += rows;
      y += rows;
    }
  }
  if (decoded == 0) throw PictureError("damaged TIFF picture");
  DecodedPicture result(ApplyExifOrientation(shrinker.Finish(), orientation),
                        Upright(w, h, orientation));
  result.region = region;
  return result;
}
}  // namespace tovrin
