/* Start-up latency as the user sees it: starts a command and samples the X
 * screen until enough pixels of a marker colour are on it, then prints the
 * milliseconds from just before the start to the first sample that showed
 * them. It measures the screen, not any program's own clock, so it times a
 * Windows program under Wine and a native Linux viewer alike.
 *
 *   screen_probe R G B TOLERANCE MIN_PIXELS TIMEOUT_MS [--wait-file F] [--linger MS] -- command...
 *
 * Pixels are tested on a grid of every 4th pixel in both directions. After the
 * marker was seen it waits up to 5 s for F to exist (a startup report) and
 * then lingers MS milliseconds before it kills the command's process group.
 * Output: "screen_ms=<ms>" or "screen_ms=timeout". Native Linux code (Xlib). */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

static int count_marker(XImage* image, int r, int g, int b, int tolerance) {
  int count = 0;
  for (int y = 0; y < image->height; y += 4) {
    for (int x = 0; x < image->width; x += 4) {
      unsigned long p = XGetPixel(image, x, y);
      int pr = (int)((p >> 16) & 255), pg = (int)((p >> 8) & 255), pb = (int)(p & 255);
      if (abs(pr - r) <= tolerance && abs(pg - g) <= tolerance && abs(pb - b) <= tolerance) ++count;
    }
  }
  return count;
}

int main(int argc, char** argv) {
  if (argc < 9) {
    fprintf(stderr, "usage: screen_probe R G B TOL MIN TIMEOUT_MS [--wait-file F] [--linger MS] -- cmd...\n");
    return 2;
  }
  int r = atoi(argv[1]), g = atoi(argv[2]), b = atoi(argv[3]), tolerance = atoi(argv[4]);
  int min_pixels = atoi(argv[5]);
  double timeout = atof(argv[6]);
  const char* wait_file = NULL;
  int linger = 0, i = 7;
  for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
    if (strcmp(argv[i], "--wait-file") == 0 && i + 1 < argc) wait_file = argv[++i];
    else if (strcmp(argv[i], "--linger") == 0 && i + 1 < argc) linger = atoi(argv[++i]);
  }
  if (i + 1 >= argc) return 2;
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "screen_probe: no X display\n");
    return 2;
  }
  Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, root, &attributes);

  double start = now_ms();
  pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    execvp(argv[i + 1], argv + i + 1);
    _exit(127);
  }
  setpgid(child, child);
  double seen = -1;
  while (now_ms() - start < timeout) {
    XImage* image = XGetImage(display, root, 0, 0, (unsigned)attributes.width, (unsigned)attributes.height,
                              AllPlanes, ZPixmap);
    double sampled = now_ms();
    if (image) {
      int count = count_marker(image, r, g, b, tolerance);
      XDestroyImage(image);
      if (count >= min_pixels) {
        seen = sampled - start;
        break;
      }
    }
    if (waitpid(child, NULL, WNOHANG) == child) {
      child = 0;
      break;
    }
    usleep(1000);
  }
  if (seen >= 0) printf("screen_ms=%.1f\n", seen);
  else printf("screen_ms=timeout\n");
  fflush(stdout);
  if (child > 0) {
    struct stat st;
    double wait_start = now_ms();
    while (wait_file && stat(wait_file, &st) != 0 && now_ms() - wait_start < 5000) usleep(5000);
    if (linger > 0) usleep((useconds_t)linger * 1000);
    kill(-child, SIGKILL);
    waitpid(child, NULL, 0);
  }
  XCloseDisplay(display);
  return seen >= 0 ? 0 : 1;
}
