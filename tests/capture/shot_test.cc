/*
 * Runs Inspect::shot against a fake platform whose capture service also notes the calling threads.
 * Each test sets the fake's fields, takes a shot through Fixture and then looks at the outcome and
 * at what the fake recorded. Covered are the order in which failures are reported, the choice of
 * window, the Base64 PNG that comes back, the threads used, and the process ids handed to a
 * service that copies the screen.
 */
#include "capture/shot.h"

#include <gtest/gtest.h>

#include <thread>

#include "common/inspect_error.h"
#include "decoded_png.h"
#include "fake_platform.h"

namespace {

constexpr std::int32_t kPid = 321;

// Records the threads the capture service is called on.
class ThreadRecordingCapture : public FakeCapture {
 public:
  // A default id stands for no thread. Each call overwrites its field, and the tests read them
  // only after shot() has returned.
  std::thread::id accessThread;
  std::thread::id windowsThread;
  std::thread::id captureThread;

  // The overrides note the thread and then pass the call on, so results and failures remain those
  // of FakeCapture.
  bool accessGranted() override {
    accessThread = std::this_thread::get_id();
    return FakeCapture::accessGranted();
  }
  std::vector<CaptureWindow> windows() override {
    windowsThread = std::this_thread::get_id();
    return FakeCapture::windows();
  }
  Image capture(const CaptureWindow& window, std::uint32_t width, std::uint32_t height,
                const std::vector<std::int32_t>& mayShow,
                CaptureFit fit = CaptureFit::Exact) override {
    captureThread = std::this_thread::get_id();
    return FakeCapture::capture(window, width, height, mayShow, fit);
  }
};

struct Fixture {
  FakePlatform fakes;
  ThreadRecordingCapture capture;

