// The capture's behaviour before and around the compositor: where it looks
// for the socket, what it refuses without asking, and that a compositor that
// never answers or hangs up ends the call instead of holding it.
#include "platform/wayland/wlr/screen_capture.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "foreign_socket.h"
#include "platform/wayland/socket.h"
#include "platform/wayland/wlr/screencopy.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST(WaylandSocket, PathComesFromTheEnvironmentOnlyWhenUsable) {
  struct Case {
    const char* display;
    const char* runtimeDir;
    std::optional<std::string> path;
  };
  // At 120 characters the name alone exceeds the 108 bytes Linux gives sun_path, so no socket
  // address could hold the joined path.
  const std::string longName(120, 'w');
  const Case cases[] = {
      {nullptr, "/run/user/65534", "/run/user/65534/wayland-0"},
      {"", "/run/user/65534/", "/run/user/65534/wayland-0"},
      {"wayland-1", "/run/user/65534", "/run/user/65534/wayland-1"},
      {"/tmp/elsewhere/wl", nullptr, "/tmp/elsewhere/wl"},
      {"wayland-1", nullptr, std::nullopt},
      {"wayland-1", "relative/dir", std::nullopt},
      {"../other-user/wayland-0", "/run/user/65534", std::nullopt},
      {"sub/wayland-0", "/run/user/65534", std::nullopt},
      {"..", "/run/user/65534", std::nullopt},
      {longName.c_str(), "/run/user/65534", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(waylandSocketPath(c.display, c.runtimeDir), c.path)
        << (c.display ? c.display : "(unset)") << " in " << (c.runtimeDir ? c.runtimeDir : "-");
  }
}

// A listening socket in a private runtime directory, named by the environment
// for the time of a test; it accepts nothing unless told to.
class FakeCompositorSocket {
 public:
  // The socket is bound and listening before the constructor returns, so a client that follows the
  // two variables can connect at once.
  FakeCompositorSocket() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/wlr-capture-test-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = dir_ + "/wayland-test";
    // The terminator need not be copied because the address was zeroed above. The path is 41
    // characters long, well within sun_path.
    std::memcpy(address.sun_path, path.c_str(), path.size());
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // The backlog lets a client's connect succeed although nothing has called accept, which the
    // deadline test depends on.
    EXPECT_EQ(::listen(fd_, 4), 0);
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    ::setenv("WAYLAND_DISPLAY", "wayland-test", 1);
  }
  // XDG_RUNTIME_DIR stays set after this, so a test that depends on it has to set its own value
  // first.
  ~FakeCompositorSocket() {
    if (accepted_ >= 0) ::close(accepted_);
    ::close(fd_);
    // Closing a bound Unix socket leaves its file behind, so the directory is removed together
    // with its contents.
    std::filesystem::remove_all(dir_);
    ::unsetenv("WAYLAND_DISPLAY");
  }
  // Takes the pending connection and closes it at once.
  void hangUpOnNext() {
    // The accept needs its own thread because the test thread is about to block in connect. The
    // lambda copies the descriptor number instead of capturing this, so the detached thread uses
    // no member of the object.
    std::thread([fd = fd_] {
      // It does not matter which side comes first: accept blocks until a client arrives, and a
      // client that is early waits in the backlog.
      const int client = ::accept(fd, nullptr, nullptr);
      if (client >= 0) ::close(client);
    }).detach();
  }

 private:
  std::string dir_;
  int fd_ = -1;
  int accepted_ = -1;
};

TEST(WlrScreencopy, ACompositorThatNeverAnswersEndsAtTheDeadline) {
  FakeCompositorSocket compositor;  // the kernel queues the connection; nobody reads
  // The connection itself succeeds through the backlog, so it is the wait for the first answer
  // that has to run out after 200 ms.
  EXPECT_THROW((void)WlrScreencopy::connect(steady_clock::now() + milliseconds(200)),
               WaylandTimeout);
}

TEST(WlrScreencopy, ACompositorThatHangsUpIsAPlatformError) {
  FakeCompositorSocket compositor;
  compositor.hangUpOnNext();
  // Handlers are tried in order, so the timeout stands first; a PlatformError handler ahead of it
  // would also take a timeout derived from that type. The long deadline of 5 seconds leaves room
  // for the hang-up to be noticed well before it.
  try {
    (void)WlrScreencopy::connect(steady_clock::now() + milliseconds(5000));
    ADD_FAILURE() << "connected to nothing";
  } catch (const WaylandTimeout&) {
    ADD_FAILURE() << "a closed connection is no timeout";
  } catch (const PlatformError&) {
  }
}

TEST(WlrScreencopy, NoSocketIsAPlatformError) {
  ::setenv("XDG_RUNTIME_DIR", "/nonexistent-quenlor-dir", 1);
  ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  EXPECT_THROW((void)WlrScreencopy::connect(steady_clock::now() + milliseconds(200)),
               PlatformError);
  ::unsetenv("WAYLAND_DISPLAY");
}

