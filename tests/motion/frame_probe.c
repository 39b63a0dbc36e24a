/* Counts the frames that reach the X server: every change of the root
 * window's contents (XDamage) for SECONDS, one line "frame MS" per damage
 * report, MS from the probe's start. A frame drawn in several pieces gives
 * one report when the pieces come together, since the damage is taken
 * away only after each report.
 *
 *   frame_probe SECONDS
 *
 * Exits 2 when the display or the extension is missing. */
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double NowMs(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
  if (argc != 2 || atof(argv[1]) <= 0) {
    fprintf(stderr, "usage: frame_probe SECONDS\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "frame_probe: no display\n");
    return 2;
  }
  int event_base, error_base;
  if (!XDamageQueryExtension(display, &event_base, &error_base)) {
    fprintf(stderr, "frame_probe: the server has no DAMAGE extension\n");
    return 2;
  }
  const Window root = DefaultRootWindow(display);
  const Damage damage = XDamageCreate(display, root, XDamageReportNonEmpty);
  XSync(display, False);
  const double start = NowMs();
  const double end = start + atof(argv[1]) * 1000;
  struct pollfd p = {ConnectionNumber(display), POLLIN, 0};
  for (;;) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == event_base + XDamageNotify) {
        printf("frame %.1f\n", NowMs() - start);
        XDamageSubtract(display, damage, None, None);
      }
    }
    XFlush(display);
    const double now = NowMs();
    if (now >= end) break;
    poll(&p, 1, (int)(end - now) + 1);
  }
  fflush(stdout);
  XDamageDestroy(display, damage);
  XCloseDisplay(display);
  return 0;
}
