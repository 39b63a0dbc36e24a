#include "transition/control/picture_pair.h"

#include <algorithm>
#include <cmath>

#include "transition/control/pan_zoom_show.h"
#include "transition/control/picture_backdrop.h"

namespace tovrin {
namespace {

bool Stopped(const std::function<bool()>& stop) {
  return stop && stop();
}

// One half, prepared as a picture alone on a control of the half's size:
// fitted, then on its backdrop (the author's, or its own blurred one) or
// centred on the colour, so that it fills the half exactly. Returns the
// fitted picture's height, which places a caption below or above it.
int32_t PrepareHalf(TPicture& picture, const PrepareParams& half) {
  FitPictureSize(picture, half);
  const int32_t fittedHeight = picture.Height();
  PlaceOnBackdrop(picture, half, QPoint());
  if (picture.Width() == half.cw && picture.Height() == half.ch) return fittedHeight;
  Bitmap filled(half.cw, half.ch, ToRgb(half.color));
  const int32_t w = picture.Width(), h = picture.Height();
  DrawImage(filled, (half.cw - w) / 2, (half.ch - h) / 2, picture.TakeGraphic());
  picture.Assign(std::move(filled));
  return fittedHeight;
}

PrepareParams HalfParams(const PrepareParams& params, const Rect& half) {
  PrepareParams out = params;
  out.cw = half.Width();
  out.ch = half.Height();
  // The pair fills the control; where each picture lies in its half is
  // decided as for a picture that fills its screen.
  out.randomPlacement = false;
  out.partners.clear();
  out.captionFromPicture = nullptr;
  return out;
}

// The caption of one half, drawn at the caption position within it.
void CaptionHalf(Bitmap& canvas, const Rect& half, PrepareParams params, int32_t pictureHeight) {
  if (params.captionText.isEmpty() || params.captionPosition == 0) return;
  Bitmap part(half.Width(), half.Height());
  for (int32_t y = 0; y < half.Height(); ++y) {
    std::copy_n(canvas.Row(half.top + y) + 3 * half.left, 3 * half.Width(), part.Row(y));
  }
  DrawCaption(part, params, pictureHeight);
  canvas.Draw(half.left, half.top, part);
}

PreparedPicture ComposePair(TPicture& first, QString firstCaption, TPicture& second,
                            QString secondCaption, const PrepareParams& params,
                            const PairHalves& halves, std::optional<QSize> previous) {
  const PrepareParams firstHalf = HalfParams(params, halves.first);
  const PrepareParams secondHalf = HalfParams(params, halves.second);
  const int32_t firstHeight = PrepareHalf(first, firstHalf);
  const int32_t secondHeight = PrepareHalf(second, secondHalf);

  Bitmap canvas(params.cw, params.ch, ToRgb(params.color));
  DrawImage(canvas, halves.first.left, halves.first.top, first.TakeGraphic());
  DrawImage(canvas, halves.second.left, halves.second.top, second.TakeGraphic());

  const bool captioned =
      params.captionPosition != 0 && (!firstCaption.isEmpty() || !secondCaption.isEmpty());
  // The caption stays still while pan and zoom moves the pair beneath it.
  const QImage beforeCaption = params.panZoom && captioned ? BitmapToImage(canvas) : QImage();
  if (captioned) {
    PrepareParams text = firstHalf;
    text.captionText = std::move(firstCaption);
    CaptionHalf(canvas, halves.first, text, firstHeight);
    text = secondHalf;
    text.captionText = std::move(secondCaption);
    CaptionHalf(canvas, halves.second, text, secondHeight);
  }

  TPicture pair;
  pair.Assign(std::move(canvas));
  PreparedPicture out;
  out.pictureRect = {0, 0, params.cw, params.ch};
  const QPoint after = PadToPrevious(pair, params, previous);
  out.placedRect = PlacedPictureRect(out.pictureRect, after, pair.Graphic());
  out.captionFree = CaptionFreePicture(beforeCaption.isNull() ? pair.Graphic() : beforeCaption,
                                       after, pair.Graphic(), out.placedRect);
  HandOver(pair, params, previous, out);
  return out;
}

QString CaptionOf(const QString& text, const std::function<QString()>& fromPicture) {
  return fromPicture ? fromPicture() : text;
}

// The first partner of the other orientation, decoded for its half and
// composed with `first` (decoded, not fitted yet); nullopt when none is
// found, `refused` then naming a partner that could not be decoded, which
// ends the search.
std::optional<PreparedPicture> PairWithPartner(TPicture& first, const PrepareParams& params,
                                               const PairHalves& halves,
                                               std::optional<QSize> previous,
                                               const std::function<bool()>& stop,
                                               int32_t& refused) {
  const PrepareParams half = HalfParams(params, halves.first);
  for (const PairPartner& partner : params.partners) {
    if (!partner.source || Stopped(stop)) return std::nullopt;
    TPicture second;
    try {
      if (!DecodeForFitting(second, *partner.source, half)) {
        refused = partner.index;
        return std::nullopt;
      }
    } catch (...) {
      refused = partner.index;
      return std::nullopt;
    }
    if (!HasOtherOrientation(second.DeclaredSize(), params.cw, params.ch)) continue;
    if (Stopped(stop)) return std::nullopt;
    PreparedPicture pair = ComposePair(
        first, CaptionOf(params.captionText, params.captionFromPicture), second,
        CaptionOf(partner.captionText, partner.captionFromPicture), params, halves, previous);
    pair.partnerIndex = partner.index;
    return pair;
  }
  return std::nullopt;
}

}  // namespace

bool HasOtherOrientation(QSize picture, int32_t cw, int32_t ch) {
  if (picture.width() <= 0 || picture.height() <= 0 || cw <= 0 || ch <= 0) return false;
  if (cw > ch) return picture.height() > picture.width();
  if (ch > cw) return picture.width() > picture.height();
  return false;
}

std::optional<PairHalves> SplitForPair(int32_t cw, int32_t ch) {
  if (cw == ch || cw <= 0 || ch <= 0) return std::nullopt;
  const bool sideBySide = cw > ch;
  const int32_t side = sideBySide ? cw : ch;
  const int32_t gap =
      std::max(kPairMinGap, static_cast<int32_t>(std::lround(side * kPairGapShare)));
  const int32_t half = (side - gap) / 2;
  if (half < 1) return std::nullopt;
  // The gap takes the odd pixel, so that both halves have one size.
  if (sideBySide) return PairHalves{{0, 0, half, ch}, {cw - half, 0, cw, ch}};
  return PairHalves{{0, 0, cw, half}, {0, ch - half, cw, ch}};
}

std::optional<PreparedPicture> PreparePictureOrPair(const PictureSource& source,
                                                    const PrepareParams& params,
                                                    std::optional<QSize> previous,
                                                    const std::function<QPoint(QSize)>& drawSpot,
                                                    const std::function<bool()>& stop) {
  TPicture picture;
  Rect content;
  const std::optional<PairHalves> halves =
      params.partners.empty() ? std::nullopt : SplitForPair(params.cw, params.ch);
  int32_t refused = -1;
  if (!halves) {
    if (!DecodeAndFit(picture, source, params, &content)) return std::nullopt;
  } else {
    if (!DecodeForFitting(picture, source, params) || Stopped(stop)) return std::nullopt;
    if (HasOtherOrientation(picture.DeclaredSize(), params.cw, params.ch)) {
      if (std::optional<PreparedPicture> pair =
              PairWithPartner(picture, params, *halves, previous, stop, refused)) {
        return pair;
      }
    }
    if (Stopped(stop)) return std::nullopt;
    FitPictureSize(picture, params, &content);
  }
  if (Stopped(stop)) return std::nullopt;
  const QSize size(picture.Width(), picture.Height());
  const QPoint spot = PlacesAtRandom(size, params) && drawSpot ? drawSpot(size) : QPoint();
  if (Stopped(stop)) return std::nullopt;
  PreparedPicture alone = FinishPreparation(picture, params, spot, previous, &content);
  alone.refusedPartner = refused;
  return alone;
}

}  // namespace tovrin
