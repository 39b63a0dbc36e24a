/* How far a mirror window trails the show window, as the X server shows
 * them. For bench/mirror_bench.sh.
 *
 *   mirror_lag SX SY MX MY W H DURATION_MS
 *
 * Takes the screen over and over (one XGetImage of the rectangle holding
 * both areas, so each snapshot is one moment of the server) and compares the
 * W x H area at (SX, SY), the show, with the one at (MX, MY), the mirror,
 * which must be of the same size (then a mirror that is up to date holds the
 * same pixels). Every distinct picture of the show gets a number in the order
 * it appeared; a snapshot whose mirror holds picture k while the show holds
 * picture n is n - k frames behind. A show picture the mirror never held is
 * a frame it skipped.
 *
 * Prints:
 *   snapshots N  show_frames F  same P        (P: % of snapshots with equal areas)
 *   behind0 A behind1 B behind2+ C unknown U  (snapshots per lag in frames)
 *   skipped S                                (show frames the mirror never held)
 *   catchup_ms median M max X                (from a show frame's first snapshot
 *                                              to the first one where the mirror
 *                                              holds it)
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double NowMs(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

/* FNV-1a over every pixel of the area (32-bit pixels, the colour bits). */
static uint64_t AreaHash(XImage* img, int x0, int y0, int w, int h) {
  uint64_t hash = 1469598103934665603ull;
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = (const uint32_t*)(img->data + (size_t)(y0 + y) * img->bytes_per_line) + x0;
    for (int x = 0; x < w; ++x) hash = (hash ^ (row[x] & 0xFFFFFFu)) * 1099511628211ull;
  }
  return hash;
}

enum { kMaxFrames = 100000 };
static uint64_t frames[kMaxFrames];
static double firstSeen[kMaxFrames], caughtUp[kMaxFrames];
static int frameCount = 0;

static int FrameIndex(uint64_t hash) {
  for (int i = frameCount - 1; i >= 0; --i) {
    if (frames[i] == hash) return i;
  }
  return -1;
}

static int CompareDouble(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

int main(int argc, char** argv) {
  if (argc != 8) {
    fprintf(stderr, "usage: mirror_lag SX SY MX MY W H DURATION_MS\n");
    return 2;
  }
  const int sx = atoi(argv[1]), sy = atoi(argv[2]), mx = atoi(argv[3]), my = atoi(argv[4]);
  const int w = atoi(argv[5]), h = atoi(argv[6]);
  const double duration = atof(argv[7]);
  Display* dpy = XOpenDisplay(NULL);
  if (dpy == NULL) return 1;
  const Window root = DefaultRootWindow(dpy);
  const int left = sx < mx ? sx : mx, top = sy < my ? sy : my;
  const int right = (sx > mx ? sx : mx) + w, bottom = (sy > my ? sy : my) + h;
  long snapshots = 0, same = 0, behind[3] = {0, 0, 0}, unknown = 0;
  const double start = NowMs();
  while (NowMs() - start < duration) {
    XImage* img = XGetImage(dpy, root, left, top, right - left, bottom - top, AllPlanes, ZPixmap);
    const double t = NowMs();
    if (img == NULL) return 1;
    if (img->bits_per_pixel != 32) {
      fprintf(stderr, "mirror_lag: needs a 24-bit screen (32 bits a pixel)\n");
      return 1;
    }
    const uint64_t show = AreaHash(img, sx - left, sy - top, w, h);
    const uint64_t mirror = AreaHash(img, mx - left, my - top, w, h);
    XDestroyImage(img);
    int n = FrameIndex(show);
    if (n < 0 && frameCount < kMaxFrames) {
      n = frameCount++;
      frames[n] = show;
      firstSeen[n] = t;
      caughtUp[n] = -1;
    }
    ++snapshots;
    const int k = FrameIndex(mirror);
    if (k >= 0 && caughtUp[k] < 0) caughtUp[k] = t;
    if (show == mirror) ++same;
    if (k < 0 || n < 0) {
      ++unknown;
    } else {
      const int lag = n - k;
      ++behind[lag <= 0 ? 0 : (lag == 1 ? 1 : 2)];
    }
  }
  double* catchup = calloc(frameCount > 0 ? frameCount : 1, sizeof(double));
  int caught = 0, skipped = 0;
  for (int i = 0; i < frameCount; ++i) {
    if (caughtUp[i] < 0) {
      ++skipped;
    } else {
      catchup[caught++] = caughtUp[i] - firstSeen[i];
    }
  }
  qsort(catchup, caught, sizeof(double), CompareDouble);
  printf("snapshots %ld show_frames %d same %.1f\n", snapshots, frameCount,
         snapshots > 0 ? 100.0 * same / snapshots : 0.0);
  printf("behind0 %ld behind1 %ld behind2+ %ld unknown %ld\n", behind[0], behind[1], behind[2],
         unknown);
  printf("skipped %d\n", skipped);
  printf("catchup_ms median %.1f max %.1f\n", caught > 0 ? catchup[caught / 2] : -1.0,
         caught > 0 ? catchup[caught - 1] : -1.0);
  free(catchup);
  XCloseDisplay(dpy);
  return 0;
}
