// The effect procedures of styles 128..150, one per catalogue entry.
//
// Each receives the frame bitmap (holding the previous picture), the new
// picture, the frame rectangle (0, 0, W, H), Step 1..100 and the progress
// 1..99, and draws one frame into the frame bitmap. None keeps state or draws
// at random: a frame is a function of W, H, Step and P alone.
//
//   move     the previous picture pushed (or squeezed) aside    128..135
//   stripes  a row of strips growing from one edge              136..141
//   grid     rectangles growing from points into tiles          142
//   sweep    a fan opening from twelve o'clock                  143, 144
//   bands    growing bands plus spreading stripes               145..148
//   rotation a rectangle or star growing while it turns         149, 150
//
// Frames whose quantities degenerate on small pictures or small Steps (a
// snap distance S of 0, a stripe period or step of 0) draw only what the
// remaining quantities give, often nothing of the new picture; every frame
// finishes for every picture size and Step. The family files say how.
#pragma once

#include <cstdint>

#include "transition/engine/bitmap.h"
#include "transition/engine/geometry.h"

namespace tovrin::effects {

// The function type behind TEffectProc; each name below is declared with it.
using EffectProcedure = void(Bitmap& frame, const Bitmap& picture, const Rect& r, uint16_t step,
                             uint8_t progress);

// The moves write every pixel of the frame, so they can also read the
// previous picture from a bitmap of its own (the frame's size) into a frame
// not filled first: the same frame for one full copy less.
using EffectFromProcedure = void(Bitmap& frame, const Bitmap& previous, const Bitmap& picture,
                                 const Rect& r, uint16_t step, uint8_t progress);

EffectProcedure PushRight;         // 128
EffectProcedure PushLeft;          // 129
EffectProcedure PushSqueezeRight;  // 130
EffectProcedure PushSqueezeLeft;   // 131
EffectProcedure PushDown;          // 132
EffectProcedure PushUp;            // 133
EffectProcedure PushSqueezeDown;   // 134
EffectProcedure PushSqueezeUp;     // 135
EffectFromProcedure PushRightFrom, PushLeftFrom, PushSqueezeRightFrom, PushSqueezeLeftFrom,
    PushDownFrom, PushUpFrom, PushSqueezeDownFrom, PushSqueezeUpFrom;
EffectProcedure BlindVertically;      // 136
EffectProcedure BlindHorizontally;    // 137
EffectProcedure UnevenBlindLeft;      // 138
EffectProcedure UnevenBlindRight;     // 139
EffectProcedure UnevenBlindTop;       // 140
EffectProcedure UnevenBlindBottom;    // 141
EffectProcedure RectangularShred;     // 142
EffectProcedure SweepClockwise;       // 143
EffectProcedure SweepAnticlockwise;   // 144
EffectProcedure BandsFromLeft;        // 145
EffectProcedure BandsFromRight;       // 146
EffectProcedure BandsFromTop;         // 147
EffectProcedure BandsFromBottom;      // 148
EffectProcedure RotationalRectangle;  // 149
EffectProcedure RotationalStar;       // 150

}  // namespace tovrin::effects
