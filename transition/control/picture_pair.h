// Two pictures on one screen: a portrait picture on a landscape control
// shares it with another portrait picture, side by side, and a landscape
// picture on a portrait control with another landscape one, one above the
// other. Each is prepared as it would be on a control the size of its half
// (fitted, on its own blurred backdrop or the author's, captioned within
// its half), with a small gap of the background colour between the two,
// and the pair is one picture for the transition and for pan and zoom.
//
//   first picture decoded ──> other orientation than the control?
//        no ──> fitted alone, as always
//        yes ─> the partners are tried in their order: one of the other
//               orientation too is decoded for its half; one of the
//               control's orientation is passed over (it is shown later
//               on its own); one that cannot be decoded ends the search
//               and the first is shown alone
// Any thread; nothing here touches a widget.
#pragma once

#include <functional>
#include <optional>

#include "transition/control/picture_loading.h"

namespace tovrin {

// The gap between the halves, against the side that is split.
inline constexpr double kPairGapShare = 0.01;
inline constexpr int32_t kPairMinGap = 2;

// Whether a picture of this size has the other orientation than a cw x ch
// control (a square picture or control has none).
bool HasOtherOrientation(QSize picture, int32_t cw, int32_t ch);

// The two halves of a cw x ch control: left and right on a landscape one,
// top and bottom on a portrait one; nullopt for a square control or one
// too small to split.
struct PairHalves {
  Rect first, second;
};
std::optional<PairHalves> SplitForPair(int32_t cw, int32_t ch);

// Decodes `source` and prepares it as PreparePicture does (drawSpot only
// for a picture shown alone at a random spot), or with a partner from
// params.partners. `stop` is asked between the steps: true gives up
// (nullopt). nullopt when nothing was loaded; throws as DecodeAndFit does
// for the first picture (a partner's failure is reported in the result).
std::optional<PreparedPicture> PreparePictureOrPair(const PictureSource& source,
                                                    const PrepareParams& params,
                                                    std::optional<QSize> previous,
                                                    const std::function<QPoint(QSize)>& drawSpot,
                                                    const std::function<bool()>& stop = {});

}  // namespace tovrin
