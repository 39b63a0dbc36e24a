// Loading a picture file into the control and preparing it for display:
//
//   LoadPictureFile   decode by extension, flatten onto Color
//   FitPictureSize    shrink / cut / scale to the control (SizeMode)
//   PlaceOnBackdrop   random spot or backdrop, on a control-sized bitmap
//   DrawCaptionOnPicture, DrawCaption
//   KeepPreviousPicture, PadToPrevious   cover what the last picture covered
//
// Each step replaces Picture only when it changes something, and each
// replacement raises the control's picture-change handling.
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <cmath>

#include "base/random.h"
#include "transition/control/picture_decoders.h"
#include "transition/control/pivrascreen.h"
#include "transition/engine/raster.h"

namespace tovrin {
namespace {

bool IsPlainBitmapExtension(const QString& ext) {
  return ext == ".JPG" || ext == ".JPEG" || ext == ".GIF" || ext == ".BMP";
}

// The size a picture is scaled to so that it fits the control keeping its
// aspect ratio. A side never becomes 0, so a very thin picture stays visible.
QSize FitSize(int32_t pw, int32_t ph, int32_t cw, int32_t ch) {
  const double rw = static_cast<double>(pw) / cw;
  const double rh = static_cast<double>(ph) / ch;
  if (rw > rh) return {cw, std::max(1, static_cast<int>(std::trunc(ph / rw)))};
  return {std::max(1, static_cast<int>(std::trunc(pw / rh))), ch};
}

}  // namespace

void LoadPictureFile(const TCustomPivrascreen* screen, TPicture& picture, const QString& fileName,
                     const std::function<QSize(QSize)>& neededSize) {
  const QString ext = PictureExtension(fileName);
  const bool jpeg = ext == ".JPG" || ext == ".JPEG";
  if (jpeg && !QFileInfo::exists(fileName)) return;
  const QColor color = screen ? screen->Color() : QColor(Qt::white);
  DecodeOptions options;
  options.background = color;
  options.neededSize = neededSize;
  const DecodedPicture decoded = DecodePictureFile(fileName, options);
  picture.Assign(decoded.image, decoded.declaredSize);
  // The flattened picture keeps the declared size of a reduced decode.
  if (!IsPlainBitmapExtension(ext))
    picture.Assign(BitmapToImage(FlattenImage(decoded.image, ToRgb(color))), decoded.declaredSize);
}

QSize TCustomPivrascreen::NeededDecodeSize(QSize full) const {
  // A reduced decode is safe only when the fitting step will shrink the
  // picture anyway and the control keeps its size while loading.
  const int32_t cw = width(), ch = height();
  if (!PrepareOnLoad || (autoSize_ && align_ == alNone) || cw <= 0 || ch <= 0) return full;
  const bool larger = full.width() > cw || full.height() > ch;
  if (!(SizeMode == 2 || (SizeMode == 0 && larger))) return full;
  const QSize fitted = FitSize(full.width(), full.height(), cw, ch);
  return fitted.width() < full.width() ? fitted : full;
}

void TCustomPivrascreen::LoadPicture(const QString& fileName) {
  try {
    LoadPictureFile(this, picture_, fileName,
                    [this](QSize full) { return NeededDecodeSize(full); });
    if (!PrepareOnLoad || !picture_.HasGraphic()) return;
    FitPictureSize();
    pictureRect_ = {0, 0, picture_.Width(), picture_.Height()};
    PlaceOnBackdrop();
    DrawCaptionOnPicture();
    KeepPreviousPicture();
    PadToPrevious();
  } catch (...) {
    // Loading is best effort: the show goes on with what Picture holds.
  }
}

void TCustomPivrascreen::FitPictureSize() {
  if (!picture_.HasGraphic()) return;
  const int32_t cw = width(), ch = height();
  if (cw <= 0 || ch <= 0) return;
  // After a reduced decode the declared size decides the result, so the
  // prepared picture has the size a full decode would give.
  const QSize declared = picture_.DeclaredSize();
  const int32_t pw = declared.width(), ph = declared.height();
  const Rgb fill = ToRgb(color_);

  auto fit = [&] {
    const QSize size = FitSize(pw, ph, cw, ch);
    const Bitmap source = ImageToBitmap(picture_.Graphic());
    Bitmap fitted(size.width(), size.height(), fill);
    StretchCopy(fitted, fitted.Bounds(), source, source.Bounds());
    picture_.Assign(fitted);
  };
  switch (SizeMode) {
    case 0:
      if (pw > cw || ph > ch) fit();
      break;
    case 2:
      fit();
      break;
    case 1: {
      if (pw <= cw && ph <= ch) break;
      const Bitmap source = ImageToBitmap(picture_.Graphic());
      // Per axis: a longer side is cut around its centre, a shorter one is
      // centred.
      auto axis = [](int32_t p, int32_t c, int32_t& target, int32_t& from, int32_t& length) {
        if (p > c) {
          target = 0;
          from = (p - c) / 2;
          length = c;
        } else {
          target = (c - p) / 2;
          from = 0;
          length = p;
        }
      };
      int32_t tx, sx, lx, ty, sy, ly;
      axis(source.Width(), cw, tx, sx, lx);
      axis(source.Height(), ch, ty, sy, ly);
      Bitmap cut(cw, ch, fill);
      for (int32_t y = 0; y < ly; ++y) {
        std::memcpy(cut.Row(ty + y) + 3 * tx, source.Row(sy + y) + 3 * sx,
                    static_cast<size_t>(lx) * 3);
      }
      picture_.Assign(cut);
      break;
    }
    default:
      break;
  }
}

void TCustomPivrascreen::PlaceOnBackdrop() {
  const int32_t cw = width(), ch = height();
  const int32_t pw = picture_.Width(), ph = picture_.Height();
  const bool random = RandomPlacement && (pw < cw || ph < ch);
  const bool backdrop = BackdropMode != 0;
  if ((!random && !backdrop) || cw <= 0 || ch <= 0) return;

  Bitmap placed(cw, ch, ToRgb(color_));
  if (backdrop && Backdrop.HasGraphic()) {
    const Bitmap pattern = ImageToBitmap(Backdrop.Graphic());
    if (BackdropMode == 1) {
      TileGraphic(placed.Bounds(), pattern.Width(), pattern.Height(),
                  [&](int x, int y) { placed.Draw(x, y, pattern); });
    } else if (BackdropMode == 2) {
      StretchCopy(placed, placed.Bounds(), pattern, pattern.Bounds());
    }
  }
  int32_t x, y;
  if (random) {
    x = Random(cw - pw);  // x is drawn first
    y = Random(ch - ph);
  } else {
    x = (cw - pw) / 2;
    y = (ch - ph) / 2;
  }
  placed.Draw(x, y, ImageToBitmap(picture_.Graphic()));
  picture_.Assign(placed);
}

void TCustomPivrascreen::DrawCaptionOnPicture() {
  if (CaptionText.isEmpty() || CaptionPosition == 0) return;
  const int32_t cw = width(), ch = height();
  if (cw <= 0 || ch <= 0) return;
  Bitmap captioned(cw, ch, ToRgb(color_));
  captioned.Draw((cw - picture_.Width()) / 2, (ch - picture_.Height()) / 2,
                 ImageToBitmap(picture_.Graphic()));
  DrawCaption(captioned);
  picture_.Assign(captioned);
}

void TCustomPivrascreen::DrawCaption(Bitmap& canvas) {
  std::lock_guard lock(canvas.CanvasLock());
  QImage image = WrapBitmap(canvas);
  if (image.isNull()) return;
  // Point sizes are meant at 96 dots per inch, as on the desktop.
  image.setDotsPerMeterX(3780);
  image.setDotsPerMeterY(3780);
  QPainter p(&image);
  p.setFont(CaptionFont.font);
  p.setPen(CaptionFont.color);
  const QFontMetrics metrics = p.fontMetrics();
  const int32_t tw = metrics.horizontalAdvance(CaptionText);
  const int32_t th = metrics.height();
  const int32_t cw = width(), ch = height();

  int32_t x, y;
  if (CaptionPosition == 5) {
    x = std::max(CaptionX, 0);
    y = std::max(CaptionY, 0);
    if (x > cw) x = cw - tw;
    if (y > ch) y = ch - th;
  } else {
    x = std::max((cw - tw) / 2, 0);
    const int32_t ph = pictureRect_.Height();
    const int32_t top = (ch - ph) / 2;
    const int32_t margin = th + 10;
    switch (CaptionPosition) {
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
  p.drawText(x, y + metrics.ascent(), CaptionText);  // glyphs only, no background
}

void TCustomPivrascreen::KeepPreviousPicture() {
  if (!previousPicture_) previousPicture_ = ImageToBitmap(picture_.Graphic());
}

void TCustomPivrascreen::PadToPrevious() {
  if (BackdropMode != 0) return;
  const int32_t pw = picture_.Width(), ph = picture_.Height();
  int32_t rw = width(), rh = height();
  if (!PadToClient) {
    rw = previousPicture_ ? previousPicture_->Width() : 0;
    rh = previousPicture_ ? previousPicture_->Height() : 0;
  }
  const bool pad = PadToClient || rw > pw || rh > ph;
  Bitmap current = ImageToBitmap(picture_.Graphic());
  std::optional<Bitmap> padded;
  if (pad) {
    padded.emplace(std::max(pw, rw) + 3, std::max(ph, rh) + 3, ToRgb(color_));
    const int32_t ox = (padded->Width() - pw) / 2 + 1;
    const int32_t oy = (padded->Height() - ph) / 2 + 1;
    padded->Draw(ox, oy, current);
  }
  previousPicture_ = std::move(current);
  if (padded) picture_.Assign(*padded);
}

}  // namespace tovrin
