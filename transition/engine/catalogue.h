// The effect catalogue: the 150 numbered transition styles, their names,
// their families and the procedure that draws each one.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "transition/engine/bitmap.h"
#include "transition/engine/geometry.h"
#include "transition/engine/raster.h"
#include "transition/engine/region.h"

namespace tovrin {

// 0 is the custom style (no effect of its own); 1..150 are catalogue entries.
using TShowStyle = uint8_t;
inline constexpr int kStyleCount = 150;

enum class StyleFamily : uint8_t {
  kCustom,           // 0
  kStretchCopy,      // 1..57
  kClipRegion,       // 58..117, 123..127
  kDirectPixels,     // 118..122
  kEffectProcedure,  // 128..150
};

// What the step of a computed style (1..127) sees and sets for one frame.
// A stretch-copy style sets `target` and `source` (T and U) for the final
// copy and draws its earlier pieces itself with DrawPiece. A clip-region
// style sets `clip` (leaving it empty means no region), or, when
// `coverAllowed` and its region is a union of rectangles, `cover` instead:
// the same pixels, drawn without building the region. A direct-pixel style
// writes `frame`.
struct StyleFrame {
  TShowStyle style;
  Bitmap& frame;          // holds the previous picture when the step starts
  const Bitmap& picture;  // the new picture
  FrameGeometry g;
  int32_t step;
  Rect target;
  Rect source;
  std::optional<Region> clip;
  const std::function<void(const Rect&)>* invalidate;
  // When set, the pieces are kept here instead of drawn at once: the
  // renderer draws them, the final copy and the previous picture where no
  // piece landed in one pass down the rows.
  std::vector<StretchPiece>* pieces = nullptr;
  bool coverAllowed = false;
  std::optional<RectClip> cover = std::nullopt;
  // When set, the frame was not filled with the previous picture: a style
  // that writes every pixel reads that picture from here.
  const Bitmap* previous = nullptr;

  // Stretch-copies u of the picture onto t of the frame (or keeps the copy
  // in `pieces`) and reports t as changed at once: an earlier piece of a
  // multi-piece style.
  void DrawPiece(const Rect& t, const Rect& u);
  // The same for the mirrored pieces of the unroll styles.
  void DrawMirroredPiece(const Rect& t, const Rect& u, bool mirrorH, bool mirrorV);

 private:
  void Keep(const StretchPiece& piece);
};

using StyleStepFn = void (*)(StyleFrame&);

// An effect procedure (styles 128..150): frame bitmap (written), new picture
// (read), frame rectangle (0, 0, W, H), Step 1..100 and progress 1..99.
using TEffectProc = void (*)(Bitmap& frame, const Bitmap& picture, const Rect& r, uint16_t step,
                             uint8_t progress);

// The same, reading the previous picture from a bitmap of its own (the
// frame's size) and writing every pixel of a frame not filled first.
using TEffectFromProc = void (*)(Bitmap& frame, const Bitmap& previous, const Bitmap& picture,
                                 const Rect& r, uint16_t step, uint8_t progress);

struct TEffect {
  TShowStyle number;
  std::string_view name;
  StyleFamily family;
  StyleStepFn step;                      // styles 1..127; null while the style is not built
  TEffectProc effect;                    // styles 128..150; null while the style is not built
  TEffectFromProc effectFrom = nullptr;  // where the procedure has that form too
  // A computed style that writes every pixel and can read the previous
  // picture from StyleFrame::previous instead of a frame filled with it.
  bool readsPrevious = false;
};

// Entry k - 1 is style k.
extern const std::array<TEffect, kStyleCount> EffectCatalogue;

// The entry of style 1..150. REQUIRES: 1 <= style <= 150.
const TEffect& CatalogueEntry(int style);

StyleFamily FamilyOf(int style);

// Style 0 and every style whose drawing exists.
bool StyleAvailable(int style);

}  // namespace tovrin
