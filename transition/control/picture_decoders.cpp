#include "transition/control/picture_decoders.h"

#include <gif_lib.h>
#include <libexif/exif-data.h>
#include <stb_image.h>
#include <turbojpeg.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTransform>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "transition/control/picture.h"

namespace tovrin {
namespace {

const uint8_t* Bytes(const QByteArray& data) {
  return reinterpret_cast<const uint8_t*>(data.constData());
}

uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint16_t Be16(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

QImage NewImage(int w, int h, QImage::Format format) {
  CheckPictureSize(w, h);
  QImage image(w, h, format);
  if (image.isNull()) throw PictureError("out of memory for the picture");
  return image;
}

// ---- JPEG -----------------------------------------------------------------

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

// ---- GIF ------------------------------------------------------------------

struct GifSource {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
};

int ReadGifBytes(GifFileType* gif, GifByteType* buf, int len) {
  auto* src = static_cast<GifSource*>(gif->UserData);
  if (len <= 0) return 0;
  const size_t n = std::min(static_cast<size_t>(len), src->size - src->pos);
  std::memcpy(buf, src->data + src->pos, n);
  src->pos += n;
  return static_cast<int>(n);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

// ---- TGA / PSD --------------------------------------------------------------

// stb_image guesses the format from the content; a TGA has no signature, so
// its header is checked here. No other format stb reads passes this check
// (their second byte is never 0 or 1), so a mislabelled file is refused.
bool LooksLikeTga(const QByteArray& data) {
  if (data.size() < 18) return false;
  const uint8_t* d = Bytes(data);
  const bool colourMap = d[1] <= 1;
  const uint8_t type = d[2];
  const bool knownType =
      type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
  const uint8_t bpp = d[16];
  const bool knownDepth = bpp == 8 || bpp == 15 || bpp == 16 || bpp == 24 || bpp == 32;
  return colourMap && knownType && knownDepth && Le16(d + 12) > 0 && Le16(d + 14) > 0;
}

bool LooksLikePsd(const QByteArray& data) {
  return data.size() >= 26 && std::memcmp(data.constData(), "8BPS", 4) == 0;
}

struct StbFree {
  void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

// ---- EXIF -------------------------------------------------------------------

uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// The orientation tag of IFD 0 in an EXIF block (JPEG data or a block that
// starts with "Exif\0\0"); 1 when libexif finds none or it is out of range.
int OrientationFromExif(const uint8_t* bytes, size_t size) {
  if (size == 0 || size > UINT32_MAX) return 1;
  std::unique_ptr<ExifData, void (*)(ExifData*)> exif(exif_data_new(), exif_data_unref);
  if (!exif) return 1;
  // Reading only: no repairs, no maker-note interpretation beyond the default.
  exif_data_unset_option(exif.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(exif.get(), bytes, static_cast<unsigned int>(size));
  ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  if (entry == nullptr || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 ||
      entry->data == nullptr || entry->size < 2) {
    return 1;
  }
  const int value = exif_get_short(entry->data, exif_data_get_byte_order(exif.get()));
  return value >= 1 && value <= 8 ? value : 1;
}

}  // namespace

// A PNG eXIf or WebP EXIF payload holds the TIFF structure itself; libexif
// wants the "Exif\0\0" header in front of it.
int OrientationFromTiffBlock(const uint8_t* bytes, size_t size) {
  static constexpr char kHeader[] = {'E', 'x', 'i', 'f', 0, 0};
  if (size >= 6 && std::memcmp(bytes, kHeader, 6) == 0) return OrientationFromExif(bytes, size);
  std::vector<uint8_t> block(kHeader, kHeader + 6);
  block.insert(block.end(), bytes, bytes + size);
  return OrientationFromExif(block.data(), block.size());
}

namespace {

// Walks the PNG chunks up to IEND looking for eXIf; each step moves on by
// at least 12 bytes and is checked against the data's end.
int PngOrientation(const QByteArray& data) {
  static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const uint8_t* d = Bytes(data);
  const size_t size = static_cast<size_t>(data.size());
  if (size < 8 || std::memcmp(d, kSignature, 8) != 0) return 1;
  for (size_t at = 8; size - at >= 12;) {
    const size_t length = Be32(d + at);
    if (length > size - at - 12) return 1;
    const uint8_t* type = d + at + 4;
    if (std::memcmp(type, "eXIf", 4) == 0) return OrientationFromTiffBlock(type + 4, length);
    if (std::memcmp(type, "IEND", 4) == 0) return 1;
    at += 12 + length;
  }
  return 1;
}

// The RIFF chunks of a WebP file, looking for EXIF (chunks are padded to
// even sizes).
int WebpOrientation(const QByteArray& data) {
  const uint8_t* d = Bytes(data);
  const size_t size = static_cast<size_t>(data.size());
  if (size < 12 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WEBP", 4) != 0) return 1;
  for (size_t at = 12; size - at >= 8;) {
    const size_t length = Le32(d + at + 4);
    if (length > size - at - 8) return 1;
    if (std::memcmp(d + at, "EXIF", 4) == 0) return OrientationFromTiffBlock(d + at + 8, length);
    at += 8 + length + (length & 1);
    if (at > size) return 1;
  }
  return 1;
}

}  // namespace

// True when a PNG chunk other than image data declares more bytes than the
// file holds. The toolkit's reader would allocate and clear that much first
// (found by fuzzing: 352 bytes claiming a 1 GB text chunk cost seconds and
// a gigabyte); a truncated IDAT still shows what decodes.
bool PngChunkOverruns(const QByteArray& data) {
  const uint8_t* d = Bytes(data);
  const size_t size = static_cast<size_t>(data.size());
  if (size < 16) return false;
  for (size_t at = 8; size - at >= 8;) {
    const size_t length = Be32(d + at);
    const bool imageData = std::memcmp(d + at + 4, "IDAT", 4) == 0;
    if (length > size - at - 8) return !imageData;
    if (std::memcmp(d + at + 4, "IEND", 4) == 0 || size - at - 8 - length < 4) return false;
    at += 12 + length;
  }
  return false;
}

int ExifOrientation(const QByteArray& data, const QString& extension) {
  const QString ext = extension.toUpper();
  if (ext == ".JPG" || ext == ".JPEG") {
    // libexif finds the APP1 block by walking the JPEG markers.
    return OrientationFromExif(Bytes(data), static_cast<size_t>(data.size()));
  }
  if (ext == ".PNG") return PngOrientation(data);
  if (ext == ".WEBP") return WebpOrientation(data);
  return 1;
}

QImage ApplyExifOrientation(const QImage& image, int orientation) {
  // Each orientation names where the stored first row and column belong;
  // the fix is a mirror, then (5..8) a quarter turn clockwise.
  const QTransform quarter = QTransform().rotate(90);
  switch (orientation) {
    case 2:
      return image.mirrored(true, false);
    case 3:
      return image.mirrored(true, true);
    case 4:
      return image.mirrored(false, true);
    case 5:
      return image.mirrored(false, true).transformed(quarter);
    case 6:
      return image.transformed(quarter);
    case 7:
      return image.mirrored(true, false).transformed(quarter);
    case 8:
      return image.transformed(QTransform().rotate(270));
    default:
      return image;
  }
}

namespace {
int64_t pixelLimit = kMaxPicturePixels;
}  // namespace

int64_t MaxPicturePixels() {
  return pixelLimit;
}

void LowerPictureLimitForFuzzing(int64_t maxPixels) {
  pixelLimit = std::clamp<int64_t>(maxPixels, 1, kMaxPicturePixels);
}

void CheckPictureSize(int64_t w, int64_t h) {
  if (w <= 0 || h <= 0) throw PictureError("the picture has no pixels");
  if (w > kMaxPictureSide || h > kMaxPictureSide || w * h > MaxPicturePixels()) {
    throw PictureError("the picture is too large");
  }
}

QString PictureExtension(const QString& fileName) {
  const QString name = QFileInfo(fileName).fileName();
  const qsizetype dot = name.lastIndexOf('.');
  return dot < 0 ? QString() : name.mid(dot).toUpper();
}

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
  const int orientation = ExifOrientation(data, ".JPG");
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
      image = SharedBitmapImage(bitmap);
      return {image, full, std::move(bitmap)};
    }
    image = SharedBitmapImage(std::move(bitmap));
  }
  return {ApplyExifOrientation(image, orientation), full, nullptr};
}

QImage DecodeGifFirstImage(const QByteArray& data, QColor background) {
  if (data.isEmpty()) throw PictureError("empty GIF file");
  GifSource source{Bytes(data), static_cast<size_t>(data.size())};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, ReadGifBytes, &error));
  if (!gif) throw PictureError("not a GIF picture");

  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) break;
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) break;
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1)) {
        transparent = ext[4];
      }
      while (ext) {
        if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) throw PictureError("damaged GIF");
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) break;

    const GifImageDesc& d = gif->Image;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || !map->Colors) throw PictureError("GIF without colours");
    // A logical screen of 0 takes the size of the first image.
    const int64_t cw = gif->SWidth > 0 ? gif->SWidth : int64_t{d.Left} + d.Width;
    const int64_t ch = gif->SHeight > 0 ? gif->SHeight : int64_t{d.Top} + d.Height;
    CheckPictureSize(cw, ch);
    QImage image = NewImage(static_cast<int>(cw), static_cast<int>(ch), QImage::Format_RGB888);
    image.fill(background);
    if (d.Width <= 0 || d.Height <= 0) return image;

    std::vector<GifPixelType> line(static_cast<size_t>(d.Width));
    static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    const int passes = d.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      const int start = d.Interlace ? kStart[pass] : 0, step = d.Interlace ? kStep[pass] : 1;
      for (int y = start; y < d.Height; y += step) {
        // A truncated file shows the rows decoded so far.
        if (DGifGetLine(gif.get(), line.data(), d.Width) == GIF_ERROR) return image;
        const int64_t ty = int64_t{d.Top} + y;
        if (ty < 0 || ty >= ch) continue;
        uint8_t* row = image.scanLine(static_cast<int>(ty));
        for (int x = 0; x < d.Width; ++x) {
          const int64_t tx = int64_t{d.Left} + x;
          if (tx >= cw) break;
          const int index = line[static_cast<size_t>(x)];
          if (index == transparent || index >= map->ColorCount) continue;
          const GifColorType& c = map->Colors[index];
          row[3 * tx] = c.Red;
          row[3 * tx + 1] = c.Green;
          row[3 * tx + 2] = c.Blue;
        }
      }
    }
    return image;
  }
  throw PictureError("GIF without an image");
}

