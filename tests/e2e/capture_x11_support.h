/*
 * Opens a connection to the X server for each test and creates windows on it whose pixels can be
 * predicted. A test describes a window, the fixture turns the description into server requests and
 * waits until they are processed, and the capture adapter then sees the window over its own
 * connection. The search helpers map a window id back to its entry in the adapter's list. Pattern
 * colours come from one function, so drawing and checking agree.
 */
#pragma once
// The X11 capture tests' fixture: windows made with a known pattern on the
// test's own X server (run under with-desktop).
// gtest first: Xlib's macros (None, Bool) would break its templates.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "capture/shot.h"
#include "decoded_png.h"
#include "fake_platform.h"
#include "common/inspect_error.h"
#include "platform/x11/capture/screen_capture.h"
#include "platform/x11/bound.h"

namespace CaptureX11Support {

constexpr int kBlock = 100;  // pattern cell, in pixels

// A distinct opaque colour for every cell of the pattern, never the cover's.
inline std::uint32_t cellColour(int column, int row) {
  // Each cell starts at 0x102030; the column steps red, the row blue, and their XOR green. Column
  // 1, row 2 gives 0x102030 + 0x2a0000 + 0x78 + 3 * 0x1900 = 0x3a6ba8.
  return 0x102030u + static_cast<std::uint32_t>(column) * 0x2a0000u +
         static_cast<std::uint32_t>(row) * 0x00003cu +
         static_cast<std::uint32_t>(column ^ row) * 0x001900u;
}
constexpr std::uint32_t kCover = 0xff00ff;

// Tests fill this by position, so a new field belongs at the end with a default.
struct WindowSpec {
  int x, y, width, height;
  // A long because Xlib reads format 32 property data as longs, even where those have 64 bits.
  std::optional<long> pid;
  std::optional<std::string> netName;     // _NET_WM_NAME, UTF-8
  std::optional<std::string> legacyName;  // WM_NAME, Latin-1
  bool wmClass = true;
  bool pattern = false;  // the cell pattern as background, else kCover
  bool map = true;
  const char* type = nullptr;
};

class CaptureX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr) << "run under with-desktop";
  }
  void TearDown() override {
    // Runs even when SetUp failed, hence the check. Closing the connection also makes the server
    // destroy the windows the test left behind.
    if (display_) XCloseDisplay(display_);
  }

  Window make(const WindowSpec& want) {
    Display* d = display_;
    const Window root = DefaultRootWindow(d);
    XSetWindowAttributes attributes{};
    unsigned long mask = 0;
    Pixmap background = None;
    if (want.pattern) {
      // As a background, the pattern is repainted by the server itself, so no test needs an event
      // loop. The depth must match the window's, which is copied from the root.
      background = XCreatePixmap(d, root, want.width, want.height, DefaultDepth(d, 0));
      GC gc = XCreateGC(d, background, 0, nullptr);
      // Rounds up to whole cells: a width of 250 draws columns 0 to 2, the last one cut off by the
      // pixmap.
      for (int row = 0; row * kBlock < want.height; ++row) {
        for (int column = 0; column * kBlock < want.width; ++column) {
          XSetForeground(d, gc, cellColour(column, row));
          XFillRectangle(d, background, gc, column * kBlock, row * kBlock, kBlock, kBlock);
        }
      }
      XFreeGC(d, gc);
      attributes.background_pixmap = background;
      mask |= CWBackPixmap;
    } else {
      attributes.background_pixel = kCover;
      mask |= CWBackPixel;
    }
    const Window w = XCreateWindow(d, root, want.x, want.y, want.width, want.height, 0,
                                   CopyFromParent, InputOutput, CopyFromParent, mask, &attributes);
    // The server keeps the background for as long as the window uses it, so the id can go now.
    if (background != None) XFreePixmap(d, background);
    if (want.wmClass) {
      char name[] = "capture-test";
      char cls[] = "CaptureTest";
      XClassHint hint{name, cls};
      XSetClassHint(d, w, &hint);
    }
    if (want.pid) {
      XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&*want.pid), 1);
    }
    if (want.netName) {
      XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False),
                      XInternAtom(d, "UTF8_STRING", False), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(want.netName->data()),
                      static_cast<int>(want.netName->size()));
    }
    if (want.legacyName) {
      XChangeProperty(d, w, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(want.legacyName->data()),
                      static_cast<int>(want.legacyName->size()));
    }
    if (want.type) {
      const Atom type = XInternAtom(d, want.type, False);
      XChangeProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(&type), 1);
    }
    if (want.map) XMapWindow(d, w);
    // Without this the requests could still sit in this connection's buffer when the adapter lists
    // windows over another.
    XSync(d, False);
    return w;
  }

  // The result points into the list, so it is valid only while that list lives unchanged.
  static const CaptureWindow* find(const std::vector<CaptureWindow>& list, Window w) {
    for (const auto& entry : list) {
      if (entry.id == w) return &entry;
    }
    return nullptr;
  }

  static std::size_t indexOf(const std::vector<CaptureWindow>& list, Window w) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i].id == w) return i;
    }
    // A missing window sorts after all listed ones, so check presence before comparing positions.
    return list.size();
  }

  Display* display_ = nullptr;
};

}  // namespace CaptureX11Support
