// Styles 47..99: shapes and patterns.
//
//   47..51  appear and contract: a corner (or the middle) of the new picture
//           magnified over the frame, shrinking to 1:1           (stretch)
//   52, 53  a box growing from the centre                          (stretch)
//   54..57  four pieces closing in on the middle; pieces 1..3 are drawn
//           here, piece 4 is left for the final copy               (stretch)
//   58, 59, 69, 70, 80..85
//           curved edges: one rounded rectangle whose corners are so large
//           that its moving side is half an ellipse                (region)
//   60..64, 71..75, 86..99
//           bars: 5-pixel bands in two passes (BuildBarRegion)     (region)
//   65..68, 76..79
//           uneven shreds: jittered stripes (BuildShredRegion)     (region)
//
// The bar and shred regions are unions of stripes; in a frame
// (coverAllowed) they are drawn straight through their rectangles, which
// costs little more than the pixels, where a region of ragged columns is
// hundreds of bands of hundreds of spans.
#include "transition/engine/pattern_regions.h"
#include "transition/engine/style_steps.h"

namespace tovrin {
namespace {

// The reach a bar or shred style passes: 0, the frame's reach, or twice it
// (two passes of the bars).
enum Reach : uint8_t { kNone, kOnce, kTwice };

struct PatternRow {
  uint8_t style;
  Reach xe, ye;
  bool snap;  // bars: pass the snap distance S, else 0
  uint8_t hmode, vmode;
};

constexpr PatternRow kBars[] = {
    {60, kTwice, kNone, true, 1, 0},  {61, kTwice, kNone, true, 2, 0},
    {62, kTwice, kNone, true, 4, 0},  {63, kTwice, kNone, true, 5, 0},
    {64, kOnce, kNone, false, 3, 0},  {71, kNone, kTwice, true, 0, 1},
    {72, kNone, kTwice, true, 0, 2},  {73, kNone, kTwice, true, 0, 4},
    {74, kNone, kTwice, true, 0, 5},  {75, kNone, kOnce, false, 0, 3},
    {86, kTwice, kTwice, true, 1, 1}, {87, kTwice, kTwice, true, 1, 2},
    {88, kTwice, kTwice, true, 2, 1}, {89, kTwice, kTwice, true, 2, 2},
    {90, kTwice, kTwice, true, 4, 4}, {91, kTwice, kTwice, true, 4, 5},
    {92, kTwice, kTwice, true, 5, 4}, {93, kTwice, kTwice, true, 5, 5},
    {94, kOnce, kOnce, true, 1, 3},   {95, kOnce, kOnce, true, 2, 3},
    {96, kOnce, kOnce, true, 3, 1},   {97, kOnce, kOnce, true, 3, 2},
    {98, kOnce, kOnce, false, 3, 3},
};

constexpr PatternRow kShreds[] = {
    {65, kOnce, kNone, false, 1, 0}, {66, kOnce, kNone, false, 2, 0},
    {67, kOnce, kNone, false, 3, 0}, {68, kOnce, kNone, false, 4, 0},
    {76, kNone, kOnce, false, 0, 1}, {77, kNone, kOnce, false, 0, 2},
    {78, kNone, kOnce, false, 0, 3}, {79, kNone, kOnce, false, 0, 4},
};

const PatternRow* Find(const PatternRow* first, const PatternRow* last, int style) {
  for (; first != last; ++first)
    if (first->style == style) return first;
  return nullptr;
}

int32_t Scaled(Reach r, int32_t v) {
  return r == kNone ? 0 : r == kOnce ? v : 2 * v;
}

// Styles 47..53: one stretch copy.
void SinglePiece(StyleFrame& f) {
  const int32_t W = f.g.w, H = f.g.h, X = f.g.x, Y = f.g.y;
  Rect& T = f.target;
  Rect& U = f.source;
  switch (f.style) {
    case 47:
      T = {0, 0, 2 * W - X, 2 * H - Y};
      U = {0, 0, X, Y};
      break;
    case 48:
      T = {0, Y - H, 2 * W - X, H};
      U = {0, H - Y, X, H};
      break;
    case 49:
      T = {X - W, Y - H, W, H};
      U = {W - X, H - Y, W, H};
      break;
    case 50:
      T = {X - W, 0, W, 2 * H - Y};
      U = {W - X, 0, W, Y};
      break;
    case 51:
      T = {X - W, Y - H, 2 * W - X, 2 * H - Y};
      U = {(W - X) / 2, (H - Y) / 2, (X + W) / 2, (Y + H) / 2};
      break;
    case 52:
      T = {(W - X) / 2, (H - Y) / 2, (X + W) / 2, (H + Y) / 2};
      U = {0, 0, W, H};
      break;
    case 53:
      T = U = {(W - X) / 2, (H - Y) / 2, (X + W) / 2, (H + Y) / 2};
      break;
  }
}

// Styles 54..57: pieces 1..3 drawn and reported now, piece 4 left in T, U.
void FourPieces(StyleFrame& f) {
  const int32_t W = f.g.w, H = f.g.h, X = f.g.x, Y = f.g.y;
  Rect t[4], u[4];
  switch (f.style) {
    case 54:  // a frame closing in from all four edges
      t[0] = {0, 0, W, Y / 2};
      t[1] = {0, H - Y / 2, W, H};
      t[2] = {0, 0, X / 2, H};
      t[3] = {W - X / 2, 0, W, H};
      for (int i = 0; i < 4; ++i) u[i] = t[i];
      break;
    case 55:  // the four corners uncovered
      t[0] = {0, 0, X / 2 + 1, Y / 2 + 1};
      t[1] = {0, H - Y / 2 - 1, X / 2 + 1, H};
      t[2] = {W - X / 2 - 1, H - Y / 2 - 1, W, H};
      t[3] = {W - X / 2 - 1, 0, W, Y / 2 + 1};
      for (int i = 0; i < 4; ++i) u[i] = t[i];
      break;
    case 56:  // each quarter squeezed into a growing box in its corner
      t[0] = {0, 0, X / 2 + 1, Y / 2 + 1};
      u[0] = {0, 0, W / 2 + 1, H / 2 + 1};
      t[1] = {0, H - Y / 2, X / 2 + 1, H};
      u[1] = {0, H / 2 + 1, W / 2 + 1, H};
      t[2] = {W - X / 2, H - Y / 2, W, H};
      u[2] = {W / 2 + 1, H / 2 + 1, W, H};
      t[3] = {W - X / 2, 0, W, Y / 2 + 1};
      u[3] = {W / 2 + 1, 0, W, H / 2 + 1};
      break;
    case 57:  // the quarters slide in like a pinwheel
      t[0] = {(X - W) / 2, 0, X / 2 + 1, H / 2 + 1};
      u[0] = {0, 0, W / 2 + 1, H / 2 + 1};
      t[1] = {W / 2 - 1, (Y - H) / 2, W, Y / 2 + 1};
      u[1] = {W / 2 - 1, 0, W, H / 2 + 1};
      t[2] = {W - X / 2, H / 2 - 1, W + (W - X) / 2, H};
      u[2] = {W / 2 + 1, H / 2 - 1, W, H};
      t[3] = {0, H - Y / 2, W / 2 + 1, H + (H - Y) / 2};
      u[3] = {0, H / 2 + 1, W / 2 + 1, H};
      break;
  }
  for (int i = 0; i < 3; ++i) f.DrawPiece(t[i], u[i]);
  f.target = t[3];
  f.source = u[3];
}

// The curved and circular styles. The corner sizes exceed the rectangle's
// short side in 58, 59, 69 and 70, so the moving side bulges as half an
// ellipse; the 5-pixel overhang keeps the straight sides off the picture.
Region CurvedRegion(const StyleFrame& f) {
  const int32_t W = f.g.w, H = f.g.h, X = f.g.x, Y = f.g.y;
  switch (f.style) {
    case 58:
      return Region::RoundRect(-2 * W, -5, 2 * X, H + 5, 2 * W, 2 * W);
    case 59:
      return Region::RoundRect(W - 2 * X, -5, 3 * W, H + 5, 2 * W, 2 * W);
    case 69:
      return Region::RoundRect(-5, -2 * H, W + 5, 2 * Y, 2 * H, 2 * H);
    case 70:
      return Region::RoundRect(-5, H - 2 * Y, W + 5, 3 * H, 2 * H, 2 * H);
    case 80:
      return Region::RoundRect(-2 * W, -2 * H, 2 * X, 2 * Y, 2 * W, 2 * H);
    case 81:
      return Region::RoundRect(W - 2 * X, -2 * H, 3 * W, 2 * Y, 2 * W, 2 * H);
    case 82:
      return Region::RoundRect(-2 * W, H - 2 * Y, 2 * X, 3 * H, 2 * W, 2 * H);
    case 83:
      // Corners 2H wide, not 2W: on a landscape picture the edge is flatter
      // than in the other three corner styles.
      return Region::RoundRect(W - 2 * X, H - 2 * Y, 3 * W, 3 * H, 2 * H, 2 * H);
    case 84:
      return Region::RoundRect(W / 2 - X, H / 2 - Y, W / 2 + X, H / 2 + Y, (9 * X) / 5,
                               (9 * Y) / 5);
    default:  // 85: the same kind of shape shrinking, the new picture outside it
      return Region(Rect{0, 0, W, H})
          .Xor(Region::RoundRect(X - W / 2, Y - H / 2, (3 * W) / 2 - X, (3 * H) / 2 - Y,
                                 (9 * (W - X)) / 5, (9 * (H - Y)) / 5));
  }
}

}  // namespace

void ShapeStyleStep(StyleFrame& f) {
  const FrameGeometry& g = f.g;
  if (f.style <= 53) {
    SinglePiece(f);
  } else if (f.style <= 57) {
    FourPieces(f);
  } else if (f.style == 99) {
    // Where the bars from the top left cross those from the bottom right.
    // Both calls pass non-zero modes and so always build a region.
    if (f.coverAllowed) {
      auto a = BarStripes(2 * g.x, 2 * g.y, g.w, g.h, g.s, 2, 2);
      auto b = BarStripes(2 * g.x, 2 * g.y, g.w, g.h, g.s, 1, 1);
      if (a && b) f.cover = RectClip{std::move(*a), std::move(b)};
    } else {
      const auto a = BuildBarRegion(2 * g.x, 2 * g.y, g.w, g.h, g.s, 2, 2);
      const auto b = BuildBarRegion(2 * g.x, 2 * g.y, g.w, g.h, g.s, 1, 1);
      if (a && b) f.clip = a->Intersect(*b);
    }
  } else if (const PatternRow* r = Find(std::begin(kBars), std::end(kBars), f.style)) {
    const int32_t xe = Scaled(r->xe, g.x), ye = Scaled(r->ye, g.y), s = r->snap ? g.s : 0;
    if (f.coverAllowed) {
      if (auto rects = BarStripes(xe, ye, g.w, g.h, s, r->hmode, r->vmode))
        f.cover = RectClip{std::move(*rects), std::nullopt};
    } else {
      f.clip = BuildBarRegion(xe, ye, g.w, g.h, s, r->hmode, r->vmode);
    }
  } else if (const PatternRow* r = Find(std::begin(kShreds), std::end(kShreds), f.style)) {
    const int32_t xe = Scaled(r->xe, g.x), ye = Scaled(r->ye, g.y);
    if (f.coverAllowed) {
      if (auto rects = ShredStripes(xe, ye, g.w, g.h, r->hmode, r->vmode))
        f.cover = RectClip{std::move(*rects), std::nullopt};
    } else {
      f.clip = BuildShredRegion(xe, ye, g.w, g.h, r->hmode, r->vmode);
    }
  } else {
    f.clip = CurvedRegion(f);
  }
}

}  // namespace tovrin
