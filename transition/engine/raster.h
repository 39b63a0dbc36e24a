// Pixel copies between bitmaps: the stretch copy, the mirrored copy of the
// unroll styles, and drawing a picture through a clip region.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "transition/engine/bitmap.h"
#include "transition/engine/region.h"

namespace tovrin {

// Copies the source rectangle `u` of `src` onto the target rectangle `t` of
// `dst`, scaling x and y independently with nearest-pixel sampling: target
// column t.left + i shows source column u.left + floor(i * u.width / t.width),
// likewise for rows. The target may reach outside `dst` (only the visible
// part is drawn). The part of `u` outside `src` is cut off and the target is
// cut in proportion (MulDiv), so no pixel outside the picture is ever read.
// Rectangles with no area draw nothing. `src` may be `dst` itself: the copy
// then reads the pixels as they were before it started. Returns the
// rectangle of `dst` it wrote (every pixel of it), empty when none.
Rect StretchCopy(Bitmap& dst, const Rect& t, const Bitmap& src, const Rect& u);

// As StretchCopy, mirrored: with mirrorH the leftmost target column shows the
// rightmost source column; with mirrorV likewise for rows.
void StretchCopyMirrored(Bitmap& dst, const Rect& t, const Bitmap& src, const Rect& u, bool mirrorH,
                         bool mirrorV);

// The mirrored copy of the unroll styles. The source is first cut to the
// bitmap. The target is given unmirrored; a mirrored axis is written, as on
// the original platform, from the far edge + 1 back to the near edge - 1, and
// of that run the columns (rows) of the given target are filled: the roll
// occupies exactly its own place, showing the strip mirrored.
Rect MirrorCopyRect(Bitmap& canvas, const Rect& t, const Bitmap& bitmap, const Rect& u,
                    bool mirrorH, bool mirrorV);

// A stretch copy of `u` onto `t` kept to be drawn later: a plain one as
// StretchCopy, or a mirrored one as MirrorCopyRect.
struct StretchPiece {
  Rect t, u;
  bool mirrored = false, mirrorH = false, mirrorV = false;  // mirror flags only when mirrored
  // Draws it at once; returns what StretchCopy or MirrorCopyRect returns.
  Rect Draw(Bitmap& dst, const Bitmap& src) const;
};

// Draws the pieces from `src` (never `dst`) in order, a later one over an
// earlier, and `under` unscaled on the rest of `area`: the pixels of drawing
// each piece in turn and then `under` through `area` minus what they wrote,
// in one pass down the rows, which keeps each row's memory together.
void DrawStretchPieces(Bitmap& dst, const Bitmap& src, std::span<const StretchPiece> pieces,
                       const Bitmap& under, const Rect& area);

// Draws `src` unscaled at (0, 0) onto `dst`, only where `clip` holds a pixel.
// With `under`, every other pixel of `dst` takes the pixel of `under`: the
// same as drawing `under` first, in one pass (when `under` has the size of
// `dst` and `src` covers it; otherwise `under` is drawn first).
void CopyThroughRegion(Bitmap& dst, const Bitmap& src, const Region& clip,
                       const Bitmap* under = nullptr);

// A clip kept as the rectangles it is made of: the union of `rects`, and
// when `within` is set only the part of it that the union of `*within` also
// covers. Empty rectangles and parts outside the bitmaps add nothing.
struct RectClip {
  std::vector<Rect> rects;
  std::optional<std::vector<Rect>> within;
};

// Draws `src` unscaled at (0, 0) onto `dst` through the clip: the same pixels
// as CopyThroughRegion with the region of the clip, without building it.
// With `under`, as for CopyThroughRegion.
//
// Ragged stripes of columns (or rows crossed with columns) make regions of
// y-bands with hundreds of spans each, rebuilt at every union; here each
// rectangle only changes a per-column coverage count where its top and
// bottom edges pass, so the cost is that of the pixels drawn plus a little
// per rectangle.
void CopyThroughRects(Bitmap& dst, const Bitmap& src, const RectClip& clip,
                      const Bitmap* under = nullptr);

}  // namespace tovrin
