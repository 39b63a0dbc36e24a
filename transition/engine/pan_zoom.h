// Pan and zoom: the slow motion of a picture during the interval between two
// transitions. The picture zooms from 100 % to an end scale between 108 % and
// 115 % about a point drawn at random, which stays still on the screen; the
// visible part of the picture therefore also slides towards that point (the
// pan). Only the picture's own rectangle moves: the background around it and
// anything drawn beside it keep their pixels.
//
// How the display side uses it (the contract):
//
//  * Ownership. The caller owns everything: the frame bitmap that is shown,
//    the source picture, the plan and the renderer. The renderer keeps only
//    scratch rows between calls (reused from frame to frame), never a
//    pointer to a bitmap. One renderer per screen; it is not shared between
//    threads while it draws.
//
//  * The source. `src` with the rectangle `from` holds the picture exactly as
//    fitted, without anything drawn over it. Today's prepared picture is a
//    bitmap the size of the frame with the fitted picture at some offset
//    (centred, placed at random, padded by PadToPrevious), the background
//    around it and the caption drawn over both. When the caption does not
//    overlap the picture, the prepared picture itself is the source and
//    `from` is where the fitted picture lies in it. When it overlaps, the
//    source must be a copy of the fitted picture taken before the caption is
//    drawn, and the caller draws the caption again over each frame (or
//    copies back the caption's pixels), so that the caption stays still and
//    sharp. The source must not change during the interval and must not be
//    the frame itself.
//
//  * The plan. When a transition completes, the caller draws one plan with
//    PanZoomPlan::Choose from a PanZoomRandom of its own (one per screen,
//    seeded once per show), never from the process-wide generator, so that
//    the pictures and styles come in the same order with pan and zoom on or
//    off. `area` is where the fitted picture lies in the frame; its size is
//    the size of `from`.
//
//  * Each frame. The caller measures the time since the transition
//    completed (a steady clock, at the moment the frame is made, not a frame
//    count), takes t = plan.ProgressAt(elapsedMs), calls
//    renderer.Render(frame, src, from, plan, t) and shows the frame. Only
//    the pixels of plan.area are written; pixels outside it keep what the
//    transition left there. The frame's other pixels need no redrawing, but
//    anything drawn over the picture (an overlapping caption) must be drawn
//    again after each frame.
//
//  * Joining. At t = 0 the rectangle shows the source pixels exactly, so the
//    first frame equals the last frame of the transition that brought the
//    picture in (which is the prepared picture). At the end of the interval
//    the next transition starts from the frame on screen (zoomed), so the
//    image it starts from must be the last frame drawn, not the prepared
//    picture; the new picture arrives unzoomed and gets a plan of its own
//    when its transition completes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "transition/engine/bitmap.h"
#include "transition/engine/column_gather.h"
#include "transition/engine/geometry.h"

namespace tovrin {

// The generator pan and zoom draws from: splitmix64, small and the same on
// every platform and standard library.
class PanZoomRandom {
 public:
  explicit PanZoomRandom(uint64_t seed) : state_(seed) {}
  uint64_t Next();
  // Uniform in [0, 1), 53 bits.
  double Uniform();

 private:
  uint64_t state_;
};

// The ease of the progress: smoothstep, 3t² - 2t³ of t clamped to [0, 1].
// Its speed is zero at both ends, so the motion starts from rest after the
// transition and comes to rest before the next one. Its top speed is lower
// than a cosine ease's (1.5 times the mean against π/2), so the fastest
// moment moves the least, and being a polynomial it gives the same value on
// every C library, so frames are reproducible.
double PanZoomEase(double t);

struct PanZoomPlan {
  // The part of the picture on screen, in picture pixels (0..W, 0..H from
  // the picture's top-left corner); the rectangle shows it stretched over
  // its whole size.
  struct Window {
    double left = 0, top = 0, width = 0, height = 0;
  };

  static constexpr double kMinScale = 1.08, kMaxScale = 1.15;

  Rect area;                  // where the picture lies in the frame
  int64_t durationMs = 0;     // the interval the motion spans
  double endScale = 1.0;      // the zoom at t = 1
  double fixX = 0, fixY = 0;  // the point that stays still, in picture pixels

  // Draws the end scale, uniform in [kMinScale, kMaxScale], then the still
  // point, uniform over the picture (x, then y): three draws from `rng`.
  static PanZoomPlan Choose(const Rect& area, int64_t durationMs, PanZoomRandom& rng);

  // elapsedMs / durationMs clamped to [0, 1]; 0 when the duration is not
  // positive (no interval: the picture stays as it is).
  double ProgressAt(int64_t elapsedMs) const;

  // The zoom at progress t: 1 / (1 - (1 - 1/endScale)·ease(t)), so that the
  // window's size and centre move in proportion to the eased progress.
  double ScaleAt(double t) const;

