/* Starts a program and reports, from X events, when its window appears and
 * what it shows: the moment the window is mapped (MapNotify on the root
 * window), the first frame in which it shows a given background colour, the
 * first frame in which the splash mark's ring has begun to draw, the moment
 * a second window of the same title is mapped (the shell revealing its main
 * window behind the splash window) and the moment the first window goes
 * away. Pixels are read right after each damage report of the window, so the
 * times are those of the frames themselves, not of a poll.
 *
 *   xwatch --title TITLE --ink RRGGBB [--ring] [--until EVENT] [--timeout S] -- CMD [ARG]...
 *
 * Prints one line per event: "clock MS" first (the start instant on the
 * monotonic clock, so that other observers such as a server can time their
 * own events from it), "pid N", then "mapped MS", "branded MS", "ring MS",
 * "revealed MS" and "closed MS", in milliseconds since just before the
 * program was started. Ends after the --until event (default: ring with
 * --ring, else branded) or the time-out; the program is left running.
 */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <fcntl.h>
#include <math.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double t0;

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static void report(const char* event) {
  printf("%s %.1f\n", event, now_ms() - t0);
  fflush(stdout);
}

static int near(unsigned long pixel, int r, int g, int b, int tolerance) {
  int pr = (pixel >> 16) & 0xFF, pg = (pixel >> 8) & 0xFF, pb = pixel & 0xFF;
  return abs(pr - r) <= tolerance && abs(pg - g) <= tolerance && abs(pb - b) <= tolerance;
}

/* All four corners in the background colour: the window shows its frame. */
static int shows_background(XImage* img, int r, int g, int b) {
  int w = img->width, h = img->height;
  int xs[4] = {2, w - 3, 2, w - 3}, ys[4] = {2, 2, h - 3, h - 3};
  for (int i = 0; i < 4; i++) {
    if (!near(XGetPixel(img, xs[i], ys[i]), r, g, b, 3))
      return 0;
  }
  return 1;
}

/* The mark's ring draws itself clockwise from 12 o'clock around the red
 * core; it has begun once a light pixel shows on its first eighth. The core
 * is found by its colour, so the page's layout may put it anywhere. */
static int ring_has_begun(XImage* img) {
  long sx = 0, sy = 0, n = 0;
  for (int y = 0; y < img->height; y += 2) {
    for (int x = 0; x < img->width; x += 2) {
      if (near(XGetPixel(img, x, y), 0xE5, 0x34, 0x1E, 24)) {
        sx += x;
        sy += y;
        n++;
      }
    }
  }
  if (n < 20)
    return 0;
  double cx = (double)sx / n, cy = (double)sy / n;
  const double radius = 64.0 * 96.0 / 200.0; /* the ring's centre line, in pixels */
  for (int deg = 4; deg <= 45; deg += 3) {
    double a = deg * M_PI / 180.0;
    int x = (int)lround(cx + radius * sin(a)), y = (int)lround(cy - radius * cos(a));
    if (x < 0 || y < 0 || x >= img->width || y >= img->height)
      continue;
    unsigned long p = XGetPixel(img, x, y);
    if (((p >> 16) & 0xFF) > 150 && ((p >> 8) & 0xFF) > 150 && (p & 0xFF) > 150)
      return 1;
  }
  return 0;
}

static int title_is(Display* dpy, Window w, const char* title) {
  char* name = NULL;
  int same = 0;
  if (XFetchName(dpy, w, &name) && name) {
    same = strcmp(name, title) == 0;
    XFree(name);
  }
  return same;
}

static void usage(void) {
  fprintf(stderr, "usage: xwatch --title T --ink RRGGBB [--ring]"
                  " [--until mapped|branded|ring|revealed|closed]"
                  " [--timeout S] -- CMD [ARG]...\n");
  exit(2);
}

