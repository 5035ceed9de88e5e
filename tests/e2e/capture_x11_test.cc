// The X11 capture adapter and the screenshot path against a real X server
// (run under with-desktop): windows made here with a known pattern, partly
// covered by another window.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "capture_x11_support.h"

namespace {

using namespace CaptureX11Support;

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
      (void)capture.capture(target, 50, 50, {});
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
  const Image image = capture.capture(target, 30, 20, {});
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
      const Image image = capture.capture(target, 800, 600, {});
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
