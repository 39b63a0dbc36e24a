// Pictures for engine tests whose pixels say where they came from, and one
// frame rendered from them.
#pragma once

#include <vector>

#include "transition/engine/bitmap.h"
#include "transition/engine/render_frame.h"

namespace tovrin::testing_pictures {

// Every pixel of the "new" picture encodes its own coordinates (x, y < 2048),
// so a frame pixel tells which source pixel it shows.
inline Rgb NewPixel(int x, int y) {
  return {static_cast<uint8_t>(x & 255), static_cast<uint8_t>(y & 255),
          static_cast<uint8_t>((x >> 8) | ((y >> 8) << 3))};
}
// "Old" pixels carry the top bit in blue, which no new pixel has.
inline Rgb OldPixel(int x, int y) {
  return {static_cast<uint8_t>((x * 7) & 255), static_cast<uint8_t>((y * 3) & 255), 0x80};
}
inline bool IsOld(Rgb c) {
  return (c.b & 0x80) != 0;
}
inline int SourceX(Rgb c) {
  return c.r | ((c.b & 7) << 8);
}
inline int SourceY(Rgb c) {
  return c.g | (((c.b >> 3) & 7) << 8);
}

inline Bitmap MakeNew(int w, int h) {
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, NewPixel(x, y));
  return b;
}
inline Bitmap MakeOld(int w, int h) {
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, OldPixel(x, y));
  return b;
}

// The frame `style` composes at `progress` (Step 4) from MakeOld to MakeNew;
// the rectangles it reports as changed go to `reported` when given.
inline Bitmap RenderAt(int style, int w, int h, int progress,
                       std::vector<Rect>* reported = nullptr) {
  const Bitmap oldBmp = MakeOld(w, h), newBmp = MakeNew(w, h);
  Bitmap frame(w, h);
  TransitionBitmaps b{&frame, &newBmp, &oldBmp};
  RenderEvents ev;
  if (reported) ev.invalidateFrameArea = [reported](const Rect& r) { reported->push_back(r); };
  FrameParams p{static_cast<TShowStyle>(style), 4, static_cast<uint8_t>(progress)};
  RenderFrame(b, p, ev);
  return frame;
}

}  // namespace tovrin::testing_pictures
