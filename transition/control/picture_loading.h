// Picture preparation apart from the display control, so that a picture can
// be decoded, fitted and captioned on another thread while the control goes
// on showing the last one.
//
//   DecodeAndFit         decode by extension, flatten, fit (any thread)
//   PlacesAtRandom       whether the placement draws two random numbers
//   FinishPreparation    place, caption, pad to the previous picture
//                        (any thread; takes the drawn spot)
//   PreparePicture       all of it, the spot drawn through a callback
//
// The control's own LoadPicture runs the same steps on its Picture; these
// take a snapshot of its fields (PrepareParams) instead, so nothing here
// touches a widget. The only random draws are the two of the placement,
// which the caller makes (on the thread that owns the generator).
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "transition/control/picture.h"
#include "transition/engine/bitmap.h"
#include "transition/engine/geometry.h"

namespace tovrin {

// The caption's font: Qt's font (face, size, bold, italic, underline,
// strike-out) and its colour. A face the system lacks falls back to a
// default one through fontconfig.
struct TCaptionFont {
  QFont font;
  QColor color = Qt::black;
};

struct PictureSource;

// A picture that may share the screen with the one prepared (see
// picture_pair.h): its source, its caption (text, or read from the picture
// on the worker) and its list index, which the runner marks as shown when
// it is used.
struct PairPartner {
  std::shared_ptr<const PictureSource> source;
  QString captionText;
  std::function<QString()> captionFromPicture;
  int32_t index = -1;
};

// The control's preparation fields and size at one moment.
struct PrepareParams {
  int32_t cw = 0, ch = 0;  // the control's client size
  QColor color = Qt::white;
  uint8_t sizeMode = 0;
  bool padToClient = false;
  QString captionText;
  // Set when the caption comes from the picture file itself: it is read by
  // the thread that prepares the picture, never by the one that picks it
  // (the file may be on a share that is slow or not answering). Replaces
  // captionText.
  std::function<QString()> captionFromPicture;
  TCaptionFont captionFont;
  uint8_t captionPosition = 0;
  int32_t captionX = 0, captionY = 0;
  bool randomPlacement = false;
  uint8_t backdropMode = 0;
  QImage backdrop;  // shared, never changed while a preparation runs
  // False when the control would change its size while loading (AutoSize
  // without alignment) or prepares nothing: then every decode is full size.
  bool reducedDecode = true;
  // Keep the caption-free picture where the caption covers it (pan and
  // zoom moves the picture beneath a still caption).
  bool panZoom = false;
  // Pictures, in the order they are tried, that may share the screen with
  // this one when it has the other orientation than the control; empty:
  // never paired.
  std::vector<PairPartner> partners;
};

// A picture file, or one stored in the protected form (every byte combined
// with `xorMask` by exclusive-or; 0 for a plain file).
struct PictureSource {
  PictureSource() = default;
  PictureSource(QString name, uint8_t mask, std::function<bool(QString&)> resolver = {})
      : fileName(std::move(name)), xorMask(mask), resolve(std::move(resolver)) {}

