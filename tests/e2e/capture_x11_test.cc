// The X11 capture adapter and the screenshot path against a real X server
// (run under with-desktop): windows made here with a known pattern, partly
// covered by another window.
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

#include "capture/capture_choice.h"
#include "capture/shot.h"
#include "decoded_png.h"
#include "fake_platform.h"
#include "inspect/inspect_error.h"
#include "platform/linux/x11_capture.h"
#include "platform/linux/x11_capture_bound.h"

namespace {

constexpr int kBlock = 100;  // pattern cell, in pixels

// A distinct opaque colour for every cell of the pattern, never the cover's.
std::uint32_t cellColour(int column, int row) {
  return 0x102030u + static_cast<std::uint32_t>(column) * 0x2a0000u +
         static_cast<std::uint32_t>(row) * 0x00003cu +
         static_cast<std::uint32_t>(column ^ row) * 0x001900u;
}
constexpr std::uint32_t kCover = 0xff00ff;

struct WindowSpec {
  int x, y, width, height;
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
    if (display_) XCloseDisplay(display_);
  }

  Window make(const WindowSpec& want) {
    Display* d = display_;
    const Window root = DefaultRootWindow(d);
    XSetWindowAttributes attributes{};
    unsigned long mask = 0;
    Pixmap background = None;
    if (want.pattern) {
      background = XCreatePixmap(d, root, want.width, want.height, DefaultDepth(d, 0));
      GC gc = XCreateGC(d, background, 0, nullptr);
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
    XSync(d, False);
    return w;
  }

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
    return list.size();
  }

  Display* display_ = nullptr;
};

TEST_F(CaptureX11Test, ListsOnScreenClientWindowsTopmostFirst) {
  const Window below = make({10, 20, 300, 200, 4001, "Pattern \u2713", "ignored", true, true});
  const Window above = make({50, 60, 120, 80, 4002, std::nullopt, "Caf\xe9", true, false});
  const Window noPid = make({0, 0, 50, 50, std::nullopt, std::nullopt, std::nullopt});
  const Window unmapped = make({0, 0, 50, 50, 4003, "hidden", {}, true, false, false});
  const Window desktop =
      make({0, 0, 50, 50, 4004, "desk", {}, true, false, true, "_NET_WM_WINDOW_TYPE_DESKTOP"});
  const Window noClass = make({0, 0, 50, 50, 4005, "bare", {}, false});

  LinuxScreenCapture capture;
  const auto list = capture.windows();

  const auto* b = find(list, below);
  const auto* a = find(list, above);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_LT(indexOf(list, above), indexOf(list, below));
  // The owner is what the server knows, not what _NET_WM_PID claims.
  EXPECT_EQ(b->ownerPid, std::optional<std::int32_t>(getpid()));
  EXPECT_EQ(b->title, std::optional<std::string>("Pattern \u2713"));
  EXPECT_EQ(b->frame.x, 10);
  EXPECT_EQ(b->frame.y, 20);
  EXPECT_EQ(b->frame.width, 300);
  EXPECT_EQ(b->frame.height, 200);
  EXPECT_EQ(a->title, std::optional<std::string>("Caf\u00e9"));  // Latin-1 WM_NAME as UTF-8

  const auto* n = find(list, noPid);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->ownerPid, std::optional<std::int32_t>(getpid()));
  EXPECT_FALSE(n->title.has_value());
  EXPECT_EQ(find(list, unmapped), nullptr);
  EXPECT_EQ(find(list, desktop), nullptr);
  EXPECT_EQ(find(list, noClass), nullptr);
}

struct ShotCase {
  const char* name;
  int x, y, width, height;  // the patterned window
  std::uint32_t pixelsWide, pixelsHigh;
};

void PrintTo(const ShotCase& c, std::ostream* os) { *os << c.name; }

class CaptureX11Shot : public CaptureX11Test, public ::testing::WithParamInterface<ShotCase> {};

