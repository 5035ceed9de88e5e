#pragma once
// The X11 side of the running-apps tests (run under with-desktop): X clients
// forked here, each with its own connection so that the server knows each as
// its own process; a window manager and an X server of the tests' own, each
// stopped by its pid; and the fixture that reads the adapter's answers with
// desktop entries in private data directories.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/linux_platform.h"
#include "platform/x11/window_state.h"

// A child process that only waits to be killed: a live pid to own windows.
class Sleeper {
 public:
  Sleeper() : pid_(fork()) {
    if (pid_ == 0) {
      for (;;) pause();
    }
  }
  ~Sleeper() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;
  [[nodiscard]] std::int32_t pid() const { return pid_; }

 private:
  pid_t pid_;
};

struct WindowShape {
  std::int32_t claimedPid = 0;                        // _NET_WM_PID, any pid a client likes
  std::optional<std::string> wmClass = std::nullopt;  // raw bytes: "instance\0Class\0"
  std::optional<std::string> applicationId = std::nullopt;
  const char* type = nullptr;  // e.g. "_NET_WM_WINDOW_TYPE_DOCK"
  bool overrideRedirect = false;
  bool inputOnly = false;
  bool map = true;
  bool iconic = false;       // WM_STATE IconicState, as a window manager marks a minimised window
  bool hiddenState = false;  // _NET_WM_STATE_HIDDEN only
  const char* title = nullptr;
};

inline Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

inline void setText(Display* display, Window w, Atom property, Atom type,
                    const std::string& bytes) {
  XChangeProperty(display, w, property, type, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(bytes.data()),
                  static_cast<int>(bytes.size()));
}