  QString fileName;
  uint8_t xorMask = 0;
  // When set, run by the worker first: turns fileName (a list entry) into
  // the file to read, which may mean extracting it from the program file;
  // false when the entry names nothing there. The main thread never waits
  // for that disk.
  std::function<bool(QString&)> resolve;
};

// Loads the source into `picture` as LoadPictureFile does, flattened onto
// `color`, on any thread. False when nothing was loaded; throws as
// DecodeAndFit does.
bool LoadPictureSource(QColor color, TPicture& picture, const PictureSource& source);

// A picture ready for StartTransition.
struct PreparedPicture {
  QImage image;
  // The image's pixels as a bitmap (the image wraps them), which the
  // control shows without a copy; null for an image made otherwise.
  std::shared_ptr<const Bitmap> bitmap;
  Rect pictureRect;  // the fitted picture, before placing and padding
  // Where the fitted picture lies in `image` after placing, captioning and
  // padding (clipped to it): the part pan and zoom moves.
  Rect placedRect;
  // The fitted picture (placedRect's pixels) as it was before the caption
  // was drawn, kept only for pan and zoom when the caption covers part of
  // it; null otherwise.
  QImage captionFree;
  std::optional<QSize> previous;  // the previous-picture size after this one
  int32_t cw = 0, ch = 0;         // the control size it was prepared for
  // The list index of the partner shown beside the picture, and of one that
  // could not be decoded (the picture is then shown alone); -1: none.
  int32_t partnerIndex = -1;
  int32_t refusedPartner = -1;
};

// The smallest decode size that gives the same fitted picture as a full
// decode (see DecodeOptions::neededSize).
QSize NeededDecodeSize(QSize full, const PrepareParams& params);
// The part of a picture of that full size that the fitting step keeps (a
// screen's worth in Original Size; all of it otherwise), for
// DecodeOptions::region.
QRect VisibleDecodeRegion(QSize full, const PrepareParams& params);

// Loads the source into `picture` (decoded by extension, flattened onto the
// colour except JPEG, GIF and BMP) and fits it. False when nothing was
// loaded (a ".JPG" file that does not exist). Throws PictureError for a
// file that cannot be decoded, std::bad_alloc when memory runs out.
// `content` (optional) receives where the picture's own pixels lie in the
// fitted picture (see FitPictureSize).
bool DecodeAndFit(TPicture& picture, const PictureSource& source, const PrepareParams& params,
                  Rect* content = nullptr);

// DecodeAndFit's first step alone: the picture decoded, reduced no further
// than fitting it to the control needs, and not fitted yet.
bool DecodeForFitting(TPicture& picture, const PictureSource& source, const PrepareParams& params);

// Whether placing a picture of this size draws its spot at random; the spot
// is then (Random(cw - w), Random(ch - h)), x first.
bool PlacesAtRandom(QSize picture, const PrepareParams& params);

// Places (at `spot` when PlacesAtRandom), captions and pads the fitted
// picture against `previous` (the last prepared picture's unpadded size).
// `content`: where the picture's own pixels lie in `fitted`, when not all
// of it (what pan and zoom moves); null: the whole of it.
PreparedPicture FinishPreparation(TPicture& fitted, const PrepareParams& params, QPoint spot,
                                  std::optional<QSize> previous, const Rect* content = nullptr);

// The last step: the finished picture into `out` as a bitmap the control
// shows without a copy, with the size it was prepared for.
void HandOver(TPicture& picture, const PrepareParams& params, std::optional<QSize> previous,
              PreparedPicture& out);

// Every step on the calling thread; `drawSpot` is called only when the
// placement is random. nullopt when nothing was loaded; throws as
// DecodeAndFit does.
std::optional<PreparedPicture> PreparePicture(const PictureSource& source,
                                              const PrepareParams& params,
                                              std::optional<QSize> previous,
                                              const std::function<QPoint(QSize)>& drawSpot);

// The single steps, for the control's own LoadPicture.
// `content` (optional) receives where the picture's own pixels lie in the
// result: all of it, except when a cut centres a side shorter than the
// control between bars of the colour.
void FitPictureSize(TPicture& picture, const PrepareParams& params, Rect* content = nullptr);
// These three return where they drew the picture they were given in the
// picture they leave (0, 0 when they leave it as it was).
QPoint PlaceOnBackdrop(TPicture& picture, const PrepareParams& params, QPoint spot);
QPoint DrawCaptionOnPicture(TPicture& picture, const PrepareParams& params, int32_t pictureHeight);
void DrawCaption(Bitmap& canvas, const PrepareParams& params, int32_t pictureHeight);
// Keeps the first previous size, then pads (unless a backdrop is used) and
// makes the unpadded picture the previous one.
QPoint PadToPrevious(TPicture& picture, const PrepareParams& params,
                     std::optional<QSize>& previous);

}  // namespace tovrin
