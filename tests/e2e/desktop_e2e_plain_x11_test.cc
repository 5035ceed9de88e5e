// The helper against plain X clients of our own (no accessibility support):
// apps without a tree, windows that claim another process's pid or a
// deny-listed identity, and minimised state set by a window manager.
// Runs inside `with-desktop --a11y` (the build sets that up).
// gtest first: Xlib's macros (None, Bool) would break its templates.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
// clang-format on
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "desktop_e2e_support.h"
#include "fixture_contents.h"

namespace {

using nlohmann::json;

std::string str(pid_t pid) { return std::to_string(pid); }

// One fixture-x11-client process, ready (windows mapped) once constructed;
// killed by its pid when the object goes.
class PlainClient {
 public:
  // Each window: instance, class, title, application id or "-", claimed pid or "0".
  explicit PlainClient(const std::vector<std::vector<std::string>>& windows) {
    std::vector<std::string> argv{QUENLOR_FIXTURE_X11_CLIENT};
    for (const auto& window : windows) argv.insert(argv.end(), window.begin(), window.end());
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      std::vector<char*> args;
      for (std::string& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(fds[1]);
    pollfd readable{fds[0], POLLIN, 0};
    char line[16] = {};
    if (pid_ > 0 && poll(&readable, 1, 10000) == 1) {
      ready_ = read(fds[0], line, sizeof line - 1) > 0 && std::string(line) == "ready\n";
    }
    close(fds[0]);
  }
  ~PlainClient() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  PlainClient(const PlainClient&) = delete;
  PlainClient& operator=(const PlainClient&) = delete;
  [[nodiscard]] bool ready() const { return ready_; }
  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

const json* appEntry(const json& apps, pid_t pid) {
  for (const json& app : apps) {
    if (app.value("pid", -1) == pid) return &app;
  }
  return nullptr;
}

void expectError(const json& reply, const std::string& code, const std::string& what) {
  EXPECT_EQ(reply.value("ok", true), false) << what << ": " << reply.dump();
  EXPECT_EQ(reply.value("code", ""), code) << what << ": " << reply.dump();
}

TEST(DesktopE2ePlainX11Test, AnAppWithoutATreeIsListedAndHasNoWindow) {
  PlainClient plain({{"plain-tool", "Plain-tool", "Plain window", "-", "0"}});
  ASSERT_TRUE(plain.ready());
  ClientRun run = runClient({"apps", "windows", "--pid", str(plain.pid()),  //
                             "state", "--pid", str(plain.pid())});
  ASSERT_EQ(run.status, 0) << run.output;
  std::vector<json> r = replies(run, 3);
  ASSERT_EQ(r.size(), 3u) << run.output;

  ASSERT_EQ(r[0].value("ok", false), true) << r[0].dump();
  const json* entry = appEntry(r[0]["result"], plain.pid());
  ASSERT_NE(entry, nullptr) << r[0].dump();
  EXPECT_EQ(entry->value("bundleId", ""), "plain-tool");
  EXPECT_EQ(entry->value("name", ""), "Plain-tool");
  EXPECT_EQ(entry->value("hidden", true), false);

  ASSERT_EQ(r[1].value("ok", false), true) << r[1].dump();
  EXPECT_EQ(r[1]["result"], json::array());
  expectError(r[2], "no-window", "state of an app without a tree");
  EXPECT_EQ(r[2].value("error", ""), "This app has no open window.");
}

TEST(DesktopE2ePlainX11Test, WindowsCountForTheClientThatMadeThemAndEveryIdentityIsChecked) {
  FixtureApp denied({.appId = "com.quenlor.fixture", .plain = true});
  ASSERT_TRUE(denied.ok()) << denied.error();
  // Claims to be the deny-listed app, and to be init.
  PlainClient spoof({{"spoof", "Spoof", "Spoof", "-", str(denied.pid())},
                     {"spoof", "Spoof", "Spoof 2", "-", "1"}});
  // A harmless first window, and a second that says it is the deny-listed app.
  PlainClient masked({{"masked", "Masked", "Masked", "-", "0"},
                      {"masked", "Masked", "Masked 2", "com.quenlor.fixture", "0"}});
  ASSERT_TRUE(spoof.ready() && masked.ready());

  ClientRun run = runClient({"apps", "state", "--pid", str(masked.pid()),  //
                             "state", "--pid", str(denied.pid())});
  ASSERT_EQ(run.status, 0) << run.output;
  std::vector<json> r = replies(run, 3);
  ASSERT_EQ(r.size(), 3u) << run.output;
  ASSERT_EQ(r[0].value("ok", false), true) << r[0].dump();
  const json& apps = r[0]["result"];
  const json* spoofEntry = appEntry(apps, spoof.pid());
  ASSERT_NE(spoofEntry, nullptr) << apps.dump();
  EXPECT_EQ(spoofEntry->value("bundleId", ""), "spoof");
  EXPECT_EQ(appEntry(apps, denied.pid()), nullptr) << apps.dump();
  EXPECT_EQ(appEntry(apps, 1), nullptr) << apps.dump();
  EXPECT_EQ(appEntry(apps, masked.pid()), nullptr) << apps.dump();
  expectError(r[1], "never", "state of an app with a deny-listed window");
  expectError(r[2], "never", "state of the deny-listed app");
}

// The top-level X window with this title (the GTK fixture's), or None.
Window windowTitled(Display* display, const std::string& title) {
  Window rootReturn = None, parent = None, *children = nullptr;
  unsigned int count = 0;
  Window found = None;
  if (!XQueryTree(display, DefaultRootWindow(display), &rootReturn, &parent, &children, &count)) {
    return None;
  }
  for (unsigned int i = 0; i < count && found == None; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name) {
      if (title == name) found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

TEST(DesktopE2ePlainX11Test, MinimisedIsWhatTheWindowManagerSays) {
  FixtureApp fixture({});
  ASSERT_TRUE(fixture.ok()) << fixture.error();
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  Window controls = windowTitled(display, FIXTURE_CONTROLS_TITLE);
  ASSERT_NE(controls, None);
  // What a window manager sets on a window it minimised; the toolkit never
  // hears of it, so its accessibility state still says "not iconified".
  Atom hidden = XInternAtom(display, "_NET_WM_STATE_HIDDEN", False);
  XChangeProperty(display, controls, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&hidden), 1);
  XSync(display, False);

  ClientRun run = runClient({"windows", "--pid", str(fixture.pid()), "apps"});
  XCloseDisplay(display);
  ASSERT_EQ(run.status, 0) << run.output;
  std::vector<json> r = replies(run, 2);
  ASSERT_EQ(r.size(), 2u) << run.output;
  ASSERT_EQ(r[0].value("ok", false), true) << r[0].dump();
  const json& windows = r[0]["result"];
  ASSERT_EQ(windows.size(), 2u) << windows.dump();
  EXPECT_EQ(windows[0].value("title", ""), FIXTURE_CONTROLS_TITLE);
  EXPECT_EQ(windows[0].value("minimized", false), true) << windows.dump();
  EXPECT_EQ(windows[1].value("minimized", true), false) << windows.dump();
  // The app still shows a window, so it is not hidden.
  const json* entry = appEntry(r[1]["result"], fixture.pid());
  ASSERT_NE(entry, nullptr) << r[1].dump();
  EXPECT_EQ(entry->value("hidden", true), false);
}

}  // namespace
