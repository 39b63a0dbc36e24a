// Loading a picture file into the control and preparing it for display:
//
//   LoadPictureFile   decode by extension, flatten onto Color
//   FitPictureSize    shrink / cut / scale to the control (SizeMode)
//   PlaceOnBackdrop   random spot or backdrop, on a control-sized bitmap
//   DrawCaptionOnPicture, DrawCaption
//   PadToPrevious     cover what the last picture covered
//
// Each step replaces the picture only when it changes something, and each
// replacement raises the control's picture-change handling. The steps work
// on a snapshot of the control's fields (PrepareParams), so the same code
// prepares a picture on the control or on a worker thread.
#include "transition/control/picture_loading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <cmath>

#include "base/random.h"
#include "picture/decode.h"
#include "transition/control/pan_zoom_show.h"
#include "transition/control/picture_backdrop.h"
#include "transition/control/pivrascreen.h"
#include "transition/engine/raster.h"

namespace tovrin {
namespace {

// The formats shown as decoded, never flattened (judged by the file's
// signature, like the decoder).
bool IsPlainBitmapFormat(const PictureFormat* format) {
  return format && (format->id == FormatId::kJpeg || format->id == FormatId::kGif ||
                    format->id == FormatId::kBmp);
}

// The size a picture is scaled to so that it fits the control keeping its
// aspect ratio. A side never becomes 0, so a very thin picture stays visible.
QSize FitSize(int32_t pw, int32_t ph, int32_t cw, int32_t ch) {
  const double rw = static_cast<double>(pw) / cw;
  const double rh = static_cast<double>(ph) / ch;
  if (rw > rh) return {cw, std::max(1, static_cast<int>(std::trunc(ph / rw)))};
  return {std::max(1, static_cast<int>(std::trunc(pw / rh))), ch};
}

// A protected picture's bytes with the mask taken off; never written to disk.
QByteArray ReadUnmasked(const QString& fileName, uint8_t mask) {
  QFile f(fileName);
  if (!f.open(QIODevice::ReadOnly)) throw PictureError("cannot open the picture");
  if (f.size() > kMaxPictureFileBytes) throw PictureError("picture file too large");
  QByteArray data = f.readAll();
  for (char& c : data) c = static_cast<char>(static_cast<uint8_t>(c) ^ mask);
  return data;
}

// Opened without blocking and judged by the descriptor: a name listed as a
// picture may have become a FIFO or a device since, and opening one of those
// for reading could wait for ever.
bool IsRegularFile(const QString& fileName) {
  const int fd =
      open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  close(fd);
  return regular;
}

bool LoadSource(QColor color, TPicture& picture, const PictureSource& source,
                const std::function<QSize(QSize)>& neededSize,
                const std::function<QRect(QSize)>& region = {}) {
  QString fileName = source.fileName;
  if (source.resolve && !source.resolve(fileName)) return false;
  const QString ext = PictureExtension(fileName);
  const bool jpeg = ext == ".JPG" || ext == ".JPEG";
  if (jpeg && !QFileInfo::exists(fileName)) return false;
  if (!IsRegularFile(fileName)) throw PictureError("cannot open the picture file");
  DecodeOptions options;
  options.background = color;
  options.neededSize = neededSize;
  options.region = region;
  DecodedPicture decoded =
      source.xorMask == 0 ? DecodePictureFile(fileName, options)
                          : DecodePicture(ReadUnmasked(fileName, source.xorMask), ext, options);
  if (decoded.bitmap) {
    picture.Assign(std::move(decoded.bitmap), decoded.declaredSize);
    decoded.image = QImage();
  } else {
    picture.Assign(decoded.image, decoded.declaredSize);
  }
  if (IsPlainBitmapFormat(decoded.format)) return true;
  // The flattened picture keeps the declared size of a reduced decode. A
  // picture without alpha is flattened by a conversion at most (none for
  // the shrinkers' RGB888), one with alpha is composed onto the colour.
  QImage image = picture.TakeGraphic();
  decoded.image = QImage();
  if (!image.hasAlphaChannel()) {
    if (image.format() != QImage::Format_RGB888) {
      image = std::move(image).convertToFormat(QImage::Format_RGB888);
    }
    picture.Assign(image, decoded.declaredSize);
  } else {
    Bitmap flat = FlattenImage(image, ToRgb(color));
    image = QImage();
    picture.Assign(std::move(flat), decoded.declaredSize);
  }
  return true;
}

// The picture's pixels as a bitmap for a step that reads them once: the
// shared bitmap itself, or a copy; in both cases the picture holds nothing
// afterwards, so the source is freed as soon as the step has read it.
std::shared_ptr<const Bitmap> TakeAsBitmap(TPicture& picture) {
  if (std::shared_ptr<const Bitmap> shared = picture.SharedBitmap()) {
    picture.TakeGraphic();
    return shared;
  }
  return std::make_shared<const Bitmap>(ImageToBitmap(picture.TakeGraphic()));
}

// The blurred backdrop of a fitted picture, read where it lies.
Bitmap BlurredBackdrop(const QImage& picture, int32_t cw, int32_t ch, Rect hole) {
  const QImage rgb = picture.format() == QImage::Format_RGB888
                         ? picture
                         : picture.convertToFormat(QImage::Format_RGB888);
  return BlurredBackdrop(
      RgbRows{rgb.constBits(), static_cast<size_t>(rgb.bytesPerLine()), rgb.width(), rgb.height()},
      cw, ch, hole);
}

}  // namespace

void LoadPictureFile(const TCustomPivrascreen* screen, TPicture& picture, const QString& fileName,
                     const std::function<QSize(QSize)>& neededSize) {
  LoadSource(screen ? screen->Color() : QColor(Qt::white), picture, {fileName, 0}, neededSize);
}

bool LoadPictureSource(QColor color, TPicture& picture, const PictureSource& source) {
  return LoadSource(color, picture, source, {});
}

QSize NeededDecodeSize(QSize full, const PrepareParams& c) {
  // A reduced decode is safe only when the fitting step will shrink the
  // picture anyway and the control keeps its size while loading.
  if (!c.reducedDecode || c.cw <= 0 || c.ch <= 0) return full;
  const bool larger = full.width() > c.cw || full.height() > c.ch;
  if (!(c.sizeMode == 2 || (c.sizeMode == 0 && larger))) return full;
  const QSize fitted = FitSize(full.width(), full.height(), c.cw, c.ch);
  return fitted.width() < full.width() ? fitted : full;
}

QRect VisibleDecodeRegion(QSize full, const PrepareParams& c) {
  const QRect whole(QPoint(), full);
  // As FitPictureSize's Original Size cut: a longer side around its
  // centre, a shorter one whole. Only when the control keeps its size.
  if (!c.reducedDecode || c.sizeMode != 1 || c.cw <= 0 || c.ch <= 0) return whole;
  auto axis = [](int p, int cs) { return p > cs ? std::pair((p - cs) / 2, cs) : std::pair(0, p); };
  const auto [x, w] = axis(full.width(), c.cw);
  const auto [y, h] = axis(full.height(), c.ch);
  return {x, y, w, h};
}

bool DecodeAndFit(TPicture& picture, const PictureSource& source, const PrepareParams& params,
                  Rect* content) {
  // In Original Size only the part that will be seen is decoded (the
  // fitting step then cuts nothing more, the part lying where a cut of the
  // whole would put it).
  if (!LoadSource(
          params.color, picture, source,
          [&params](QSize full) { return NeededDecodeSize(full, params); },
          [&params](QSize full) { return VisibleDecodeRegion(full, params); })) {
    return false;
  }
  if (!picture.HasGraphic()) return false;
  FitPictureSize(picture, params, content);
  return true;
}

bool DecodeForFitting(TPicture& picture, const PictureSource& source, const PrepareParams& params) {
  return LoadSource(params.color, picture, source,
                    [&params](QSize full) { return NeededDecodeSize(full, params); }) &&
         picture.HasGraphic();
}

bool PlacesAtRandom(QSize picture, const PrepareParams& c) {
  return c.randomPlacement && c.cw > 0 && c.ch > 0 &&
         (picture.width() < c.cw || picture.height() < c.ch);
}

PreparedPicture FinishPreparation(TPicture& fitted, const PrepareParams& given, QPoint spot,
                                  std::optional<QSize> previous, const Rect* content) {
  std::optional<PrepareParams> withCaption;
  if (given.captionFromPicture) {
    withCaption = given;
    withCaption->captionText = given.captionFromPicture();
  }
  const PrepareParams& params = withCaption ? *withCaption : given;
  PreparedPicture out;
  out.pictureRect = {0, 0, fitted.Width(), fitted.Height()};
  // The blurred bars are part of the picture: pan and zoom moves them too.
  const bool blurred = params.backdropMode == kBackdropBlurred &&
                       LeavesBars(fitted.Width(), fitted.Height(), params.cw, params.ch);
  const QPoint placed = PlaceOnBackdrop(fitted, params, spot);
  // Shared, not copied; held (past the caption step) only for pan and zoom.
  const QImage beforeCaption = params.panZoom ? fitted.Graphic() : QImage();
  QPoint after = DrawCaptionOnPicture(fitted, params, out.pictureRect.Height());
  after += PadToPrevious(fitted, params, previous);
  // Before the copy into a bitmap below: while no step has drawn, the
  // picture is still the image taken before the caption, which tells at
  // once that there is nothing to keep.
  out.placedRect = blurred
                       ? PlacedPictureRect({0, 0, params.cw, params.ch}, after, fitted.Graphic())
                       : PlacedPictureRect(content ? *content : out.pictureRect, placed + after,
                                           fitted.Graphic());
  out.captionFree = CaptionFreePicture(beforeCaption, after, fitted.Graphic(), out.placedRect);
  HandOver(fitted, params, previous, out);
  return out;
}

void HandOver(TPicture& picture, const PrepareParams& params, std::optional<QSize> previous,
              PreparedPicture& out) {
  // The control takes the picture's pixels as they are for its transition,
  // so the copy into a bitmap (if any is left to make) is made here.
  if (picture.HasGraphic() && !picture.SharedBitmap())
    picture.Assign(ImageToBitmap(picture.TakeGraphic()));
  out.image = picture.Graphic();
  out.bitmap = picture.SharedBitmap();
  out.previous = previous;
  out.cw = params.cw;
  out.ch = params.ch;
}

std::optional<PreparedPicture> PreparePicture(const PictureSource& source,
                                              const PrepareParams& params,
                                              std::optional<QSize> previous,
                                              const std::function<QPoint(QSize)>& drawSpot) {
  TPicture picture;
  Rect content;
  if (!DecodeAndFit(picture, source, params, &content)) return std::nullopt;
  const QSize size(picture.Width(), picture.Height());
  const QPoint spot = PlacesAtRandom(size, params) ? drawSpot(size) : QPoint();
  return FinishPreparation(picture, params, spot, previous, &content);
}

// ---- the control's own steps --------------------------------------------------

PrepareParams TCustomPivrascreen::PreparationParams() const {
  PrepareParams c;
  c.cw = width();
  c.ch = height();
  c.color = color_;
  c.sizeMode = SizeMode;
  c.padToClient = PadToClient;
  c.captionText = CaptionText;
  c.captionFont = CaptionFont;
  c.captionPosition = CaptionPosition;
  c.captionX = CaptionX;
  c.captionY = CaptionY;
  c.randomPlacement = RandomPlacement;
  c.backdropMode = BackdropMode;
  c.backdrop = Backdrop.Graphic();
  c.reducedDecode = PrepareOnLoad && !(autoSize_ && align_ == alNone);
  c.panZoom = PreparePanZoom;
  return c;
}

void TCustomPivrascreen::LoadPicture(const QString& fileName) {
  // The fields are read again at every step: with AutoSize the control
  // takes the size of each new picture.
  try {
    LoadPictureFile(this, picture_, fileName,
                    [this](QSize full) { return NeededDecodeSize(full, PreparationParams()); });
    if (!PrepareOnLoad || !picture_.HasGraphic()) return;
    Rect content;
    FitPictureSize(picture_, PreparationParams(), &content);
    pictureRect_ = {0, 0, picture_.Width(), picture_.Height()};
    const PrepareParams params = PreparationParams();
    QPoint spot;
    if (PlacesAtRandom({picture_.Width(), picture_.Height()}, params)) {
      spot.setX(Random(params.cw - picture_.Width()));  // x is drawn first
      spot.setY(Random(params.ch - picture_.Height()));
    }
    const bool blurred = params.backdropMode == kBackdropBlurred &&
                         LeavesBars(picture_.Width(), picture_.Height(), params.cw, params.ch);
    const QPoint placed = PlaceOnBackdrop(picture_, params, spot);
    if (blurred) content = {0, 0, params.cw, params.ch};
    const QImage beforeCaption = PreparePanZoom ? picture_.Graphic() : QImage();
    QPoint after = DrawCaptionOnPicture(picture_, PreparationParams(), pictureRect_.Height());
    after += PadToPrevious(picture_, PreparationParams(), previousSize_);
    placedRect_ =
        PlacedPictureRect(content, (blurred ? QPoint() : placed) + after, picture_.Graphic());
    captionFree_ = CaptionFreePicture(beforeCaption, after, picture_.Graphic(), placedRect_);
  } catch (...) {
    // Loading is best effort: the show goes on with what Picture holds.
  }
}

void TCustomPivrascreen::ShowPrepared(const PreparedPicture& prepared) {
  pictureRect_ = prepared.pictureRect;
  previousSize_ = prepared.previous;
  if (prepared.bitmap) {
    picture_.Assign(prepared.bitmap);
  } else {
    picture_.Assign(prepared.image);
  }
  placedRect_ = prepared.placedRect;
  captionFree_ = prepared.captionFree;
}

// ---- the steps ----------------------------------------------------------------

void FitPictureSize(TPicture& picture, const PrepareParams& c, Rect* content) {
  if (!picture.HasGraphic()) return;
  // Whatever the steps below leave, unless a cut says otherwise.
  struct WholeOnExit {
    TPicture& picture;
    Rect* content;
    bool cut = false;
    ~WholeOnExit() {
      if (content && !cut) *content = {0, 0, picture.Width(), picture.Height()};
    }
  } whole{picture, content};
  const int32_t cw = c.cw, ch = c.ch;
  if (cw <= 0 || ch <= 0) return;
  // After a reduced decode the declared size decides the result, so the
  // prepared picture has the size a full decode would give.
  const QSize declared = picture.DeclaredSize();
  const int32_t pw = declared.width(), ph = declared.height();
  const Rgb fill = ToRgb(c.color);

  auto fit = [&] {
    const QSize size = FitSize(pw, ph, cw, ch);
    if (picture.Graphic().size() == size && picture.Graphic().format() == QImage::Format_RGB888) {
      // Decoded at the fitted size already: the stretch would copy it as
      // it is.
      if (std::shared_ptr<const Bitmap> shared = picture.SharedBitmap()) {
        picture.Assign(std::move(shared));
      } else {
        picture.Assign(QImage(picture.Graphic()));
      }
      return;
    }
    const std::shared_ptr<const Bitmap> source = TakeAsBitmap(picture);
    Bitmap fitted(size.width(), size.height(), fill);
    StretchCopy(fitted, fitted.Bounds(), *source, source->Bounds());
    picture.Assign(std::move(fitted));
  };
  switch (c.sizeMode) {
    case 0:
      if (pw > cw || ph > ch) fit();
      break;
    case 2:
      fit();
      break;
    case 1: {
      if (pw <= cw && ph <= ch) break;
      const QImage image = picture.Graphic();
      const QImage source = image.format() == QImage::Format_RGB888
                                ? image
                                : image.convertToFormat(QImage::Format_RGB888);
      // Per axis: a longer side is cut around its centre, a shorter one is
      // centred. After a region decode (VisibleDecodeRegion) the image is
      // that cut already: on a longer side it is as long as the control, so
      // it is taken whole and lands where the cut would put it.
      auto axis = [](int32_t p, int32_t cs, int32_t& target, int32_t& from, int32_t& length) {
        if (p > cs) {
          target = 0;
          from = (p - cs) / 2;
          length = cs;
        } else {
          target = (cs - p) / 2;
          from = 0;
          length = p;
        }
      };
      int32_t tx, sx, lx, ty, sy, ly;
      axis(source.width(), cw, tx, sx, lx);
      axis(source.height(), ch, ty, sy, ly);
      Bitmap cut(cw, ch, fill);
      for (int32_t y = 0; y < ly; ++y) {
        std::memcpy(cut.Row(ty + y) + 3 * tx, source.constScanLine(sy + y) + 3 * sx,
                    static_cast<size_t>(lx) * 3);
      }
      picture.Assign(std::move(cut));
      if (content) {
        *content = {tx, ty, tx + lx, ty + ly};
        whole.cut = true;
      }
      break;
    }
    default:
      break;
  }
}

QPoint PlaceOnBackdrop(TPicture& picture, const PrepareParams& c, QPoint spot) {
  const int32_t cw = c.cw, ch = c.ch;
  const int32_t pw = picture.Width(), ph = picture.Height();
  const bool random = PlacesAtRandom({pw, ph}, c);
  const bool backdrop = c.backdropMode != 0;
  if ((!random && !backdrop) || cw <= 0 || ch <= 0) return {};
  const bool blurred = c.backdropMode == kBackdropBlurred;
  if (blurred && !random && !LeavesBars(pw, ph, cw, ch)) return {};

  const int32_t x = random ? spot.x() : (cw - pw) / 2;
  const int32_t y = random ? spot.y() : (ch - ph) / 2;
  Bitmap placed = blurred ? BlurredBackdrop(picture.Graphic(), cw, ch, {x, y, x + pw, y + ph})
                          : Bitmap(cw, ch, ToRgb(c.color));
  if (backdrop && !blurred && !c.backdrop.isNull()) {
    const Bitmap pattern = ImageToBitmap(c.backdrop);
    if (c.backdropMode == 1) {
      TileGraphic(placed.Bounds(), pattern.Width(), pattern.Height(),
                  [&](int x, int y) { placed.Draw(x, y, pattern); });
    } else if (c.backdropMode == 2) {
      StretchCopy(placed, placed.Bounds(), pattern, pattern.Bounds());
    }
  }
  DrawImage(placed, x, y, picture.TakeGraphic());
  picture.Assign(std::move(placed));
  return {x, y};
}

QPoint DrawCaptionOnPicture(TPicture& picture, const PrepareParams& c, int32_t pictureHeight) {
  if (c.captionText.isEmpty() || c.captionPosition == 0) return {};
  const int32_t cw = c.cw, ch = c.ch;
  if (cw <= 0 || ch <= 0) return {};
  Bitmap captioned(cw, ch, ToRgb(c.color));
  const int32_t x = (cw - picture.Width()) / 2, y = (ch - picture.Height()) / 2;
  DrawImage(captioned, x, y, picture.TakeGraphic());
  DrawCaption(captioned, c, pictureHeight);
  picture.Assign(std::move(captioned));
  return {x, y};
}

void DrawCaption(Bitmap& canvas, const PrepareParams& c, int32_t pictureHeight) {
  std::lock_guard lock(canvas.CanvasLock());
  QImage image = WrapBitmap(canvas);
  if (image.isNull()) return;
  // Point sizes are meant at 96 dots per inch, as on the desktop.
  image.setDotsPerMeterX(3780);
  image.setDotsPerMeterY(3780);
  QPainter p(&image);
  p.setFont(c.captionFont.font);
  p.setPen(c.captionFont.color);
  const QFontMetrics metrics = p.fontMetrics();
  const int32_t tw = metrics.horizontalAdvance(c.captionText);
  const int32_t th = metrics.height();
  const int32_t cw = c.cw, ch = c.ch;

  int32_t x, y;
  if (c.captionPosition == 5) {
    x = std::max(c.captionX, 0);
    y = std::max(c.captionY, 0);
    if (x > cw) x = cw - tw;
    if (y > ch) y = ch - th;
  } else {
    x = std::max((cw - tw) / 2, 0);
    const int32_t ph = pictureHeight;
    const int32_t top = (ch - ph) / 2;
    const int32_t margin = th + 10;
    switch (c.captionPosition) {
      case 1:
        y = top + ph + 10;
        break;
      case 2:
        y = top - margin;
        break;
      case 4:
        y = 10;
        break;
      default:
        y = ch - margin;
        break;
    }
    y = std::max(y, 10);
    y = std::min(y, ch - margin);
  }
  p.drawText(x, y + metrics.ascent(), c.captionText);  // glyphs only, no background
}

QPoint PadToPrevious(TPicture& picture, const PrepareParams& c, std::optional<QSize>& previous) {
  const int32_t pw = picture.Width(), ph = picture.Height();
  if (!previous) previous = QSize(pw, ph);
  if (c.backdropMode != 0) return {};
  int32_t rw = c.cw, rh = c.ch;
  if (!c.padToClient) {
    rw = previous->width();
    rh = previous->height();
  }
  previous = QSize(pw, ph);
  if (!(c.padToClient || rw > pw || rh > ph)) return {};
  Bitmap padded(std::max(pw, rw) + 3, std::max(ph, rh) + 3, ToRgb(c.color));
  const int32_t ox = (padded.Width() - pw) / 2 + 1;
  const int32_t oy = (padded.Height() - ph) / 2 + 1;
  DrawImage(padded, ox, oy, picture.TakeGraphic());
  picture.Assign(std::move(padded));
  return {ox, oy};
}

}  // namespace tovrin