  // Takes everything from the fakes except the capture service, so a test has to set up f.capture
  // for its settings to count.
  Platform platform() {
    Platform p = fakes.platform();
    return Platform{p.system, p.accessibility, p.apps, capture, p.identity};
  }
  std::string shot() {
    Platform p = platform();
    return Inspect::shot(kPid, {10, 20, 500, 300}, std::string("Doc"), p);
  }
};

CaptureWindow window(std::uint64_t id, std::optional<std::int32_t> owner, WindowRect frame) {
  CaptureWindow w;
  w.id = id;
  w.ownerPid = owner;
  w.frame = frame;
  return w;
}

// Turns the outcome into one comparable string: "code: message" for a refusal, a "platform: "
// prefix for a platform failure, "none" for success. Other exceptions pass through and fail the
// test.
std::string codeOf(Fixture& f) {
  try {
    (void)f.shot();
  } catch (const InspectError& error) {
    return error.code() + ": " + error.message();
  } catch (const PlatformError& error) {
    return std::string("platform: ") + error.what();
  }
  return "none";
}

TEST(Shot, FailuresComeInOrder) {
  struct Case {
    const char* name;
    bool supported;
    bool granted;
    std::optional<std::string> windowsError;
    std::vector<CaptureWindow> onScreen;
    std::optional<std::string> captureError;
    std::string outcome;
    // Capture calls the fake has recorded, which is 1 even when that call fails.
    std::size_t captures;
    std::optional<std::string> covered = std::nullopt;
  };
  const std::vector<CaptureWindow> mine = {window(5, kPid, {10, 20, 500, 300})};
  // Both windows have exactly the requested frame, but one belongs to another process and one has
  // no known owner: a matching frame alone must not be enough.
  const std::vector<CaptureWindow> others = {window(5, kPid + 1, {10, 20, 500, 300}),
                                             window(6, std::nullopt, {10, 20, 500, 300})};
  // The early rows also arm the later failures. With "broken" set for the window list and the
  // capture, the expected text shows which check came first, and a count of 0 shows that no
  // capture was tried.
  const Case cases[] = {
      {"unsupported before permission", false, false, "broken", mine, "broken",
       "no-screenshots: Screenshots need macOS 14 or later.", 0},
      {"permission before the window list", true, false, "broken", mine, "broken",
       "no-screen-recording: Quenlor Computer Use does not have Screen Recording permission.", 0},
      {"window list error passes", true, true, "BadAccess", mine, "broken", "platform: BadAccess",
       0},
      {"no window of the app", true, true, std::nullopt, others, "broken",
       "no-window: The window is not on screen.", 0},
      {"capture error passes", true, true, std::nullopt, mine, "BadMatch", "platform: BadMatch", 1},
      {"success", true, true, std::nullopt, mine, std::nullopt, "none", 1},
      {"a covered window is a refusal, not a platform failure", true, true, std::nullopt, mine,
       std::nullopt, "window-covered: The window is covered by another window.", 1,
       "The window is covered by another window."},
  };
  for (const auto& c : cases) {
    // A new fixture for each row, so that settings and recorded captures do not carry over.
    Fixture f;
    f.fakes.system.screenshots = c.supported;
    f.capture.granted = c.granted;
    f.capture.windowsError = c.windowsError;
    f.capture.onScreen = c.onScreen;
    f.capture.captureError = c.captureError;
    f.capture.coveredError = c.covered;
    EXPECT_EQ(codeOf(f), c.outcome) << c.name;
    EXPECT_EQ(f.capture.captures.size(), c.captures) << c.name;
  }
}

TEST(Shot, WithoutACapturePathTheRefusalSaysWhy) {
  Fixture f;
  f.capture.granted = false;
  // The reason replaces the usual permission message, while the code remains no-screen-recording.
  f.capture.unavailableReason = "No capture interface here.";
  f.capture.onScreen = {window(5, kPid, {10, 20, 500, 300})};
  EXPECT_EQ(codeOf(f), "no-screen-recording: No capture interface here.");
  EXPECT_TRUE(f.capture.captures.empty());
  // A reason never stands in for a permission that was given.
  f.capture.granted = true;
  EXPECT_EQ(codeOf(f), "none");
}

TEST(Shot, ReturnsBase64PngOfTheChosenWindowAtItsCaptureSize) {
  Fixture f;
  // All three windows belong to the app, so the process id cannot decide. Only the middle one has
  // the requested frame, with a smaller one listed before it and a larger one after it.
  f.capture.onScreen = {window(4, kPid, {0, 0, 200, 100}), window(5, kPid, {10, 20, 500, 300}),
                        window(6, kPid, {0, 0, 1000, 1000})};
  const std::string text = f.shot();
  ASSERT_EQ(f.capture.captures.size(), 1u);
  // The capture is asked for at twice the 500 x 300 frame in each direction.
  EXPECT_EQ(f.capture.captures[0], std::make_tuple(std::uint64_t{5}, 1000u, 600u));

  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
  const auto bytes = decodeBase64(text);
  ASSERT_TRUE(bytes.has_value());
  const auto png = decodePng(*bytes);
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(png->width, 1000u);
  EXPECT_EQ(png->height, 600u);
  // The last pixel of the last row, so the picture is filled to its end; its alpha of 0x80 also
  // survives the trip.
  EXPECT_EQ(png->pixel(999, 599), 0x80808080u);  // the fake's pixels
}

// Permission on the caller's thread; the window list and capture away from it.
TEST(Shot, CaptureRunsAwayFromTheCaller) {
  Fixture f;
  f.capture.onScreen = {window(5, kPid, {10, 20, 500, 300})};
  (void)f.shot();
  const auto caller = std::this_thread::get_id();
  EXPECT_EQ(f.capture.accessThread, caller);
  EXPECT_NE(f.capture.windowsThread, caller);
  EXPECT_NE(f.capture.captureThread, caller);
}

// A service that copies the screen is told whose windows may show in it, as
// the caller says, asked on the caller's thread and only for such a service;
// without the caller saying, only the app's own.
TEST(Shot, AScreenCopyIsToldWhoseWindowsMayShow) {
  Fixture f;
  f.capture.onScreen = {window(5, kPid, {10, 20, 500, 300})};
  int asked = 0;
  std::thread::id askedOn;
  // Counts its calls and notes the thread. The counters are plain variables, which is enough
  // because the callback is expected on this same thread.
  const Inspect::MayShow mayShow = [&asked, &askedOn] {
    ++asked;
    askedOn = std::this_thread::get_id();
    return std::vector<std::int32_t>{kPid, kPid + 2};
  };
  // Built once, before screenCopy is set below, so the test relies on the platform reaching the
  // fixture's own capture object and not a copy.
  Platform p = f.platform();

  (void)Inspect::shot(kPid, {10, 20, 500, 300}, std::nullopt, p, {}, mayShow);
  // An ordinary capture neither asks the callback nor receives a list.
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(f.capture.lastMayShow.empty());

  f.capture.screenCopy = true;
  (void)Inspect::shot(kPid, {10, 20, 500, 300}, std::nullopt, p, {}, mayShow);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(askedOn, std::this_thread::get_id());
  EXPECT_EQ(f.capture.lastMayShow, (std::vector<std::int32_t>{kPid, kPid + 2}));

  (void)Inspect::shot(kPid, {10, 20, 500, 300}, std::nullopt, p);
  EXPECT_EQ(f.capture.lastMayShow, (std::vector<std::int32_t>{kPid}));
}

}  // namespace
