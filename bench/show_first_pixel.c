/* Runs a command and reports, in milliseconds from its start, when its
 * first window was mapped and when the screen pixel (X, Y) first came within
 * 16 of the colour R G B. For bench/show_bench.sh.
 *
 *   show_first_pixel X Y R G B TIMEOUT_MS -- COMMAND...
 *
 * Prints "mapped MS" and "pixel MS" (or "pixel timeout"), leaves the command
 * running and prints its pid as "pid PID". */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static double NowMs(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static int Near(long a, long b) {
  return labs(a - b) <= 16;
}

int main(int argc, char** argv) {
  if (argc < 9) {
    fprintf(stderr, "usage: show_first_pixel X Y R G B TIMEOUT_MS -- COMMAND...\n");
    return 2;
  }
  const int x = atoi(argv[1]), y = atoi(argv[2]);
  const long r = atol(argv[3]), g = atol(argv[4]), b = atol(argv[5]);
  const double timeout = atof(argv[6]);
  Display* dpy = XOpenDisplay(NULL);
  if (dpy == NULL) return 1;
  const Window root = DefaultRootWindow(dpy);
  XSelectInput(dpy, root, SubstructureNotifyMask);
  XSync(dpy, False);
  const double start = NowMs();
  const pid_t pid = fork();
  if (pid == 0) {
    /* The caller reads our output to its end: the command must not hold it. */
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execvp(argv[8], argv + 8);
    _exit(127);
  }
  double mapped = -1;
  for (;;) {
    const double t = NowMs() - start;
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type == MapNotify && mapped < 0) mapped = NowMs() - start;
    }
    XImage* img = XGetImage(dpy, root, x, y, 1, 1, AllPlanes, ZPixmap);
    if (img != NULL) {
      const unsigned long p = XGetPixel(img, 0, 0);
      XDestroyImage(img);
      if (Near((p >> 16) & 0xFF, r) && Near((p >> 8) & 0xFF, g) && Near(p & 0xFF, b)) {
        printf("mapped %.0f\npixel %.0f\npid %d\n", mapped, t, (int)pid);
        return 0;
      }
    }
    if (t > timeout) {
      printf("mapped %.0f\npixel timeout\npid %d\n", mapped, (int)pid);
      return 1;
    }
    usleep(1000);
  }
}