QImage DecodeWithStb(const QByteArray& data, bool psd) {
  if (data.isEmpty()) throw PictureError("empty picture file");
  if (psd ? !LooksLikePsd(data) : !LooksLikeTga(data)) {
    throw PictureError(psd ? "not a PSD picture" : "not a TGA picture");
  }
  if (data.size() > INT32_MAX) throw PictureError("the picture file is too large");
  const int len = static_cast<int>(data.size());
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(Bytes(data), len, &w, &h, &comp)) {
    throw PictureError(psd ? "not a PSD picture" : "not a TGA picture");
  }
  CheckPictureSize(w, h);
  std::unique_ptr<stbi_uc, StbFree> pixels(
      stbi_load_from_memory(Bytes(data), len, &w, &h, &comp, 4));
  if (!pixels) throw PictureError(std::string("cannot decode: ") + stbi_failure_reason());
  CheckPictureSize(w, h);
  QImage image = NewImage(w, h, QImage::Format_RGBA8888);
  for (int y = 0; y < h; ++y) {
    std::memcpy(image.scanLine(y), pixels.get() + static_cast<size_t>(y) * w * 4,
                static_cast<size_t>(w) * 4);
  }
  return image;
}

QImage DecodePcx(const QByteArray& data) {
  const uint8_t* d = Bytes(data);
  const size_t size = static_cast<size_t>(data.size());
  if (size < 128 || d[0] != 0x0A || d[2] > 1) throw PictureError("not a PCX picture");
  const bool rle = d[2] == 1;
  const int bpp = d[3];
  const int xmin = Le16(d + 4), ymin = Le16(d + 6), xmax = Le16(d + 8), ymax = Le16(d + 10);
  const int planes = d[65];
  const int bytesPerLine = Le16(d + 66);
  const bool trueColour = bpp == 8 && (planes == 3 || planes == 4);
  const bool indexed =
      (bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8) && planes >= 1 && bpp * planes <= 8;
  if (xmax < xmin || ymax < ymin || !(trueColour || indexed)) {
    throw PictureError("unsupported PCX picture");
  }
  const int w = xmax - xmin + 1, h = ymax - ymin + 1;
  CheckPictureSize(w, h);
  if (int64_t{bytesPerLine} * 8 < int64_t{w} * bpp) throw PictureError("damaged PCX picture");

  // A 256-colour picture keeps its palette after the pixel data.
  size_t end = size;
  const uint8_t* vgaPalette = nullptr;
  if (bpp == 8 && planes == 1 && size >= 128 + 769 && d[size - 769] == 0x0C) {
    vgaPalette = d + size - 768;
    end = size - 769;
  }
  QRgb palette[256];
  for (int i = 0; i < 256; ++i) {
    if (vgaPalette) {
      palette[i] = qRgb(vgaPalette[3 * i], vgaPalette[3 * i + 1], vgaPalette[3 * i + 2]);
    } else if (i < 16) {
      palette[i] = qRgb(d[16 + 3 * i], d[17 + 3 * i], d[18 + 3 * i]);
    } else {
      palette[i] = qRgb(i, i, i);
    }
  }
  if (bpp == 1 && planes == 1 && palette[0] == palette[1]) {
    palette[0] = qRgb(0, 0, 0);  // a two-colour picture with no palette of its own
    palette[1] = qRgb(255, 255, 255);
  }

  QImage image = NewImage(w, h, QImage::Format_RGB888);
  const size_t lineBytes = static_cast<size_t>(bytesPerLine) * planes;
  std::vector<uint8_t> line(lineBytes);
  size_t pos = 128;
  int runLeft = 0;
  uint8_t runValue = 0;
  // A line may be declared far longer than the picture needs (up to 256 KiB
  // for one pixel). Once the data is used up every further line is black, so
  // the work stays bounded by the file's size and the pixel count, not by
  // lines times their declared length (found by fuzzing, which kept the
  // decoder busy for minutes: 196 bytes, 50433 lines of 192 KiB).
  bool dataLeft = true, zeroed = false;
  for (int y = 0; y < h; ++y) {
    if (!dataLeft && !zeroed) {
      std::fill(line.begin(), line.end(), uint8_t{0});
      zeroed = true;
    }
    // Runs may cross line ends; a truncated file decodes as black.
    for (size_t i = 0; dataLeft && i < lineBytes; ++i) {
      if (!rle) {
        line[i] = pos < end ? d[pos++] : 0;
        continue;
      }
      while (runLeft == 0 && pos < end) {
        const uint8_t c = d[pos++];
        if ((c & 0xC0) == 0xC0) {
          runLeft = c & 0x3F;
          runValue = pos < end ? d[pos++] : 0;
        } else {
          runLeft = 1;
          runValue = c;
        }
      }
      if (runLeft == 0) {
        line[i] = 0;
      } else {
        line[i] = runValue;
        --runLeft;
      }
    }
    dataLeft = dataLeft && (pos < end || runLeft > 0);
    uint8_t* row = image.scanLine(y);
    for (int x = 0; x < w; ++x) {
      QRgb c;
      if (trueColour) {
        c = qRgb(line[x], line[bytesPerLine + x], line[2 * static_cast<size_t>(bytesPerLine) + x]);
      } else {
        int index = 0;
        const int bit = x * bpp;
        for (int k = 0; k < planes; ++k) {
          const uint8_t byte = line[static_cast<size_t>(k) * bytesPerLine + bit / 8];
          const int v = (byte >> (8 - bpp - bit % 8)) & ((1 << bpp) - 1);
          index |= v << (k * bpp);
        }
        c = palette[index];
      }
      row[3 * x] = static_cast<uint8_t>(qRed(c));
      row[3 * x + 1] = static_cast<uint8_t>(qGreen(c));
      row[3 * x + 2] = static_cast<uint8_t>(qBlue(c));
    }
  }
  return image;
}