// The cover lies over the window's top-left cells; the capture shows the
// cells, not the cover. The second case is wider than the screen and shrinks.
TEST_P(CaptureX11Shot, CoveredPartShowsThePattern) {
  const auto& c = GetParam();
  constexpr long kPid = 5150;
  make({c.x, c.y, c.width, c.height, kPid, "Patterned", {}, true, true});
  make({c.x - 20, c.y - 20, 260, 170, kPid + 1, "Cover", {}, true, false});

  FakePlatform fakes;
  LinuxScreenCapture capture;
  Platform base = fakes.platform();
  Platform platform{base.system, base.accessibility, base.apps, capture, base.identity};
  const WindowRect frame{static_cast<double>(c.x), static_cast<double>(c.y),
                         static_cast<double>(c.width), static_cast<double>(c.height)};
  const std::string text = Inspect::shot(getpid(), frame, std::string("Patterned"), platform);

  const auto bytes = decodeBase64(text);
  ASSERT_TRUE(bytes.has_value());
  const auto png = decodePng(*bytes);
  ASSERT_TRUE(png.has_value());
  ASSERT_EQ(png->width, c.pixelsWide);
  ASSERT_EQ(png->height, c.pixelsHigh);

  const double sx = static_cast<double>(c.pixelsWide) / c.width;
  const double sy = static_cast<double>(c.pixelsHigh) / c.height;
  for (int row = 0; (row + 1) * kBlock <= c.height; ++row) {
    for (int column = 0; (column + 1) * kBlock <= c.width; ++column) {
      const auto px = static_cast<std::uint32_t>((column * kBlock + kBlock / 2) * sx);
      const auto py = static_cast<std::uint32_t>((row * kBlock + kBlock / 2) * sy);
      EXPECT_EQ(png->pixel(px, py), cellColour(column, row) << 8 | 0xff)
          << "cell " << column << "," << row;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CaptureX11Shot,
                         testing::Values(ShotCase{"Enlarged", 100, 100, 400, 300, 800, 600},
                                         ShotCase{"ShrunkAndPartlyOffScreen", 300, 100, 2000, 500,
                                                  1568, 392}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where a window's contents are: reparented into a window manager's frame,
// and with client-side shadows (_GTK_FRAME_EXTENTS) on a 32-bit visual whose
// shadow margin is transparent. The candidate's frame is the client area in
// root coordinates and the image is exactly that area, opaque.
struct ClientAreaCase {
  const char* name;
  bool reparented;       // inside a frame window at 100,100 with the client at 7,25
  long extents[4];       // _GTK_FRAME_EXTENTS left, right, top, bottom; all 0: none set
  int clientX, clientY;  // expected client area origin
  int clientW, clientH;  // expected client area size
};

void PrintTo(const ClientAreaCase& c, std::ostream* os) { *os << c.name; }

class CaptureX11ClientArea : public CaptureX11Test,
                             public ::testing::WithParamInterface<ClientAreaCase> {};

TEST_P(CaptureX11ClientArea, FrameAndImageAreTheClientArea) {
  const auto& c = GetParam();
  constexpr long kPid = 8100;
  constexpr int kWidth = 240, kHeight = 160;
  constexpr std::uint32_t kInside = 0x3c9a55;  // opaque content
  Display* d = display_;
  const Window root = DefaultRootWindow(d);
  XVisualInfo info{};
  ASSERT_TRUE(XMatchVisualInfo(d, DefaultScreen(d), 32, TrueColor, &info));

  Window frame = None;
  if (c.reparented) {
    XSetWindowAttributes fa{};
    fa.background_pixel = kCover;  // the decorations
    frame = XCreateWindow(d, root, 100, 100, kWidth + 14, kHeight + 32, 0, CopyFromParent,
                          InputOutput, CopyFromParent, CWBackPixel, &fa);
  }
  XSetWindowAttributes attributes{};
  attributes.colormap = XCreateColormap(d, root, info.visual, AllocNone);
  attributes.border_pixel = 0;
  attributes.background_pixel = 0;  // transparent shadow margin
  const Window client =
      XCreateWindow(d, frame != None ? frame : root, c.reparented ? 7 : 100,
                    c.reparented ? 25 : 100, kWidth, kHeight, 0, 32, InputOutput, info.visual,
                    CWColormap | CWBorderPixel | CWBackPixel, &attributes);
  char name[] = "capture-test";
  char cls[] = "CaptureTest";
  XClassHint hint{name, cls};
  XSetClassHint(d, client, &hint);
  XChangeProperty(d, client, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&kPid), 1);
  const bool withExtents = c.extents[0] || c.extents[1] || c.extents[2] || c.extents[3];
  if (withExtents) {
    XChangeProperty(d, client, XInternAtom(d, "_GTK_FRAME_EXTENTS", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(c.extents), 4);
  }
  if (frame != None) {
    // What a window manager announces: the client, not its frame.
    XChangeProperty(d, root, XInternAtom(d, "_NET_CLIENT_LIST", False), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&client), 1);
    XMapWindow(d, frame);
  }
  XMapWindow(d, client);
  // The content, opaque, inside the shadow margin (the expected client area).
  const int originX = c.reparented ? 107 : 100;
  const int originY = c.reparented ? 125 : 100;
  const auto paint = [&] {
    GC gc = XCreateGC(d, client, 0, nullptr);
    XSetForeground(d, gc, 0xff000000u | kInside);
    XFillRectangle(d, client, gc, c.clientX - originX, c.clientY - originY,
                   static_cast<unsigned>(c.clientW), static_cast<unsigned>(c.clientH));
    XFreeGC(d, gc);
    XSync(d, False);
  };
  paint();

  LinuxScreenCapture capture;
  const auto list = capture.windows();
  const auto* entry = find(list, client);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->frame.x, c.clientX);
  EXPECT_EQ(entry->frame.y, c.clientY);
  EXPECT_EQ(entry->frame.width, c.clientW);
  EXPECT_EQ(entry->frame.height, c.clientH);

  // The window's content is drawn, not a background: redraw after the
  // redirection has settled, then capture at one pixel per point.
  (void)capture.capture(*entry, 1, 1);
  paint();
  const auto w = static_cast<std::uint32_t>(c.clientW);
  const auto h = static_cast<std::uint32_t>(c.clientH);
  const Image image = capture.capture(*entry, w, h);
  ASSERT_EQ(image.channels, 3u);
  ASSERT_EQ(image.pixels.size(), std::size_t{w} * h * 3u);
  // Every pixel, edges and corners included, is content: no margin, no decorations.
  std::size_t other = 0;
  for (std::size_t i = 0; i < image.pixels.size(); i += 3) {
    const std::uint32_t rgb = std::uint32_t{image.pixels[i]} << 16 |
                              std::uint32_t{image.pixels[i + 1]} << 8 | image.pixels[i + 2];
    if (rgb != kInside) ++other;
  }
  EXPECT_EQ(other, 0u);

  XDestroyWindow(d, client);
  if (frame != None) {
    XDestroyWindow(d, frame);
    XDeleteProperty(d, root, XInternAtom(d, "_NET_CLIENT_LIST", False));
  }
  XFreeColormap(d, attributes.colormap);
  XSync(d, False);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureX11ClientArea,
    testing::Values(ClientAreaCase{"Plain", false, {0, 0, 0, 0}, 100, 100, 240, 160},
                    ClientAreaCase{"Shadowed", false, {26, 26, 23, 29}, 126, 123, 188, 108},
                    ClientAreaCase{"Reparented", true, {0, 0, 0, 0}, 107, 125, 240, 160},
                    ClientAreaCase{
                        "ReparentedAndShadowed", true, {10, 12, 4, 20}, 117, 129, 218, 136},
                    // Extents that leave no client area are not believed.
                    ClientAreaCase{"AbsurdExtents", false, {200, 100, 0, 0}, 100, 100, 240, 160}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaptureX11Test, VanishedOrHiddenWindowIsAPlatformError) {
  const Window gone = make({10, 10, 100, 100, 6001, "gone", {}, true, true});
  const Window hidden = make({10, 10, 100, 100, 6002, "hidden", {}, true, true});
  LinuxScreenCapture capture;
  const auto list = capture.windows();
  ASSERT_NE(find(list, gone), nullptr);
  ASSERT_NE(find(list, hidden), nullptr);
  XDestroyWindow(display_, gone);
  XUnmapWindow(display_, hidden);
  XSync(display_, False);

  for (Window w : {gone, hidden}) {
    CaptureWindow target;
    target.id = w;
    try {
      (void)capture.capture(target, 50, 50);
      ADD_FAILURE() << "captured a window that is not on screen";
    } catch (const PlatformError& error) {
      // The X error's own text for the destroyed window.
      const std::string text = error.what();
      EXPECT_NE(text.find(w == gone ? "Bad" : "not viewable"), std::string::npos) << text;
    }
  }
  // The adapter still works afterwards.
  const Window fine = make({10, 10, 100, 100, 6003, "fine", {}, true, true});
  CaptureWindow target;
  target.id = fine;
  const Image image = capture.capture(target, 30, 20);
  EXPECT_EQ(image.width, 30u);
  EXPECT_EQ(image.height, 20u);
  EXPECT_EQ(image.channels, 3u);  // an opaque window
  EXPECT_EQ(image.pixels.size(), 30u * 20u * 3u);
}

// Windows destroyed while a capture runs: every capture either succeeds or
// fails with a PlatformError; the process neither crashes nor hangs.
TEST_F(CaptureX11Test, WindowDestroyedMidCaptureNeverCrashes) {
  LinuxScreenCapture capture;
  (void)capture.windows();  // connects and redirects once, outside the loop
  int failures = 0;
  for (int i = 0; i < 40; ++i) {
    const Window w = make({0, 0, 1200, 900, 7000 + i, "victim", {}, true, true});
    std::thread destroyer([this, w, i] {
      std::this_thread::sleep_for(std::chrono::microseconds(i * 150));
      XDestroyWindow(display_, w);
      XSync(display_, False);
    });
    CaptureWindow target;
    target.id = w;
    try {
      const Image image = capture.capture(target, 800, 600);
      EXPECT_EQ(image.pixels.size(), 800u * 600u * image.channels);
    } catch (const PlatformError&) {
      ++failures;
    }
    destroyer.join();
  }
  RecordProperty("failures", failures);
}

TEST_F(CaptureX11Test, AccessNeedsADisplay) {
  EXPECT_TRUE(LinuxScreenCapture().accessGranted());
  const std::string saved = std::getenv("DISPLAY");
  for (const char* value : {"", ":9876"}) {
    setenv("DISPLAY", value, 1);
    EXPECT_FALSE(LinuxScreenCapture().accessGranted()) << value;
  }
  unsetenv("DISPLAY");
  EXPECT_FALSE(LinuxScreenCapture().accessGranted());
  setenv("DISPLAY", saved.c_str(), 1);
}

// Another client holds the server (XGrabServer) and lets go only when told.
class ServerGrab {
 public:
  ServerGrab() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    XGrabServer(display_);
    XSync(display_, False);
  }
  ~ServerGrab() { release(); }
  ServerGrab(const ServerGrab&) = delete;
  ServerGrab& operator=(const ServerGrab&) = delete;
  [[nodiscard]] bool held() const { return display_ != nullptr; }
  void release() {
    if (!display_) return;
    XUngrabServer(display_);
    XCloseDisplay(display_);
    display_ = nullptr;
  }

 private:
  Display* display_;
};

// A grabbed server stalls every request: each call gives up after its bound
// with a PlatformError instead of waiting for the grab to end, and the adapter
// works again once the server is free.
TEST_F(CaptureX11Test, GrabbedServerIsABoundedPlatformError) {
  constexpr long kPid = 9100;
  const Window w = make({30, 30, 120, 90, kPid, "grabbed", {}, true, true});
  FakePlatform fakes;
  LinuxScreenCapture connected;  // its connection exists before the grab
  Platform base = fakes.platform();
  Platform platform{base.system, base.accessibility, base.apps, connected, base.identity};
  const WindowRect frame{30, 30, 120, 90};
  ASSERT_FALSE(Inspect::shot(getpid(), frame, std::nullopt, platform).empty());

  {
    ServerGrab grab;
    ASSERT_TRUE(grab.held());
    // Through the whole screenshot path, as a state request takes it.
    try {
      (void)Inspect::shot(getpid(), frame, std::nullopt, platform);
      ADD_FAILURE() << "captured from a grabbed server";
    } catch (const X11Timeout& error) {
      EXPECT_NE(std::string(error.what()).find("did not answer"), std::string::npos);
    }
    CaptureWindow target;
    target.id = w;
    EXPECT_THROW((void)connected.capture(target, 10, 10), X11Timeout);

    // A new adapter cannot even connect: it still says a server is there, and
    // its window list gives up in time.
    LinuxScreenCapture fresh;
    EXPECT_TRUE(fresh.accessGranted());
    EXPECT_THROW((void)fresh.windows(), X11Timeout);
    grab.release();
    EXPECT_NE(find(fresh.windows(), w), nullptr);
  }
  EXPECT_FALSE(Inspect::shot(getpid(), frame, std::nullopt, platform).empty());
}

// A private X server that this test stops: the adapter must report the loss
// as a PlatformError and keep the process alive.
TEST_F(CaptureX11Test, ServerGoneIsAPlatformError) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t server = fork();
  ASSERT_GE(server, 0);
  if (server == 0) {
    setsid();
    const std::string fd = std::to_string(fds[1]);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
           "320x240x24", "+extension", "Composite", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char ch = 0;
  while (read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
  close(fds[0]);
  // Stops the server on every path; only ever this one pid.
  struct Stop {
    pid_t pid;
    void now() {
      if (pid <= 0) return;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid = 0;
    }
    ~Stop() { now(); }
  } stop{server};
  ASSERT_FALSE(number.empty()) << "the private Xvfb did not start";

  const std::string saved = std::getenv("DISPLAY");
  setenv("DISPLAY", (":" + number).c_str(), 1);
  LinuxScreenCapture capture;
  EXPECT_TRUE(capture.windows().empty());
  setenv("DISPLAY", saved.c_str(), 1);

  stop.now();
  EXPECT_THROW((void)capture.windows(), PlatformError);
  // Connected afresh (to the test's own server) on the next call.
  EXPECT_NO_THROW((void)capture.windows());
}

}  // namespace
