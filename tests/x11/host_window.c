/* host_window: a foreign X window for the preview tests, standing in for
 * the settings program of a desktop that embeds a screen saver.
 *
 *   host_window WIDTH HEIGHT [X Y]
 *
 * Creates a top-level window of exactly WIDTH x HEIGHT at (X, Y) (default
 * 50, 50), maps it, and prints its id in decimal on stdout, one line, once
 * it is mapped. Then it reads commands from stdin, one per line, and
 * answers each with one line on stdout:
 *
 *   size W H      resize to W x H; answers "ok"
 *   geometry      answers "X Y W H" of the window in root coordinates
 *   children      answers one line "ID X Y W H" per child window (position in
 *                 the host), then "end"
 *   destroy       destroys the window; answers "ok" and goes on reading
 *   wait-child MS waits until the window has a mapped child; answers
 *                 "child T" with T the milliseconds since the command arrived,
 *                 or "timeout" after MS milliseconds
 *   wait-drawn MS [PERCENT]
 *                 polls the window's pixels (its children's drawing included)
 *                 until PERCENT (default 10) of them are neither white (the
 *                 host's own background) nor black (an empty preview);
 *                 answers "drawn T" as above, or "timeout"
 *   quit          (or end of input) ends the program
 *
 * Errors from X (a child that goes away while being listed) are ignored.
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int IgnoreErrors(Display* display, XErrorEvent* event) {
  (void)display;
  (void)event;
  return 0;
}

static void WaitMapped(Display* display, Window window) {
  XEvent event;
  for (;;) {
    XWindowEvent(display, window, StructureNotifyMask, &event);
    if (event.type == MapNotify) return;
  }
}

static double NowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int HasMappedChild(Display* display, Window window) {
  Window root_return, parent_return, *children = NULL;
  unsigned count = 0;
  int mapped = 0;
  if (!XQueryTree(display, window, &root_return, &parent_return, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !mapped; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable) mapped = 1;
  }
  if (children) XFree(children);
  return mapped;
}

/* True when at least `percent` of the window's pixels are drawn content. */
static int Drawn(Display* display, Window window, unsigned percent) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(display, window, &a) || a.map_state != IsViewable) return 0;
  XImage* image = XGetImage(display, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) return 0;
  long content = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      unsigned long p = XGetPixel(image, x, y) & 0xFFFFFF;
      if (p != 0 && p != 0xFFFFFF) ++content;
    }
  XDestroyImage(image);
  return content * 100 >= (long)percent * a.width * a.height;
}

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    fprintf(stderr, "usage: host_window WIDTH HEIGHT [X Y]\n");
    return 2;
  }
  unsigned width = (unsigned)strtoul(argv[1], NULL, 10);
  unsigned height = (unsigned)strtoul(argv[2], NULL, 10);
  int x = argc == 5 ? atoi(argv[3]) : 50;
  int y = argc == 5 ? atoi(argv[4]) : 50;
  if (width == 0 || height == 0) {
    fprintf(stderr, "host_window: width and height must be at least 1\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "host_window: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(IgnoreErrors);
  int screen = DefaultScreen(display);
  Window root = RootWindow(display, screen);
  XSetWindowAttributes attributes;
  attributes.background_pixel = WhitePixel(display, screen);
  attributes.event_mask = StructureNotifyMask;
  /* Override-redirect keeps a window manager, if any, from moving or framing
   * it, so its geometry is exactly what was asked for. */
  attributes.override_redirect = True;
  Window host =
      XCreateWindow(display, root, x, y, width, height, 0, CopyFromParent, InputOutput,
                    CopyFromParent, CWBackPixel | CWEventMask | CWOverrideRedirect, &attributes);
  XStoreName(display, host, "host_window");
  XMapWindow(display, host);
  WaitMapped(display, host);
  printf("%lu\n", (unsigned long)host);
  fflush(stdout);

  int alive = 1;
  char line[256];
  while (fgets(line, sizeof line, stdin)) {
    unsigned w, h;
    if (sscanf(line, "size %u %u", &w, &h) == 2 && w > 0 && h > 0) {
      if (alive) XResizeWindow(display, host, w, h);
      XSync(display, False);
      puts("ok");
    } else if (strncmp(line, "geometry", 8) == 0) {
      XWindowAttributes a;
      Window child;
      int rx = 0, ry = 0;
      if (alive && XGetWindowAttributes(display, host, &a)) {
        XTranslateCoordinates(display, host, root, 0, 0, &rx, &ry, &child);
        printf("%d %d %d %d\n", rx, ry, a.width, a.height);
      } else {
        puts("none");
      }
    } else if (strncmp(line, "children", 8) == 0) {
      Window root_return, parent_return, *children = NULL;
      unsigned count = 0;
      XSync(display, False);
      if (alive && XQueryTree(display, host, &root_return, &parent_return, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
          XWindowAttributes a;
          if (XGetWindowAttributes(display, children[i], &a))
            printf("%lu %d %d %d %d\n", (unsigned long)children[i], a.x, a.y, a.width, a.height);
        }
        if (children) XFree(children);
      }
      puts("end");
    } else if (strncmp(line, "destroy", 7) == 0) {
      if (alive) XDestroyWindow(display, host);
      XSync(display, False);
      alive = 0;
      puts("ok");
    } else if (sscanf(line, "wait-child %u", &w) == 1) {
      double start = NowMs();
      int found = 0;
      while (alive && !(found = HasMappedChild(display, host)) && NowMs() - start < w) usleep(1000);
      if (found)
        printf("child %.0f\n", NowMs() - start);
      else
        puts("timeout");
    } else if (sscanf(line, "wait-drawn %u", &w) == 1) {
      unsigned percent = 10;
      sscanf(line, "wait-drawn %u %u", &w, &percent);
      double start = NowMs();
      int drawn = 0;
      while (alive && !(drawn = Drawn(display, host, percent)) && NowMs() - start < w) usleep(2000);
      if (drawn)
        printf("drawn %.0f\n", NowMs() - start);
      else
        puts("timeout");
    } else if (strncmp(line, "quit", 4) == 0) {
      break;
    } else {
      puts("?");
    }
    fflush(stdout);
  }
  XCloseDisplay(display);
  return 0;
}