QImage DecodeSgi(const QByteArray& data) {
  const uint8_t* d = Bytes(data);
  const size_t size = static_cast<size_t>(data.size());
  if (size < 512 || Be16(d) != 474 || d[2] > 1 || (d[3] != 1 && d[3] != 2)) {
    throw PictureError("not an SGI picture");
  }
  const bool rle = d[2] == 1;
  const size_t bpc = d[3];
  const int dimension = Be16(d + 4);
  if (dimension < 1 || dimension > 3) throw PictureError("not an SGI picture");
  const int w = Be16(d + 6);
  const int h = dimension >= 2 ? Be16(d + 8) : 1;
  const int z = dimension == 3 ? Be16(d + 10) : 1;
  if (z < 1) throw PictureError("damaged SGI picture");
  CheckPictureSize(w, h);
  const int channels = std::min(z, 4);

  // One 8-bit plane per channel, rows bottom-up as stored; 16-bit samples
  // keep their high byte.
  std::vector<uint8_t> planes(static_cast<size_t>(channels) * w * h, 0);
  if (!rle) {
    for (int c = 0; c < channels; ++c) {
      for (int y = 0; y < h; ++y) {
        uint8_t* out = planes.data() + (static_cast<size_t>(c) * h + y) * w;
        const size_t rowStart = 512 + (static_cast<size_t>(c) * h + y) * w * bpc;
        for (int x = 0; x < w; ++x) {
          const size_t at = rowStart + static_cast<size_t>(x) * bpc;
          if (at >= size) break;  // truncated: the rest stays black
          out[x] = d[at];
        }
      }
    }
  } else {
    const size_t rows = static_cast<size_t>(h) * z;
    if (512 + 8 * rows > size) throw PictureError("damaged SGI picture");
    for (int c = 0; c < channels; ++c) {
      for (int y = 0; y < h; ++y) {
        uint8_t* out = planes.data() + (static_cast<size_t>(c) * h + y) * w;
        size_t at = Be32(d + 512 + 4 * (static_cast<size_t>(c) * h + y));
        auto item = [&](uint32_t& v) {
          if (at + bpc > size) return false;
          v = bpc == 1 ? d[at] : Be16(d + at);
          at += bpc;
          return true;
        };
        int x = 0;
        uint32_t v = 0;
        while (x < w && item(v)) {
          const int count = v & 0x7F;
          if (count == 0) break;
          if (v & 0x80) {
            for (int i = 0; i < count && x < w && item(v); ++i)
              out[x++] = static_cast<uint8_t>(bpc == 1 ? v : v >> 8);
          } else {
            if (!item(v)) break;
            for (int i = 0; i < count && x < w; ++i)
              out[x++] = static_cast<uint8_t>(bpc == 1 ? v : v >> 8);
          }
        }
      }
    }
  }

  const bool alpha = channels == 2 || channels == 4;
  QImage image = NewImage(w, h, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
  const size_t planeSize = static_cast<size_t>(w) * h;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = image.scanLine(h - 1 - y);
    const size_t base = static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      const size_t i = base + x;
      uint8_t r, g, b, a = 255;
      if (channels <= 2) {
        r = g = b = planes[i];
        if (channels == 2) a = planes[planeSize + i];
      } else {
        r = planes[i];
        g = planes[planeSize + i];
        b = planes[2 * planeSize + i];
        if (channels == 4) a = planes[3 * planeSize + i];
      }
      if (alpha) {
        row[4 * x] = r;
        row[4 * x + 1] = g;
        row[4 * x + 2] = b;
        row[4 * x + 3] = a;
      } else {
        row[3 * x] = r;
        row[3 * x + 1] = g;
        row[3 * x + 2] = b;
      }
    }
  }
  return image;
}