  // The part of the picture shown at progress t. It always lies inside the
  // picture, because the still point does: left = fixX·(1 - 1/scale). (A
  // plan set by hand is read safely: an end scale below 1 or not finite
  // counts as 1, a still point outside the picture as the nearest edge.)
  Window VisibleAt(double t) const;
};

// How far the picture moves on screen from window `a` to window `b` of a
// picture shown over an area of areaWidth x areaHeight: the largest shift,
// in screen pixels, of the picture point under any pixel of the area. A
// frame is worth drawing only when this reaches a fraction of a pixel.
double PanZoomShift(const PanZoomPlan::Window& a, const PanZoomPlan::Window& b, int32_t areaWidth,
                    int32_t areaHeight);

class PanZoomRenderer {
 public:
  // Draws the picture `from` of `src` into `frame` at plan.area as shown at
  // progress t, resampled bilinearly with sub-pixel accuracy (the output
  // pixel centres map onto the visible window's; samples beyond the outer
  // pixel centres repeat the edge pixel, so nothing outside `from` shows).
  // At t = 0 it is an exact copy. Pixels of `frame` outside plan.area are
  // not touched.
  //
  // Draws nothing and returns false when the area is empty, does not lie
  // inside the frame, `from` does not lie inside `src` or differs in size
  // from the area, or `src` is `frame`.
  bool Render(Bitmap& frame, const Bitmap& src, const Rect& from, const PanZoomPlan& plan,
              double t);

 private:
  // One picture row resampled horizontally, every component as
  // -128·value (see pan_zoom.cpp).
  struct FilteredRow {
    int32_t source = -1;  // the picture row it holds, -1: none
    std::vector<int16_t> values;
  };
  // Resamples picture row `sourceRow` (starting at `srcRow`) into `out`.
  void FilterRow(const uint8_t* srcRow, int32_t sourceRow, FilteredRow& out);
  void BuildBlocks();
  // Where an output index samples along an axis of n pixels whose visible
  // window starts at `start` and spans `span` picture pixels: the picture
  // pixel `index` and the weight of the next one (·32768), the sample
  // clamped to the outer pixel centres.
  struct Tap {
    int32_t index;
    int32_t weight;
  };
  static Tap TapAt(int32_t i, int32_t n, double start, double span);
  // The vector paths draw both passes at once, a band of output rows and a
  // block of columns at a time: at most kBand output rows from at most
  // kBand + 1 picture rows (the 64-byte path, kVbmiBand: its 4K frames,
  // which wait on memory, go faster in shorter bands, the narrower paths'
  // 1080p frames, which wait on arithmetic, in taller ones).
  static constexpr int32_t kBand = 32, kVbmiBand = 16;
  struct Band {
    int32_t first, end;  // output rows [first, end)
    int32_t s0, rows;    // picture rows [s0, s0 + rows)
    // Per output row, its upper and lower picture row counted from s0 (the
    // same row when the lower one weighs nothing).
    int32_t upper[kBand], lower[kBand];
  };
  Band BandFrom(int32_t first, int32_t most) const;
  void RenderBandsVbmi(const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstStride,
                       size_t rowBytes);
  void RenderBandsAvx2(const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstStride,
                       size_t rowBytes);
  void RenderBandsSsse3(const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstStride,
                        size_t rowBytes);
  FilteredRow& RowFor(const uint8_t* srcBase, size_t stride, int32_t sourceRow,
                      const FilteredRow* keep);

  std::vector<int32_t> offsets_;        // per column, the byte offset of its left neighbour
  std::optional<ColumnGather> gather_;  // gathers the left neighbours of a row
  std::vector<int16_t> weightsX_;       // per component, the right neighbour's weight ·32768
  std::vector<uint8_t> left_, right_;   // one row of left and right neighbours
  // The vector paths: per block of components, where its loads start in the
  // row, which loaded bytes are each component's neighbours, and its
  // weights as the byte multiply-add and the rounding multiply take them.
  std::vector<int32_t> blockLoads_;
  std::vector<uint8_t> blockMasks_;
  std::vector<int16_t> blockPairs_, blockRest_;
  int32_t blockBytes_ = 0;    // the vector path the tables are for, 0: none
  std::vector<Tap> rowTaps_;  // per output row
  FilteredRow rows_[2];
};

// The vector width the renderer's row loops use: 64 (AVX-512 with byte
// permutes), 32 (AVX2) or 16 (SSSE3), the widest the processor offers, else
// 0 (plain loops). ForcePanZoomVectorBytes lets tests run each path the
// processor supports; false, changing nothing, for any other. Every path
// gives the same pixels.
int PanZoomVectorBytes();
bool ForcePanZoomVectorBytes(int bytes);

}  // namespace tovrin
