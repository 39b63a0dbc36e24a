// Styles 1..46: the new picture comes in from an edge, two opposite edges or
// a corner. Each style sets the target T and source U of the final stretch
// copy; the two-piece and unroll styles draw their first piece themselves.
//
//   expand     whole picture squeezed into a growing strip      (1, 2, 10, ...)
//   slide      full-size picture moving in, partly off-frame     (3, 4, 20, ...)
//   reveal     picture uncovered in place                        (5, 6, 11, ...)
//   expand in  part of the picture magnified, shrinking to 1:1   (7, 8, 9, ...)
//   build up   a thin strip stretched over the rest              (16, 17, 33, 34)
//   unroll     a mirrored roll travelling before the uncovered part (14, 15, 31, 32)
#include "transition/engine/style_steps.h"

namespace tovrin {
namespace {

// The unroll styles 14, 15, 31 and 32: a roll half as wide as the uncovered
// part at the start, a tenth of the picture in the middle, half of what is
// still covered near the end.
void Unroll(StyleFrame& f) {
  const int32_t W = f.g.w, H = f.g.h, X = f.g.x, Y = f.g.y;
  switch (f.style) {
    case 14: {
      int32_t r;
      if (X < W / 5) {
        r = X + X / 2;
      } else if (W < W / 5 + X) {
        r = X + (W - X) / 2;
      } else {
        r = X + W / 10;
      }
      f.DrawMirroredPiece({X, 0, r, H}, {r, 0, 2 * r - X, H}, true, false);
      f.target = f.source = {0, 0, X, H};
      break;
    }
    case 15: {
      const int32_t v = W - X;
      int32_t l;
      if (W < W / 5 + v) {
        l = v - X / 2;
      } else if (v < W / 5) {
        l = v - v / 2;
      } else {
        l = v - W / 10;
      }
      f.DrawMirroredPiece({l, 0, v, H}, {2 * l - v, 0, l, H}, true, false);
      f.target = f.source = {v, 0, W, H};
      break;
    }
    case 31: {
      int32_t b;
      if (Y < H / 5) {
        b = Y + Y / 2;
      } else if (H < H / 5 + Y) {
        b = Y + (H - Y) / 2;
      } else {
        b = Y + H / 10;
      }
      f.DrawMirroredPiece({0, Y, W, b}, {0, b, W, 2 * b - Y}, false, true);
      f.target = f.source = {0, 0, W, Y};
      break;
    }
    case 32: {
      const int32_t v = H - Y;
      int32_t e;
      if (H < H / 5 + v) {
        e = v - Y / 2;
      } else if (v < H / 5) {
        e = v - v / 2;
      } else {
        e = v - H / 10;
      }
      f.DrawMirroredPiece({0, e, W, v}, {0, 2 * e - v, W, e}, false, true);
      f.target = f.source = {0, v, W, H};
      break;
    }
  }
}

}  // namespace

void EdgeStyleStep(StyleFrame& f) {
  const int32_t W = f.g.w, H = f.g.h, X = f.g.x, Y = f.g.y;
  const Rect whole{0, 0, W, H};
  Rect& T = f.target;
  Rect& U = f.source;
  switch (f.style) {
    // Horizontal single-piece styles.
    case 1:
      T = {W - X, 0, W, H};
      U = whole;
      break;
    case 2:
      T = {0, 0, X, H};
      U = whole;
      break;
    case 3:
      T = {W - X, 0, 2 * W - X, H};
      U = whole;
      break;
    case 4:
      T = {X - W, 0, X, H};
      U = whole;
      break;
    case 5:
      T = U = {0, 0, X, H};
      break;
    case 6:
      T = U = {W - X, 0, W, H};
      break;
    case 7:
      T = {0, 0, 2 * W - X, H};
      U = {0, 0, X, H};
      break;
    case 8:
      T = {X - W, 0, W, H};
      U = {W - X, 0, W, H};
      break;
    case 9:
      T = {X - W, 0, 2 * W - X, H};
      U = {(W - X) / 2, 0, (X + W) / 2, H};
      break;
    case 10:
      T = {(W - X) / 2, 0, (X + W) / 2, H};
      U = whole;
      break;
    case 11:
      T = U = {(W - X) / 2, 0, (X + W) / 2, H};
      break;

    // Two pieces from the left and right edges.
    case 12:
      f.DrawPiece({0, 0, X / 2 + 1, H}, {0, 0, X / 2 + 1, H});
      T = U = {W - X / 2 - 1, 0, W, H};
      break;
    case 13:
      f.DrawPiece({0, 0, X / 2 + 1, H}, {0, 0, W / 2 + 1, H});
      T = {W - X / 2 - 1, 0, W, H};
      U = {W / 2, 0, W, H};
      break;
    case 14:
    case 15:
    case 31:
    case 32:
      Unroll(f);
      break;
    case 16:
      f.DrawPiece({0, 0, X, H}, {0, 0, X, H});
      T = {X, 0, W, H};
      U = {X, 0, X + W / 20, H};
      break;
    case 17:
      f.DrawPiece({W - X, 0, W, H}, {W - X, 0, W, H});
      T = {0, 0, W - X, H};
      U = {W - X - W / 20, 0, W - X, H};
      break;

    // Vertical single-piece styles.
    case 18:
      T = {0, H - Y, W, H};
      U = whole;
      break;
    case 19:
      T = {0, 0, W, Y};
      U = whole;
      break;
    case 20:
      T = {0, H - Y, W, 2 * H - Y};
      U = whole;
      break;
    case 21:
      T = {0, Y - H, W, Y};
      U = whole;
      break;
    case 22:
      T = U = {0, 0, W, Y};
      break;
    case 23:
      T = U = {0, H - Y, W, H};
      break;
    case 24:
      T = {0, 0, W, 2 * H - Y};
      U = {0, 0, W, Y};
      break;
    case 25:
      T = {0, Y - H, W, H};
      U = {0, H - Y, W, H};
      break;
    case 26:
      T = {0, Y - H, W, 2 * H - Y};
      U = {0, (H - Y) / 2, W, (H + Y) / 2};
      break;
    case 27:
      T = {0, (H - Y) / 2, W, (H + Y) / 2};
      U = whole;
      break;
    case 28:
      T = U = {0, (H - Y) / 2, W, (H + Y) / 2};
      break;

    // Two pieces from the top and bottom edges.
    case 29:
      f.DrawPiece({0, 0, W, Y / 2 + 1}, {0, 0, W, Y / 2 + 1});
      T = U = {0, H - Y / 2 - 1, W, H};
      break;
    case 30:
      f.DrawPiece({0, 0, W, Y / 2 + 1}, {0, 0, W, H / 2 + 1});
      T = {0, H - Y / 2 - 1, W, H};
      U = {0, H / 2, W, H};
      break;
    case 33:
      f.DrawPiece({0, 0, W, Y}, {0, 0, W, Y});
      T = {0, Y, W, H};
      U = {0, Y, W, Y + H / 20};
      break;
    case 34:
      f.DrawPiece({0, H - Y, W, H}, {0, H - Y, W, H});
      T = {0, 0, W, H - Y};
      U = {0, H - Y - H / 20, W, H - Y};
      break;

    // Corners.
    case 35:
      T = {W - X, H - Y, W, H};
      U = whole;
      break;
    case 36:
      T = {W - X, 0, W, Y};
      U = whole;
      break;
    case 37:
      T = {0, 0, X, Y};
      U = whole;
      break;
    case 38:
      T = {0, H - Y, X, H};
      U = whole;
      break;
    case 39:
      T = {W - X, H - Y, 2 * W - X, 2 * H - Y};
      U = whole;
      break;
    case 40:
      T = {W - X, Y - H, 2 * W - X, Y};
      U = whole;
      break;
    case 41:
      T = {X - W, Y - H, X, Y};
      U = whole;
      break;
    case 42:
      T = {X - W, H - Y, X, 2 * H - Y};
      U = whole;
      break;
    case 43:
      T = U = {0, 0, X, Y};
      break;
    case 44:
      T = U = {0, H - Y, X, H};
      break;
    case 45:
      T = U = {W - X, H - Y, W, H};
      break;
    case 46:
      T = U = {W - X, 0, W, Y};
      break;
    default:
      break;
  }
}

}  // namespace tovrin
