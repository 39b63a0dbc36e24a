/*
 * Holds the fixed table that ties each style number to its shown name, its family and the
 * functions that draw it, and answers lookups on it. Styles 1..127 are drawn by one of four step
 * functions, each shared by several rows and given a StyleFrame; styles 128..150 have an effect
 * procedure each. Two compile-time checks hold the table to its numbering and ranges, so a lookup
 * can index it straight from the number. StyleFrame sends each extra piece of a step, plain or
 * mirrored, down one path that draws or queues it and then reports the changed rectangle.
 */
#include "transition/engine/catalogue.h"

#include "transition/engine/raster.h"
#include "transition/engine/style_steps.h"

namespace tovrin {
namespace {

using F = StyleFamily;

// One row per style: number, name (as users see it, spelling included),
// family, and its drawing. A style whose drawing is not built holds nulls and
// is reported unavailable.
constexpr std::array<TEffect, kStyleCount> kTable = {{
    {1, "Expand from right", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {2, "Expand from left", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {3, "Slide in from right", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {4, "Slide in from left", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {5, "Reveal from left", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {6, "Reveal from right", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {7, "Expand in from right", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {8, "Expand in from left", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {9, "Expand in to middle", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {10, "Expand out from middle", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {11, "Reveal out from middle", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {12, "Reveal in from sides", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {13, "Expand in from sides", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {14, "Unroll from left", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {15, "Unroll from right", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {16, "Build up from right", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {17, "Build up from left", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {18, "Expand from bottom", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {19, "Expand from top", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {20, "Slide in from bottom", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {21, "Slide in from top", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {22, "Reveal from top", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {23, "Reveal from bottom", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {24, "Expand in from bottom", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {25, "Expand in from top", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {26, "Expand in to middle (horiz)", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {27, "Expand out from middle (horiz)", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {28, "Reveal from middle (horiz)", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {29, "Slide in from top / bottom", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {30, "Expand in from top / bottom", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {31, "Unroll from top", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {32, "Unroll from bottom", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {33, "Expand from bottom", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {34, "Expand in from top", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {35, "Expand from bottom right", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {36, "Expand from top right", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {37, "Expand from top left", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {38, "Expand from bottom left", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {39, "Slide in from bottom right", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {40, "Slide in from top right", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {41, "Slide in from top left", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {42, "Slide in from bottom left", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {43, "Reveal from top left", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {44, "Reveal from bottom left", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {45, "Reveal from bottom right", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {46, "Reveal from top right", StyleFamily::kStretchCopy, EdgeStyleStep, nullptr},
    {47, "Appear and Contract to top left", StyleFamily::kStretchCopy, ShapeStyleStep, nullptr},
    {48, "Appear and Contract to bottom left", StyleFamily::kStretchCopy, ShapeStyleStep, nullptr},
    {49, "Appear and Contract to bottom right", StyleFamily::kStretchCopy, ShapeStyleStep, nullptr},
    {50, "Appear and Contract to top right", StyleFamily::kStretchCopy, ShapeStyleStep, nullptr},
    {51, "Appear and Contract to middle", StyleFamily::kStretchCopy, ShapeStyleStep, nullptr},
    {52, "Expand out from centre", StyleFamily::kStretchCopy, ShapeStyleStep, nullptr},
    {53, "Reveal out from centre", StyleFamily::kStretchCopy, ShapeStyleStep, nullptr},
    {54, "Reveal in to centre", StyleFamily::kStretchCopy, ShapeStyleStep, nullptr},
    {55, "Quarters Reveal in to middle", StyleFamily::kStretchCopy, ShapeStyleStep, nullptr},
    {56, "Quarters Expand to middle", StyleFamily::kStretchCopy, ShapeStyleStep, nullptr},
    {57, "Quarters Slide in to middle", StyleFamily::kStretchCopy, ShapeStyleStep, nullptr},
    {58, "Curved Reveal from left", StyleFamily::kClipRegion, ShapeStyleStep, nullptr},
    {59, "Curved Reveal from right", StyleFamily::kClipRegion, ShapeStyleStep, nullptr},
    {60, "Bars in from right", StyleFamily::kClipRegion, ShapeStyleStep, nullptr},
    {61, "Bars in from left", StyleFamily::kClipRegion, ShapeStyleStep, nullptr},
    {62, "Bars left then right", StyleFamily::kClipRegion, ShapeStyleStep, nullptr},
    {63, "Bars right then left", StyleFamily::kClipRegion, ShapeStyleStep, nullptr},
    {64, "Bars from both sides", StyleFamily::kClipRegion, ShapeStyleStep, nullptr},
    {65, "Uneven shred from right", StyleFamily::kClipRegion, ShapeStyleStep, nullptr},
    {66, "Uneven shred from left", StyleFamily::kClipRegion, ShapeStyleStep, nullptr},
    {67, "Uneven shred out from middle (horiz)", StyleFamily::kClipRegion, ShapeStyleStep, nullptr},
    {68, "Uneven shred in to middle (horiz)", StyleFamily::kClipRegion, ShapeStyleStep, nullptr},
    {69, "Curved Reveal from top", StyleFamily::kClipRegion, ShapeStyleStep, nullptr},
    {70, "Curved Reveal from bottom", StyleFamily::kClipRegion, ShapeStyleStep, nullptr},
    {71, "Bars from bottom", StyleFamily::kClipRegion, ShapeStyleStep, nullptr},
    {72, "Bars from top", StyleFamily::kClipRegion, ShapeStyleStep, nullptr},
    {73, "Bars top then bottom", StyleFamily::kClipRegion, ShapeStyleStep, nullptr},
    {74, "Bars bottom then top", StyleFamily::kClipRegion, ShapeStyleStep, nullptr},
    {75, "Bars from top and bottom", StyleFamily::kClipRegion, ShapeStyleStep, nullptr},
    {76, "Unven shred from bottom", StyleFamily::kClipRegion, ShapeStyleStep, nullptr},
    {77, "Uneven shred from top", StyleFamily::kClipRegion, ShapeStyleStep, nullptr},
    {78, "Uneven shred from horizon", StyleFamily::kClipRegion, ShapeStyleStep, nullptr},
    {79, "Uneven shred in to horizon", StyleFamily::kClipRegion, ShapeStyleStep, nullptr},
    {80, "Curved reveal from top left", StyleFamily::kClipRegion, ShapeStyleStep, nullptr},
    {81, "Curved reveal from top right", StyleFamily::kClipRegion, ShapeStyleStep, nullptr},
    {82, "Curved reveal from bottom left", StyleFamily::kClipRegion, ShapeStyleStep, nullptr},
    {83, "Curved reveal from bottom right", StyleFamily::kClipRegion, ShapeStyleStep, nullptr},
    {84, "Circular reveal from centre", StyleFamily::kClipRegion, ShapeStyleStep, nullptr},
    {85, "Circular reveal to centre", StyleFamily::kClipRegion, ShapeStyleStep, nullptr},
    {86, "Criss Cross reveal from bottom right", StyleFamily::kClipRegion, ShapeStyleStep, nullptr},
    {87, "Criss Cross reveal from top right", StyleFamily::kClipRegion, ShapeStyleStep, nullptr},
    {88, "Criss Cross reveal from bottom left", StyleFamily::kClipRegion, ShapeStyleStep, nullptr},
    {89, "Criss Cross reveal from top left", StyleFamily::kClipRegion, ShapeStyleStep, nullptr},
    {90, "Criss Cross reveal bounce from top left", StyleFamily::kClipRegion, ShapeStyleStep,
     nullptr},
    {91, "Criss Cross reveal bounce from bottom left", StyleFamily::kClipRegion, ShapeStyleStep,
     nullptr},
    {92, "Criss Cross reveal bounce from top right", StyleFamily::kClipRegion, ShapeStyleStep,
     nullptr},
    {93, "Criss Cross reveal bounce from bottom right", StyleFamily::kClipRegion, ShapeStyleStep,
     nullptr},
    {94, "Criss Cross reveal from right top and bottom", StyleFamily::kClipRegion, ShapeStyleStep,
     nullptr},
    {95, "Criss Cross reveal from left top and bottom", StyleFamily::kClipRegion, ShapeStyleStep,
     nullptr},
    {96, "Criss Cross reveal from left right and bottom", StyleFamily::kClipRegion, ShapeStyleStep,
     nullptr},
    {97, "Criss Cross reveal from left right and top", StyleFamily::kClipRegion, ShapeStyleStep,
     nullptr},
    {98, "Criss Cross reveal from top left right and bottom", StyleFamily::kClipRegion,
     ShapeStyleStep, nullptr},
    {99, "Criss Cross reveal from bottom left top right", StyleFamily::kClipRegion, ShapeStyleStep,
     nullptr},
    {100, "Uneven shred from bottom and right", StyleFamily::kClipRegion, ShredStyleStep, nullptr},
    {101, "Uneven shred from top and right", StyleFamily::kClipRegion, ShredStyleStep, nullptr},
    {102, "Uneven shred from bottom and left", StyleFamily::kClipRegion, ShredStyleStep, nullptr},
    {103, "Uneven shred from top and left", StyleFamily::kClipRegion, ShredStyleStep, nullptr},
    {104, "Uneven shred from horiz and right", StyleFamily::kClipRegion, ShredStyleStep, nullptr},
    {105, "Uneven shred from horiz and left", StyleFamily::kClipRegion, ShredStyleStep, nullptr},
    {106, "Uneven shred from bottom and vert middle", StyleFamily::kClipRegion, ShredStyleStep,
     nullptr},
    {107, "Uneven shred from top and vert middle", StyleFamily::kClipRegion, ShredStyleStep,
     nullptr},
    {108, "Uneven shred from centre", StyleFamily::kClipRegion, ShredStyleStep, nullptr},
    {109, "Uneven shred to centre", StyleFamily::kClipRegion, ShredStyleStep, nullptr},
    {110, "Reveal diagonal from top left", StyleFamily::kClipRegion, ShredStyleStep, nullptr},
    {111, "Reveal diagonal from top right", StyleFamily::kClipRegion, ShredStyleStep, nullptr},
    {112, "Reveal diagonal from bottom left", StyleFamily::kClipRegion, ShredStyleStep, nullptr},
    {113, "Reveal diagonal from bottom right", StyleFamily::kClipRegion, ShredStyleStep, nullptr},
    {114, "Diagonal sweep from top left bottom right anticlockwise", StyleFamily::kClipRegion,
     ShredStyleStep, nullptr},
    {115, "Diagonal sweep from top left bottom right clockwise", StyleFamily::kClipRegion,
     ShredStyleStep, nullptr},
    {116, "Starburst clockwise from center", StyleFamily::kClipRegion, ShredStyleStep, nullptr},
    {117, "Triangular shred to top left", StyleFamily::kClipRegion, ShredStyleStep, nullptr},
    {118, "Fade", StyleFamily::kDirectPixels, PixelStyleStep, nullptr, nullptr, true},
    {119, "Pivot from top left", StyleFamily::kDirectPixels, PixelStyleStep, nullptr},
    {120, "Pivot from bottom left", StyleFamily::kDirectPixels, PixelStyleStep, nullptr},
    {121, "Pivot from top right", StyleFamily::kDirectPixels, PixelStyleStep, nullptr},
    {122, "Pivot from bottom right", StyleFamily::kDirectPixels, PixelStyleStep, nullptr},
    {123, "Speckle appear from right", StyleFamily::kClipRegion, ShredStyleStep, nullptr},
    {124, "Speckle appear from left", StyleFamily::kClipRegion, ShredStyleStep, nullptr},
    {125, "Speckle appear from bottom", StyleFamily::kClipRegion, ShredStyleStep, nullptr},
    {126, "Speckle appear from top", StyleFamily::kClipRegion, ShredStyleStep, nullptr},
    {127, "Random squares appear", StyleFamily::kClipRegion, ShredStyleStep, nullptr},
    {128, "Push right", StyleFamily::kEffectProcedure, nullptr, effects::PushRight,
     effects::PushRightFrom},
    {129, "Push left", StyleFamily::kEffectProcedure, nullptr, effects::PushLeft,
     effects::PushLeftFrom},
    {130, "Push and squeeze right", StyleFamily::kEffectProcedure, nullptr,
     effects::PushSqueezeRight, effects::PushSqueezeRightFrom},
    {131, "Push and squeeze left", StyleFamily::kEffectProcedure, nullptr, effects::PushSqueezeLeft,
     effects::PushSqueezeLeftFrom},
    {132, "Push down", StyleFamily::kEffectProcedure, nullptr, effects::PushDown,
     effects::PushDownFrom},
    {133, "Push up", StyleFamily::kEffectProcedure, nullptr, effects::PushUp, effects::PushUpFrom},
    {134, "Push and sqeeze down", StyleFamily::kEffectProcedure, nullptr, effects::PushSqueezeDown,
     effects::PushSqueezeDownFrom},
    {135, "Push and sqeeze up", StyleFamily::kEffectProcedure, nullptr, effects::PushSqueezeUp,
     effects::PushSqueezeUpFrom},
    {136, "Blind vertically", StyleFamily::kEffectProcedure, nullptr, effects::BlindVertically},
    {137, "Blind horizontally", StyleFamily::kEffectProcedure, nullptr, effects::BlindHorizontally},
    {138, "Uneven blind from left", StyleFamily::kEffectProcedure, nullptr,
     effects::UnevenBlindLeft},
    {139, "Uneven blind from right", StyleFamily::kEffectProcedure, nullptr,
     effects::UnevenBlindRight},
    {140, "Uneven blind from top", StyleFamily::kEffectProcedure, nullptr, effects::UnevenBlindTop},
    {141, "Uneven blind from bottom", StyleFamily::kEffectProcedure, nullptr,
     effects::UnevenBlindBottom},
    {142, "Rectangular shred", StyleFamily::kEffectProcedure, nullptr, effects::RectangularShred},
    {143, "Sweep clockwise", StyleFamily::kEffectProcedure, nullptr, effects::SweepClockwise},
    {144, "Sweep anticlockwise", StyleFamily::kEffectProcedure, nullptr,
     effects::SweepAnticlockwise},
    {145, "Rectangles apear from left and disapear to right", StyleFamily::kEffectProcedure,
     nullptr, effects::BandsFromLeft},
    {146, "Rectangles apear from right and disapear to left", StyleFamily::kEffectProcedure,
     nullptr, effects::BandsFromRight},
    {147, "Rectangles apear from up and disapear to bottom", StyleFamily::kEffectProcedure, nullptr,
     effects::BandsFromTop},
    {148, "Rectangles apear from bottom and disapear to up", StyleFamily::kEffectProcedure, nullptr,
     effects::BandsFromBottom},
    {149, "Rotational rectangle", StyleFamily::kEffectProcedure, nullptr,
     effects::RotationalRectangle},
    {150, "Rotational star", StyleFamily::kEffectProcedure, nullptr, effects::RotationalStar},
}};

// Compares every row's number with its position plus one: row 0 must hold 1, row 149 must hold
// 150. A swapped, doubled or skipped row fails at the first place where the two differ. A row left
// off the end is caught as well, because the array then fills its last element with zeroes and 0
// is not 150. Rows beyond 150 do not reach this check: the array has no room for them, so the
// initialiser does not compile.
constexpr bool NumberedInOrder() {
  for (int i = 0; i < kStyleCount; ++i) {
    if (kTable[i].number != i + 1) return false;
  }
  return true;
}
// CatalogueEntry turns a number into an index by subtraction alone and never looks at the number
// stored in the row. This assertion is what makes that correct: without it, a row inserted in the
// wrong place would still build and give its neighbours' names and drawings to the wrong styles.
static_assert(NumberedInOrder(), "catalogue rows must run 1..150 in order");

// Checks the family column against the style ranges, and checks that a row leaves the drawing
// column of the other side null: effect up to 127, step from 128. So no row can hold both
// pointers. A row with both null passes, which lets a style without a drawing stay in the table
// while StyleAvailable answers false for it. effectFrom and readsPrevious are not examined here.
constexpr bool FamiliesMatchRanges() {
  for (const TEffect& e : kTable) {
    const int n = e.number;
    // The tests run from the lowest bound up, so each one needs only its upper limit. 57 stops at
    // the first test and is kStretchCopy, 58 at the second and is kClipRegion, 120 at the third
    // and is kDirectPixels. 123 to 127 need a test of their own because the clip-region styles
    // come in two runs, on either side of the direct-pixel ones; merging it into the n <= 117 test
    // would take in 118 to 122.
    const F want = n <= 57    ? F::kStretchCopy
                   : n <= 117 ? F::kClipRegion
                   : n <= 122 ? F::kDirectPixels
                   : n <= 127 ? F::kClipRegion
                              : F::kEffectProcedure;
    if (e.family != want) return false;
    if (n <= 127 && e.effect != nullptr) return false;
    if (n >= 128 && e.step != nullptr) return false;
  }
  return true;
}
static_assert(FamiliesMatchRanges(), "families follow the style ranges");

}  // namespace

// kTable is constexpr, so this copy is constant-initialised: it is complete before any dynamic
// initialisation runs, and a static object elsewhere may look up styles in its constructor. The
// names are views of string literals, which live for the whole program. The extern declaration in
// the header gives the array external linkage; a namespace-scope const would otherwise be private
// to this source file.
const std::array<TEffect, kStyleCount> EffectCatalogue = kTable;

const TEffect& CatalogueEntry(int style) {
  // Style 1 is at index 0 and style 150 at index 149. Nothing is checked here: style 0 would give
  // -1, which the cast turns into the largest size_t, so 0 must be dealt with before the call, as
  // FamilyOf and StyleAvailable do. The reference points into the static table and stays valid for
  // the whole run.
  return EffectCatalogue[static_cast<size_t>(style - 1)];
}

// Zero and negative numbers are answered with kCustom before the table is touched, as they have no
// row. The upper end is the caller's duty: a number above 150 goes on to CatalogueEntry and breaks
// its precondition, and a TShowStyle can hold values up to 255.
StyleFamily FamilyOf(int style) {
  return style <= 0 ? StyleFamily::kCustom : CatalogueEntry(style).family;
}

// Takes any int, so it can serve as the test made before CatalogueEntry or FamilyOf. For example,
// -1 and 151 give false, 0 gives true without a lookup, and 128 gives true through its effect
// pointer although its step is null. Both early returns must stay ahead of the lookup, which has
// no valid index for those numbers.
bool StyleAvailable(int style) {
  if (style == 0) return true;
  if (style < 0 || style > kStyleCount) return false;
  const TEffect& e = CatalogueEntry(style);
  // Either pointer is enough, since a row holds at most one of them. effectFrom does not count: a
  // row with only that form would be reported unavailable.
  return e.step != nullptr || e.effect != nullptr;
}

// Gives only the two rectangles; the remaining members of StretchPiece keep their defaults. The
// order of calls matters when pieces overlap: drawn at once, a later piece covers an earlier one,
// and the list filled by Keep preserves the same order.
void StyleFrame::DrawPiece(const Rect& t, const Rect& u) {
  Keep(StretchPiece{t, u});
}

// The two flags are independent, so a piece may be mirrored along either axis or both. The third
// member is set to true even when both flags are false, so such a piece is not the same value as
// one made by DrawPiece.
void StyleFrame::DrawMirroredPiece(const Rect& t, const Rect& u, bool mirrorH, bool mirrorV) {
  Keep(StretchPiece{t, u, true, mirrorH, mirrorV});
}

// With `pieces` set, the piece is copied to the end of the list and `frame` stays untouched, so a
// step must not read `frame` back expecting to find the piece there. With `pieces` null, it is
// drawn before the call returns. The list, the frame and the picture belong to whoever built the
// StyleFrame and must outlive the step.
void StyleFrame::Keep(const StretchPiece& piece) {
  if (pieces) {
    pieces->push_back(piece);
  } else {
    piece.Draw(frame, picture);
  }
  // Two things may be missing: the pointer may be null, or the std::function it points to may be
  // empty, and calling an empty one throws std::bad_function_call. In the direct case the call
  // follows the drawing, so the pixels of t are already in `frame` when the listener hears of it.
  // In the queued case nothing has been drawn yet, so the listener can note the rectangle but not
  // read its new pixels.
  if (invalidate && *invalidate) (*invalidate)(piece.t);
}

}  // namespace tovrin