// Whoever listens on the socket the environment names must be this user or
// root: another user's process could show any screen.
TEST(WaylandSocket, ASocketOfAnotherUserIsRefused) {
  ForeignSocket foreign("", 0);
  if (!foreign.available()) GTEST_SKIP() << "only root can listen as another user";
  try {
    const int fd = connectWaylandSocket(foreign.path(), steady_clock::now() + milliseconds(1000));
    ::close(fd);
    ADD_FAILURE() << "connected to another user's socket";
  } catch (const WaylandTimeout&) {
    ADD_FAILURE() << "refused as a timeout";
  } catch (const PlatformError& e) {
    // The whole text is compared because other failures to connect are PlatformErrors too, and a
    // check of the type alone would accept them.
    EXPECT_EQ(std::string(e.what()),
              "The Wayland socket is served by user 65534, neither this helper's user nor root; "
              "it is not used.");
  }
}

// Stands in for the compositor's window list. A test keeps its own pointer to the object and
// changes the public fields between calls, and the capture sees the new values on its next read.
// The list runs from the topmost window down.
class FixedPlaces : public WaylandWindowPlaces {
 public:
  std::vector<WaylandWindowPlace> shown;
  // An empty list says that no X11 overlay is drawn, while nullopt says that this cannot be known;
  // the capture refuses in the second case.
  std::optional<std::vector<WindowRect>> drawnOver = std::vector<WindowRect>{};
  int reads = 0;
  std::vector<WaylandWindowPlace> windows() override {
    ++reads;
    return shown;
  }
  std::optional<std::vector<WindowRect>> overlays() override { return drawnOver; }
};

// Derives the pid from the id, so window 2 belongs to process 1002; the lists of processes that
// may show rely on this. The frame, usable area and opacity keep their defaults unless a test sets
// them.
WaylandWindowPlace place(std::uint64_t id, WindowRect content, std::string output) {
  WaylandWindowPlace p;
  p.id = id;
  p.pid = static_cast<std::int32_t>(id) + 1000;
  p.title = "window " + std::to_string(id);
  p.content = content;
  p.output = std::move(output);
  return p;
}

TEST(WlrScreenCapture, ListsThePlacesContentAsFrames) {
  auto places = std::make_shared<FixedPlaces>();
  places->shown = {place(7, {10, 20, 300, 200}, "HEADLESS-1")};
  WlrScreenCapture capture(places);
  const auto windows = capture.windows();
  // An ASSERT, because the lines below index the first element and must not run on an empty list.
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].id, 7u);
  EXPECT_EQ(windows[0].ownerPid, 1007);
  EXPECT_EQ(windows[0].title, "window 7");
  EXPECT_EQ(windows[0].frame.width, 300);
  EXPECT_EQ(windows[0].frame.y, 20);
}