QImage DecodeWithQt(const QByteArray& data, const QByteArray& format) {
  if (data.isEmpty()) throw PictureError("empty picture file");
  if (format == "png" && PngChunkOverruns(data)) throw PictureError("damaged PNG picture");
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  reader.setAutoDetectImageFormat(false);  // the extension decides
  reader.setAutoTransform(true);           // where the format's handler knows EXIF (TIFF)
  if (!reader.canRead()) throw PictureError("not a " + format.toStdString() + " picture");
  const bool handlerTurns = reader.supportsOption(QImageIOHandler::ImageTransformation);
  const QSize declared = reader.size();
  if (declared.isValid()) CheckPictureSize(declared.width(), declared.height());
  QImage image = reader.read();
  if (image.isNull()) throw PictureError(reader.errorString().toStdString());
  CheckPictureSize(image.width(), image.height());
  if (!handlerTurns) {
    image = ApplyExifOrientation(image, ExifOrientation(data, "." + QString::fromLatin1(format)));
  }
  return image;
}

DecodedPicture DecodePicture(const QByteArray& data, const QString& extension,
                             const DecodeOptions& options) {
  if (data.isEmpty()) throw PictureError("empty picture file");
  const QString ext = extension.toUpper();
  if (ext == ".JPG" || ext == ".JPEG") return DecodeJpeg(data, options);
  if (ext == ".GIF") return {DecodeGifFirstImage(data, options.background), {}};
  if (ext == ".TGA") return {DecodeWithStb(data, false), {}};
  if (ext == ".PSD") return {DecodeWithStb(data, true), {}};
  if (ext == ".PCX") return {DecodePcx(data), {}};
  if (ext == ".SGI" || ext == ".RGB" || ext == ".RGBA" || ext == ".BW")
    return {DecodeSgi(data), {}};
  if (ext == ".PNG") return DecodePng(data, options);
  if (ext == ".WEBP") return DecodeWebp(data, options);
  if (ext == ".TIF" || ext == ".TIFF") return DecodeTiff(data, options);
  if (ext == ".HEIC" || ext == ".HEIF" || ext == ".AVIF") return DecodeHeif(data, options);
  if (ext == ".JXL") return DecodeJxl(data, options);
  if (ext.size() < 2 || !ext.startsWith('.')) throw PictureError("unknown picture file extension");
  // The toolkit's MNG reader ignores its allocation limit: a few hundred
  // bytes claiming a huge frame keep it busy for many seconds. The show
  // wants still pictures, so animations of that kind are refused.
  if (ext == ".MNG" || ext == ".JNG") throw PictureError("MNG animations are not shown");
  return {DecodeWithQt(data, ext.mid(1).toLower().toLatin1()), {}};
}

DecodedPicture DecodePictureFile(const QString& fileName, const DecodeOptions& options) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) throw PictureError("cannot open the picture file");
  if (file.size() > kMaxPictureFileBytes) throw PictureError("the picture file is too large");
  const QString ext = PictureExtension(fileName);
  if (ext == ".PNG") return DecodePngFrom(file, options);
  if (ext == ".TIF" || ext == ".TIFF") return DecodeTiffFrom(file, options);
  if (ext == ".HEIC" || ext == ".HEIF" || ext == ".AVIF") return DecodeHeifFrom(file, options);
  return DecodePicture(file.readAll(), ext, options);
}

}  // namespace tovrin
