#include "transition/engine/render_frame.h"

#include <mutex>
#include <vector>

#include "transition/engine/raster.h"

namespace tovrin {
namespace {

void Raise(const TCustomDrawEvent& e, const TransitionBitmaps& b) {
  if (e) e(*b.newBitmap, *b.frame);
}

void Report(const RenderEvents& ev, const Rect& r) {
  if (ev.invalidateFrameArea) ev.invalidateFrameArea(r);
}

void RenderEffectProcedure(TransitionBitmaps& b, const FrameParams& p, const RenderEvents& ev) {
  std::scoped_lock drawing(b.newBitmap->CanvasLock(), b.frame->CanvasLock());
  const Rect r = b.newBitmap->Bounds();
  const TEffect& entry = CatalogueEntry(p.style);
  // Where nothing looks at the frame before the style draws and the style
  // writes every pixel from the previous picture's own bitmap, the frame is
  // not filled with that picture first.
  if (p.progress != 0 && p.progress != 100 && entry.effectFrom && !ev.onBeforeNewFrame &&
      b.frame->Bounds() == r && b.oldBitmap->Bounds() == r) {
    std::lock_guard old(b.oldBitmap->CanvasLock());
    entry.effectFrom(*b.frame, *b.oldBitmap, *b.newBitmap, r, p.step, p.progress);
  } else {
    {
      std::lock_guard old(b.oldBitmap->CanvasLock());
      b.frame->Draw(0, 0, *b.oldBitmap);
    }
    Raise(ev.onBeforeNewFrame, b);
    if (p.progress == 100) {
      b.frame->Draw(0, 0, *b.newBitmap);
    } else if (p.progress != 0 && entry.effect) {
      entry.effect(*b.frame, *b.newBitmap, r, p.step, p.progress);
    }
  }
  Report(ev, r);
  Raise(ev.onAfterNewFrame, b);
}

void RenderComputed(TransitionBitmaps& b, FrameParams& p, const RenderEvents& ev) {
  Bitmap& frame = *b.frame;
  const Bitmap& picture = *b.newBitmap;
  const bool known = p.style >= 1 && p.style <= kStyleCount && CatalogueEntry(p.style).step;
  const StyleFamily family = known ? CatalogueEntry(p.style).family : StyleFamily::kCustom;

  // A stretch-copy style overwrites whole rectangles of the frame. When no
  // OnBeforeNewFrame handler looks at the frame before the style draws, its
  // pieces are kept and drawn in one pass down the rows with the previous
  // picture only where no piece landed: the same frame for up to one copy
  // less, each row's memory touched once.
  const bool deferOld = family == StyleFamily::kStretchCopy && !ev.onBeforeNewFrame;
  // A clip-region style only builds its clip. Without that handler the
  // previous picture goes in with the new one, each pixel from one of them.
  bool oldPending = family == StyleFamily::kClipRegion && !ev.onBeforeNewFrame;
  // A style that writes every pixel from both pictures (the fade) reads the
  // previous one, without that handler, from its own bitmap into a frame not
  // filled first.
  const bool fromOld = known && CatalogueEntry(p.style).readsPrevious && !ev.onBeforeNewFrame &&
                       p.progress != 100 && frame.Bounds() == picture.Bounds() &&
                       b.oldBitmap->Bounds() == picture.Bounds();
  std::vector<StretchPiece> pieces;
  if (!deferOld && !oldPending && !fromOld) {
    frame.Draw(0, 0, *b.oldBitmap);
    Raise(ev.onBeforeNewFrame, b);
  }

  const Rect whole = picture.Bounds();
  StyleFrame f{p.style,
               frame,
               picture,
               FrameGeometry::Compute(picture.Width(), picture.Height(), p.progress, p.step),
               p.step,
               whole,
               whole,
               std::nullopt,
               &ev.invalidateFrameArea,
               deferOld ? &pieces : nullptr,
               true,
               std::nullopt,
               fromOld ? b.oldBitmap : nullptr};

  if (p.style == 0) {
    if (ev.onCustomDraw) {
      Raise(ev.onCustomDraw, b);
    } else {
      frame.Draw(0, 0, picture);
      f.clip = Region(whole);
      p.progress = 100;  // complete after the first frame, whatever Step is
    }
  } else if (known) {
    CatalogueEntry(p.style).step(f);
  }

  if (p.progress == 100) {
    for (const StretchPiece& piece : pieces) piece.Draw(frame, picture);
    pieces.clear();
    frame.Draw(0, 0, picture);
    oldPending = false;
  } else if (p.progress != 0 && (known || p.style == 0)) {
    switch (family) {
      case StyleFamily::kCustom:
      case StyleFamily::kClipRegion:
        if (f.cover) {
          CopyThroughRects(frame, picture, *f.cover, oldPending ? b.oldBitmap : nullptr);
          oldPending = false;
        }
        if (f.clip) {
          CopyThroughRegion(frame, picture, *f.clip, oldPending ? b.oldBitmap : nullptr);
          oldPending = false;
        }
        break;
      case StyleFamily::kStretchCopy:
        if (deferOld) {
          pieces.push_back({f.target, f.source});
        } else {
          StretchCopy(frame, f.target, picture, f.source);
        }
        break;
      case StyleFamily::kDirectPixels:
      case StyleFamily::kEffectProcedure:
        break;
    }
  }
  if (oldPending) frame.Draw(0, 0, *b.oldBitmap);
  f.clip.reset();
  f.cover.reset();
  if (deferOld && p.progress != 100) DrawStretchPieces(frame, picture, pieces, *b.oldBitmap, whole);
  // Only the stretch-copy styles change less than the whole picture.
  Report(ev, family == StyleFamily::kStretchCopy ? f.target : whole);
  Raise(ev.onAfterNewFrame, b);
  if (ev.repaintNow) ev.repaintNow();
}

}  // namespace

void RenderFrame(TransitionBitmaps& bitmaps, FrameParams& params, const RenderEvents& events) {
  if (params.style >= 128 && params.style <= kStyleCount) {
    RenderEffectProcedure(bitmaps, params, events);
  } else {
    RenderComputed(bitmaps, params, events);
  }
}

}  // namespace tovrin