// Refusals that need no compositor: the socket named here does not exist, so
// a capture that went on to copy would fail with a different error
// ("platform").
TEST(WlrScreenCapture, RefusesCoveredAndVanishedWindowsBeforeCopying) {
  ::setenv("XDG_RUNTIME_DIR", "/nonexistent-quenlor-dir", 1);
  ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  auto places = std::make_shared<FixedPlaces>();
  // The target spans x 100 to 500 and y 100 to 400. A 100 by 100 window at (450, 350) therefore
  // overlaps its lower right corner by 50 by 50, and one at (500, 100) only touches its right
  // edge.
  auto target = [](bool opaque = false) {
    auto p = place(2, {100, 100, 400, 300}, "HEADLESS-1");
    p.opaque = opaque;
    return p;
  };
  // A window whose title bar, drawn above its content, reaches over the
  // target's top edge.
  auto titled = [](std::uint64_t id, WindowRect content) {
    auto p = place(id, content, "HEADLESS-1");
    // The frame starts 25 pixels above the content. With content at y 400 it starts at 375 and
    // reaches 25 pixels into the target, though the content only touches it; with content at y 425
    // it starts at 400 and stays outside.
    p.frame = {content.x, content.y - 25, content.width, content.height + 25};
    return p;
  };
  // A window without a pid cannot be matched against the processes that may show, so it is refused
  // beneath even an opaque target.
  auto unowned = [](WaylandWindowPlace p) {
    p.pid.reset();
    return p;
  };
  auto panelled = [](WaylandWindowPlace p) {
    // The usable area runs from y 120 to 1080, so the target's content, which starts at y 100, has
    // its first 20 rows in the reserved strip.
    p.usable = WindowRect{0, 120, 1920, 960};
    return p;
  };
  WlrScreenCapture capture(places);
  CaptureWindow window;
  // Only the id is filled in, so the capture has to find the window's present place through the
  // list; an id that has gone from it ends in the last row's error.
  window.id = 2;
  const std::string covered = "covered: The window is covered by another window.";
  const std::string beneath =
      "covered: Another window lies beneath this one and could show through it.";

  struct Case {
    const char* name;
    std::vector<WaylandWindowPlace> shown;
    // The plain "platform" means that every check on covering passed and the capture went on to
    // fail at the missing socket.
    std::string outcome;
    // By default the owners of windows 1 to 3 may all show, so a row that passes only 1002 leaves
    // the target's own process as the one allowed.
    std::vector<std::int32_t> mayShow = {1001, 1002, 1003};
    std::optional<std::vector<WindowRect>> overlays = std::vector<WindowRect>{};
  };
  const Case cases[] = {
      {"a window above overlaps",
       {place(1, {450, 350, 100, 100}, "HEADLESS-1"), target()},
       covered},
      {"above but on no known output", {place(1, {450, 350, 100, 100}, ""), target()}, covered},
      {"above on another output",
       {place(1, {450, 350, 100, 100}, "HEADLESS-2"), target()},
       "platform"},
      {"beside, edge to edge",
       {place(1, {500, 100, 100, 100}, "HEADLESS-1"), target()},
       "platform"},
      {"only the title bar of the window above reaches over it",
       {titled(1, {100, 400, 400, 100}), target()},
       covered},
      {"the title bar of a window below it lies outside it",
       {target(), titled(3, {100, 425, 400, 100})},
       "platform"},
      // Beneath a window that may be see-through, any overlap could show.
      {"overlapping but below", {target(), place(3, {450, 350, 100, 100}, "HEADLESS-1")}, beneath},
      {"below, of an app that may show",
       {target(), place(3, {0, 0, 1000, 1000}, "HEADLESS-1")},
       beneath},
      {"below on another output",
       {target(), place(3, {450, 350, 100, 100}, "HEADLESS-2")},
       "platform"},
      // An opaque window hides what lies beneath, unless it is a window no
      // one may see.
      {"below an opaque window, of an app that may show",
       {target(true), place(3, {450, 350, 100, 100}, "HEADLESS-1")},
       "platform"},
      {"below an opaque window, of an app that may not show",
       {target(true), place(3, {450, 350, 100, 100}, "HEADLESS-1")},
       beneath,
       {1002}},
      {"below an opaque window, of no known app",
       {target(true), unowned(place(3, {450, 350, 100, 100}, "HEADLESS-1"))},
       beneath},
      {"above an opaque window, of an app that may show",
       {place(1, {450, 350, 100, 100}, "HEADLESS-1"), target(true)},
       covered},
      // What X11 apps draw past the window manager.
      {"an X11 menu over it",
       {target()},
       covered,
       {1002},
       std::vector<WindowRect>{{90, 90, 20, 20}}},
      {"an X11 menu elsewhere",
       {target()},
       "platform",
       {1002},
       std::vector<WindowRect>{{600, 90, 20, 20}}},
      {"X11 menus unknown",
       {target()},
       "covered: What X11 apps show over the window cannot be known.",
       {1002},
       std::nullopt},
      // A panel reserves the output's top 120 pixels.
      {"reaching into a panel's area",
       {panelled(target())},
       "covered: A panel may lie over part of the window."},
      {"inside the usable area",
       {[&] {
         // Content that starts exactly on the usable area's first row is inside: it now runs from
         // y 120 to 420.
         auto p = panelled(target());
         p.content.y = 120;
         return p;
       }()},
       "platform"},
      {"gone since the list",
       {place(1, {0, 0, 10, 10}, "HEADLESS-1")},
       "platform: The window is no longer shown."},
  };
  for (const Case& c : cases) {
    // The capture shares this object, so one capture serves all rows and must read the places anew
    // on each call instead of keeping an earlier list.
    places->shown = c.shown;
    places->drawnOver = c.overlays;
    // Stays "none" if the capture returns an image, which matches no row and so fails the
    // comparison.
    std::string outcome = "none";
    try {
      (void)capture.capture(window, 400, 300, c.mayShow);
    } catch (const WindowCovered& e) {
      outcome = std::string("covered: ") + e.what();
    } catch (const PlatformError& e) {
      const std::string what = e.what();
      // Other platform messages are cut down to one word, so the rows do not depend on how the
      // failed connection is worded; the vanished window keeps its text because it has to be told
      // apart from that failure.
      outcome = what == "The window is no longer shown." ? "platform: " + what : "platform";
    }
    EXPECT_EQ(outcome, c.outcome) << c.name;
  }
  ::unsetenv("WAYLAND_DISPLAY");
}

TEST(WlrScreenCapture, WithoutACompositorThereIsNoAccessAndItSaysWhy) {
  ::setenv("XDG_RUNTIME_DIR", "/nonexistent-quenlor-dir", 1);
  ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  WlrScreenCapture capture(std::make_shared<FixedPlaces>());
  EXPECT_FALSE(capture.unavailable().has_value());  // nothing asked yet
  // This call makes the attempt to connect and leaves the reason behind, so unavailable has an
  // answer only after it.
  EXPECT_FALSE(capture.accessGranted());
  const auto reason = capture.unavailable();
  // Stops the test before the next line would dereference an empty optional.
  ASSERT_TRUE(reason.has_value());
  EXPECT_NE(reason->find("cannot be reached"), std::string::npos) << *reason;
  ::unsetenv("WAYLAND_DISPLAY");
}

}  // namespace
