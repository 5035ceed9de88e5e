/* A plain X client without any accessibility support, for the end-to-end
 * tests: one window per argument group, with the window class, an optional
 * _GTK_APPLICATION_ID and an optional _NET_WM_PID claiming any pid. Prints
 * "ready" once its windows are mapped, then waits to be killed.
 *
 *   fixture-x11-client [--override-redirect] INSTANCE CLASS TITLE APP_ID|- CLAIMED_PID|0
 *                      [more groups of 5]
 *
 * --override-redirect: the windows bypass the window manager, as menus and
 * tooltips do. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void set_text(Display* display, Window window, const char* property, const char* type,
                     const char* text) {
  XChangeProperty(display, window, XInternAtom(display, property, False),
                  XInternAtom(display, type, False), 8, PropModeReplace, (const unsigned char*)text,
                  (int)strlen(text));
}

int main(int argc, char** argv) {
  int override_redirect = argc > 1 && strcmp(argv[1], "--override-redirect") == 0;
  if (override_redirect) {
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  if (argc < 6 || (argc - 1) % 5 != 0) {
    fprintf(stderr,
            "usage: %s [--override-redirect] INSTANCE CLASS TITLE APP_ID|- CLAIMED_PID|0 ...\n",
            argv[0]);
    return 64;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "no display\n");
    return 1;
  }
  for (int i = 1; i + 4 < argc; i += 5) {
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 40 * i, 30 * i, 240,
                                        160, 0, 0, WhitePixel(display, DefaultScreen(display)));
    if (override_redirect) {
      XSetWindowAttributes attributes = {.override_redirect = True};
      XChangeWindowAttributes(display, window, CWOverrideRedirect, &attributes);
    }
    XClassHint hint = {argv[i], argv[i + 1]};
    XSetClassHint(display, window, &hint);
    set_text(display, window, "_NET_WM_NAME", "UTF8_STRING", argv[i + 2]);
    XStoreName(display, window, argv[i + 2]);
    if (strcmp(argv[i + 3], "-") != 0) {
      set_text(display, window, "_GTK_APPLICATION_ID", "UTF8_STRING", argv[i + 3]);
    }
    long claimed = strtol(argv[i + 4], NULL, 10);
    if (claimed != 0) {
      XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                      PropModeReplace, (unsigned char*)&claimed, 1);
    }
    XMapWindow(display, window);
  }
  XSync(display, False);
  printf("ready\n");
  fflush(stdout);
  for (;;) pause();
}