int main(int argc, char** argv) {
  const char* title = NULL;
  const char* until = NULL;
  unsigned ink = 0;
  int want_ring = 0;
  double timeout_s = 60;
  int i = 1;
  for (; i < argc; i++) {
    if (!strcmp(argv[i], "--title") && i + 1 < argc)
      title = argv[++i];
    else if (!strcmp(argv[i], "--ink") && i + 1 < argc)
      ink = (unsigned)strtoul(argv[++i], NULL, 16);
    else if (!strcmp(argv[i], "--ring"))
      want_ring = 1;
    else if (!strcmp(argv[i], "--until") && i + 1 < argc)
      until = argv[++i];
    else if (!strcmp(argv[i], "--timeout") && i + 1 < argc)
      timeout_s = atof(argv[++i]);
    else if (!strcmp(argv[i], "--")) {
      i++;
      break;
    } else
      usage();
  }
  if (!title || i >= argc)
    usage();
  if (!until)
    until = want_ring ? "ring" : "branded";
  int ir = (ink >> 16) & 0xFF, ig = (ink >> 8) & 0xFF, ib = ink & 0xFF;

  Display* dpy = XOpenDisplay(NULL);
  if (!dpy) {
    fprintf(stderr, "xwatch: cannot open the display\n");
    return 1;
  }
  int damage_event, damage_error;
  if (!XDamageQueryExtension(dpy, &damage_event, &damage_error)) {
    fprintf(stderr, "xwatch: no DAMAGE extension\n");
    return 1;
  }
  Window root = DefaultRootWindow(dpy);
  XSelectInput(dpy, root, SubstructureNotifyMask);
  XSync(dpy, False);

  t0 = now_ms();
  printf("clock %.1f\n", t0);
  pid_t pid = fork();
  if (pid < 0)
    return 1;
  if (pid == 0) {
    close(ConnectionNumber(dpy));
    /* The program must not hold this client's output open after it ends. */
    int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) {
      dup2(quiet, STDOUT_FILENO);
      dup2(quiet, STDERR_FILENO);
      close(quiet);
    }
    execvp(argv[i], argv + i);
    _exit(127);
  }
  printf("pid %d\n", (int)pid);
  fflush(stdout);

  Window watched = 0;
  Damage damage = 0;
  int mapped = 0, branded = 0, ring = 0, revealed = 0, closed = 0;
  const double deadline = t0 + timeout_s * 1000;
  for (;;) {
    if (!strcmp(until, "mapped") && mapped)
      break;
    if (!strcmp(until, "branded") && branded)
      break;
    if (!strcmp(until, "ring") && ring)
      break;
    if (!strcmp(until, "revealed") && revealed)
      break;
    if (closed)
      break;
    if (!XPending(dpy)) {
      double left = deadline - now_ms();
      if (left <= 0)
        break;
      struct pollfd pfd = {ConnectionNumber(dpy), POLLIN, 0};
      poll(&pfd, 1, (int)(left < 50 ? left : 50));
      continue;
    }
    XEvent ev;
    XNextEvent(dpy, &ev);
    int look = 0;
    if (ev.type == MapNotify && !watched && title_is(dpy, ev.xmap.window, title)) {
      watched = ev.xmap.window;
      mapped = 1;
      report("mapped");
      damage = XDamageCreate(dpy, watched, XDamageReportNonEmpty);
      XSelectInput(dpy, watched, StructureNotifyMask);
      look = 1; /* it may have drawn before the damage object existed */
    } else if (ev.type == MapNotify && watched && !revealed && ev.xmap.window != watched &&
               title_is(dpy, ev.xmap.window, title)) {
      revealed = 1;
      report("revealed");
    } else if (ev.type == damage_event + XDamageNotify &&
               ((XDamageNotifyEvent*)&ev)->drawable == watched) {
      XDamageSubtract(dpy, damage, None, None);
      look = 1;
    } else if ((ev.type == UnmapNotify && ev.xunmap.window == watched) ||
               (ev.type == DestroyNotify && ev.xdestroywindow.window == watched)) {
      if (watched && !closed) {
        closed = 1;
        report("closed");
      }
    }
    if (look && watched && (!branded || (want_ring && !ring))) {
      XWindowAttributes attrs;
      if (!XGetWindowAttributes(dpy, watched, &attrs))
        continue;
      XImage* img = XGetImage(dpy, watched, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
      if (!img)
        continue;
      if (!branded && shows_background(img, ir, ig, ib)) {
        branded = 1;
        report("branded");
      }
      if (want_ring && !ring && ring_has_begun(img)) {
        ring = 1;
        report("ring");
      }
      XDestroyImage(img);
    }
  }
  XCloseDisplay(dpy);
  return mapped ? 0 : 1;
}