inline Window makeWindow(Display* display, const WindowShape& shape) {
  XSetWindowAttributes attributes{};
  attributes.override_redirect = shape.overrideRedirect;
  Window w = XCreateWindow(display, DefaultRootWindow(display), 10, 10, 100, 80, 0, CopyFromParent,
                           shape.inputOnly ? InputOnly : InputOutput, CopyFromParent,
                           CWOverrideRedirect, &attributes);
  if (shape.claimedPid != 0) {
    long pid = shape.claimedPid;
    XChangeProperty(display, w, atom(display, "_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
  }
  if (shape.wmClass) setText(display, w, XA_WM_CLASS, XA_STRING, *shape.wmClass);
  if (shape.applicationId) {
    setText(display, w, atom(display, "_GTK_APPLICATION_ID"), atom(display, "UTF8_STRING"),
            *shape.applicationId);
  }
  if (shape.title) {
    setText(display, w, atom(display, "_NET_WM_NAME"), atom(display, "UTF8_STRING"), shape.title);
  }
  if (shape.type) {
    Atom type = atom(display, shape.type);
    XChangeProperty(display, w, atom(display, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
  }
  if (shape.iconic) {
    long state[2] = {IconicState, None};
    XChangeProperty(display, w, atom(display, "WM_STATE"), atom(display, "WM_STATE"), 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(state), 2);
  }
  if (shape.hiddenState) {
    Atom hidden = atom(display, "_NET_WM_STATE_HIDDEN");
    XChangeProperty(display, w, atom(display, "_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&hidden), 1);
  }
  if (shape.map) XMapWindow(display, w);
  XSync(display, False);
  return w;
}

// An X client of its own: a forked process with its own display connection
// that makes the windows and then waits to be killed. Its pid is the owner
// the server knows, whatever the windows claim.
class XClient {
 public:
  explicit XClient(const std::vector<WindowShape>& shapes) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      Display* display = XOpenDisplay(nullptr);
      if (!display) _exit(1);
      for (const WindowShape& shape : shapes) {
        Window w = makeWindow(display, shape);
        if (write(fds[1], &w, sizeof w) != static_cast<ssize_t>(sizeof w)) _exit(1);
      }
      close(fds[1]);
      for (;;) pause();
    }
    close(fds[1]);
    // The windows exist once their ids arrive.
    for (std::size_t i = 0; i < shapes.size() && pid_ > 0; ++i) {
      pollfd ready{fds[0], POLLIN, 0};
      Window w = None;
      if (poll(&ready, 1, 10000) != 1 || read(fds[0], &w, sizeof w) != sizeof w) break;
      windows_.push_back(w);
    }
    close(fds[0]);
  }
  ~XClient() { stop(); }
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  [[nodiscard]] std::int32_t pid() const { return pid_; }
  [[nodiscard]] Window window(std::size_t i = 0) const {
    return i < windows_.size() ? windows_[i] : None;
  }
  [[nodiscard]] bool ready(std::size_t count = 1) const { return windows_.size() == count; }

 private:
  pid_t pid_ = -1;
  std::vector<Window> windows_;
};

// Polls until the condition holds or about ten seconds have passed.
template <typename Condition>
inline bool eventually(Condition condition) {
  for (int i = 0; i < 200; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

// An X server of the test's own without the X-Resource extension, so that
// owners can only come from what windows claim. Stopped by its pid.
class XvfbWithoutResource {
 public:
  // Servers that other tests start meanwhile can take the display it chose,
  // and Xvfb sometimes fails to report the number it took (seen here with a
  // stale socket of a server long gone): a few tries.
  XvfbWithoutResource() {
    for (int attempt = 0; attempt < 5 && display_.empty(); ++attempt) start();
  }
  // On this display (":N"), as a server restarted there would be.
  explicit XvfbWithoutResource(const std::string& display) { start(display); }

 private:
  void start(const std::string& chosen = {}) {
    stop();
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      if (fds[1] != 3) {
        dup2(fds[1], 3);
        close(fds[1]);
      }
      if (!chosen.empty()) {
        execlp("Xvfb", "Xvfb", chosen.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
               "-extension", "X-Resource", static_cast<char*>(nullptr));
      }
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp",
             "-extension", "X-Resource", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    pollfd readable{fds[0], POLLIN, 0};
    char number[32] = {};
    if (!chosen.empty()) {
      display_ = chosen;
    } else if (pid_ > 0 && poll(&readable, 1, 10000) == 1 &&
               read(fds[0], number, sizeof number - 1) > 0) {
      display_ = ":" + std::string(number, std::strcspn(number, "\n"));
    }
    close(fds[0]);
    // The number can come before the server takes connections. The server
    // that answers must be this one: still running, and without X-Resource.
    // Another test's server can hold the number when this one lost the race
    // for it (and ends at once).
    bool ours = false;
    auto ended = [&] {
      if (pid_ <= 0 || waitpid(pid_, nullptr, WNOHANG) != pid_) return false;
      pid_ = -1;  // whatever answers is not ours
      return true;
    };
    bool accepting = !display_.empty() && eventually([&] {
      if (ended()) return true;
      Display* display = XOpenDisplay(display_.c_str());
      if (!display) return false;
      int opcode = 0, event = 0, error = 0;
      ours = !XQueryExtension(display, "X-Resource", &opcode, &event, &error);
      XCloseDisplay(display);
      return true;
    });
    if (pid_ <= 0 || ended()) ours = false;
    if (!accepting || !ours) {
      stop();
      display_.clear();
    }
  }

 public:
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  ~XvfbWithoutResource() { stop(); }
  XvfbWithoutResource(const XvfbWithoutResource&) = delete;
  XvfbWithoutResource& operator=(const XvfbWithoutResource&) = delete;
  [[nodiscard]] const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

class DesktopRunningAppsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Private data directories: the machine's installed apps do not count here.
    char pattern[] = "/tmp/running-apps-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    data_ = pattern;
    std::filesystem::create_directories(data_ / "home/applications");
    std::filesystem::create_directories(data_ / "system/applications");
    setenv("XDG_DATA_HOME", (data_ / "home").c_str(), 1);
    setenv("XDG_DATA_DIRS", (data_ / "system").c_str(), 1);
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr) << "needs an X display: run under with-desktop";
    root_ = DefaultRootWindow(display_);
  }

  void TearDown() override {
    if (!data_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(data_, ignored);
    }
    if (!display_) return;
    XDeleteProperty(display_, root_, atom("_NET_CLIENT_LIST"));
    XDeleteProperty(display_, root_, atom("_NET_ACTIVE_WINDOW"));
    XCloseDisplay(display_);  // destroys every window made here
  }

  Atom atom(const char* name) { return XInternAtom(display_, name, False); }

  // A window of this test process itself.
  Window make(const WindowShape& shape) { return makeWindow(display_, shape); }

  void setRootWindows(const char* property, const std::vector<Window>& windows) {
    std::vector<long> ids(windows.begin(), windows.end());
    XChangeProperty(display_, root_, atom(property), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(ids.data()), static_cast<int>(ids.size()));
    XSync(display_, False);
  }

  std::vector<Window> clientList() {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display_, root_, atom("_NET_CLIENT_LIST"), 0, 1024, False, XA_WINDOW, &type,
                       &format, &items, &after, &data);
    std::vector<Window> windows;
    if (data && format == 32) {
      const auto* ids = reinterpret_cast<const Window*>(data);
      windows.assign(ids, ids + items);
    }
    if (data) XFree(data);
    return windows;
  }

  void focus(Window w) {
    XSetInputFocus(display_, w, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
  }

  static std::vector<std::int32_t> pids(const std::vector<RunningApp>& apps) {
    std::vector<std::int32_t> result;
    for (const RunningApp& app : apps) result.push_back(app.pid);
    return result;
  }

  static std::string describe(const std::vector<RunningApp>& apps) {
    std::string text;
    for (const RunningApp& app : apps) {
      text += std::to_string(app.pid) + ":" + app.bundleId.value_or("-") + " ";
    }
    return text;
  }

  static const RunningApp* entry(const std::vector<RunningApp>& apps, std::int32_t pid) {
    for (const RunningApp& app : apps) {
      if (app.pid == pid) return &app;
    }
    return nullptr;
  }

  void writeEntry(const std::string& dir, const std::string& file, const std::string& text) {
    std::ofstream(data_ / dir / "applications" / file) << text;
  }

  std::filesystem::path data_;
  Display* display_ = nullptr;
  Window root_ = None;
  std::unique_ptr<RunningApps> apps_ = makeLinuxRunningApps();
};
