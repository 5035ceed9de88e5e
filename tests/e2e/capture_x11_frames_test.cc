// Frames and images of windows in a window manager's frame or with
// client-side shadows, and captures while another client holds the server
// (run under with-desktop).
#include <unistd.h>

#include "capture_x11_support.h"
#include "platform/linux/linux_platform.h"
#include "platform/x11/client_origin.h"

namespace {

using namespace CaptureX11Support;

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
  (void)capture.capture(*entry, 1, 1, {});
  paint();
  const auto w = static_cast<std::uint32_t>(c.clientW);
  const auto h = static_cast<std::uint32_t>(c.clientH);
  const Image image = capture.capture(*entry, w, h, {});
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

class CaptureX11Bound : public CaptureX11Test {};

// A grabbed server stalls every request: each call gives up after its bound
// with a PlatformError instead of waiting for the grab to end, and the adapter
// works again once the server is free.
TEST_F(CaptureX11Bound, GrabbedServerIsABoundedPlatformError) {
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
    EXPECT_THROW((void)connected.capture(target, 10, 10, {}), X11Timeout);

    // A new adapter cannot even connect: it still says a server is there, and
    // its window list gives up in time.
    LinuxScreenCapture fresh;
    EXPECT_TRUE(fresh.accessGranted());
    EXPECT_THROW((void)fresh.windows(), X11Timeout);
    // The adapters that run on the request's own thread give up in time too,
    // with nothing read, instead of holding the request until the grab ends.
    EXPECT_TRUE(makeLinuxRunningApps()->list().empty());
    EXPECT_FALSE(X11ClientOrigin::find(getpid(), "grabbed", 120, 90).has_value());
    grab.release();
    EXPECT_NE(find(fresh.windows(), w), nullptr);
  }
  EXPECT_FALSE(Inspect::shot(getpid(), frame, std::nullopt, platform).empty());
}

}  // namespace
