// The X11 running-apps adapter against a real X server (run under
// with-desktop): windows made here with the properties that toolkits and
// window managers set, owned by processes forked here.
// gtest first: Xlib's macros (None, Bool) would break its templates.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/linux_platform.h"

namespace {

using namespace std::string_literals;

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
  std::int32_t pid = 0;
  std::optional<std::string> wmClass = std::nullopt;  // raw bytes: "instance\0Class\0"
  std::optional<std::string> applicationId = std::nullopt;
  const char* type = nullptr;  // e.g. "_NET_WM_WINDOW_TYPE_DOCK"
  bool overrideRedirect = false;
  bool inputOnly = false;
  bool map = true;
  bool iconic = false;  // WM_STATE IconicState, as a window manager marks a minimised window
};

class DesktopRunningAppsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr) << "needs an X display: run under with-desktop";
    root_ = DefaultRootWindow(display_);
  }

  void TearDown() override {
    if (!display_) return;
    XDeleteProperty(display_, root_, atom("_NET_CLIENT_LIST"));
    XDeleteProperty(display_, root_, atom("_NET_ACTIVE_WINDOW"));
    XCloseDisplay(display_);  // destroys every window made here
  }

  Atom atom(const char* name) { return XInternAtom(display_, name, False); }

  Window make(const WindowShape& shape) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = shape.overrideRedirect;
    Window w = XCreateWindow(display_, root_, 10, 10, 100, 80, 0, CopyFromParent,
                             shape.inputOnly ? InputOnly : InputOutput, CopyFromParent,
                             CWOverrideRedirect, &attributes);
    if (shape.pid != 0) {
      long pid = shape.pid;
      XChangeProperty(display_, w, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&pid), 1);
    }
    if (shape.wmClass) setText(w, XA_WM_CLASS, XA_STRING, *shape.wmClass);
    if (shape.applicationId) {
      setText(w, atom("_GTK_APPLICATION_ID"), atom("UTF8_STRING"), *shape.applicationId);
    }
    if (shape.type) {
      Atom type = atom(shape.type);
      XChangeProperty(display_, w, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&type), 1);
    }
    if (shape.iconic) {
      long state[2] = {IconicState, None};
      XChangeProperty(display_, w, atom("WM_STATE"), atom("WM_STATE"), 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(state), 2);
    }
    if (shape.map) XMapWindow(display_, w);
    XSync(display_, False);
    return w;
  }

  void setText(Window w, Atom property, Atom type, const std::string& bytes) {
    XChangeProperty(display_, w, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<int>(bytes.size()));
  }

  void setRootWindows(const char* property, const std::vector<Window>& windows) {
    std::vector<long> ids(windows.begin(), windows.end());
    XChangeProperty(display_, root_, atom(property), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(ids.data()), static_cast<int>(ids.size()));
    XSync(display_, False);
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

  static const RunningApp* entry(const std::vector<RunningApp>& apps, std::int32_t pid) {
    for (const RunningApp& app : apps) {
      if (app.pid == pid) return &app;
    }
    return nullptr;
  }

  Display* display_ = nullptr;
  Window root_ = None;
  std::unique_ptr<RunningApps> apps_ = makeLinuxRunningApps();
};

TEST_F(DesktopRunningAppsTest, WithoutWindowManagerTheMappedClassedTopLevelsCount) {
  Sleeper leader, inputOnly, unclassed, popup, minimised, dock;
  const std::int32_t self = getpid();
  make({.pid = self, .wmClass = "alpha\0Alpha\0"s, .applicationId = "org.example.Alpha"});
  make({.pid = leader.pid(), .wmClass = "lead\0Lead\0"s, .map = false});
  make({.pid = inputOnly.pid(), .wmClass = "io\0Io\0"s, .inputOnly = true});
  make({.pid = unclassed.pid()});
  make({.pid = popup.pid(), .wmClass = "pop\0Pop\0"s, .overrideRedirect = true});
  make({.pid = minimised.pid(), .wmClass = "mini\0Mini\0"s, .map = false, .iconic = true});
  make({.pid = dock.pid(), .wmClass = "dock\0Dock\0"s, .type = "_NET_WM_WINDOW_TYPE_DOCK"});
  make({.pid = self, .wmClass = "alpha\0Alpha\0"s, .type = "_NET_WM_WINDOW_TYPE_DIALOG"});

  std::vector<RunningApp> apps = apps_->list();
  EXPECT_EQ(pids(apps),
            (std::vector<std::int32_t>{self, popup.pid(), minimised.pid(), dock.pid()}));

  const RunningApp* own = entry(apps, self);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->policy, ActivationPolicy::Regular);
  EXPECT_EQ(own->bundleId, "org.example.Alpha");
  EXPECT_EQ(own->name, "Alpha");
  EXPECT_FALSE(own->hidden);

  const RunningApp* pop = entry(apps, popup.pid());
  ASSERT_NE(pop, nullptr);
  EXPECT_EQ(pop->policy, ActivationPolicy::Accessory);
  EXPECT_EQ(pop->bundleId, "pop");
  EXPECT_EQ(pop->name, "Pop");

  const RunningApp* mini = entry(apps, minimised.pid());
  ASSERT_NE(mini, nullptr);
  EXPECT_EQ(mini->policy, ActivationPolicy::Regular);
  EXPECT_TRUE(mini->hidden);

  EXPECT_EQ(entry(apps, dock.pid())->policy, ActivationPolicy::Accessory);

  // A process whose only window does not count is running, without windows.
  std::optional<RunningApp> lead = apps_->find(leader.pid());
  ASSERT_TRUE(lead.has_value());
  EXPECT_EQ(lead->policy, ActivationPolicy::Prohibited);
  EXPECT_EQ(lead->bundleId, std::nullopt);
  EXPECT_EQ(lead->name, "test_desktop_ru");  // /proc comm of the forked child

  std::optional<RunningApp> found = apps_->find(self);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->policy, ActivationPolicy::Regular);
  EXPECT_EQ(found->bundleId, "org.example.Alpha");
}

TEST_F(DesktopRunningAppsTest, ActiveFollowsTheInputFocusUpToItsTopLevel) {
  Sleeper other;
  const std::int32_t self = getpid();
  Window own = make({.pid = self, .wmClass = "own\0Own\0"s});
  Window theirs = make({.pid = other.pid(), .wmClass = "other\0Other\0"s});
  // The focus usually sits on a toolkit's child window, not the top level.
  Window inner = XCreateSimpleWindow(display_, theirs, 0, 0, 10, 10, 0, 0, 0);
  XMapWindow(display_, inner);
  XSync(display_, False);

  focus(inner);
  std::vector<RunningApp> apps = apps_->list();
  ASSERT_EQ(pids(apps), (std::vector<std::int32_t>{self, other.pid()}));
  EXPECT_FALSE(apps[0].active);
  EXPECT_TRUE(apps[1].active);
  EXPECT_TRUE(apps_->find(other.pid())->active);

  focus(own);
  apps = apps_->list();
  EXPECT_TRUE(apps[0].active);
  EXPECT_FALSE(apps[1].active);

  focus(PointerRoot);
  for (const RunningApp& app : apps_->list()) EXPECT_FALSE(app.active) << app.pid;
}

TEST_F(DesktopRunningAppsTest, AWindowManagersClientListAndActiveWindowWin) {
  Sleeper first, second, ignored;
  Window a = make({.pid = first.pid(), .map = false});
  Window b = make({.pid = second.pid(), .wmClass = "b\0B\0"s});
  make({.pid = ignored.pid(), .wmClass = "c\0C\0"s});
  Window gone = make({.pid = ignored.pid(), .wmClass = "c\0C\0"s});
  XDestroyWindow(display_, gone);
  // The list names a destroyed window too: reading it fails and is skipped.
  setRootWindows("_NET_CLIENT_LIST", {b, gone, a});
  setRootWindows("_NET_ACTIVE_WINDOW", {a});
  focus(b);

  std::vector<RunningApp> apps = apps_->list();
  ASSERT_EQ(pids(apps), (std::vector<std::int32_t>{second.pid(), first.pid()}));
  EXPECT_FALSE(apps[0].active);
  EXPECT_TRUE(apps[1].active);
  EXPECT_TRUE(apps[1].hidden);
  EXPECT_EQ(apps[1].bundleId, std::nullopt);
  EXPECT_EQ(apps_->find(ignored.pid())->policy, ActivationPolicy::Prohibited);
}

TEST_F(DesktopRunningAppsTest, TextThatIsNotUtf8IsRepaired) {
  make({.pid = static_cast<std::int32_t>(getpid()), .wmClass = "x\xff\0Caf\xe9\0"s});
  Sleeper other;
  make({.pid = other.pid(),
        .wmClass = "y\0Y\0"s,
        .applicationId = "org.\xc3"
                         "bad"});
  std::vector<RunningApp> apps = apps_->list();
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps[0].bundleId, "x\xef\xbf\xbd");
  EXPECT_EQ(apps[0].name, "Caf\xef\xbf\xbd");
  EXPECT_EQ(apps[1].bundleId,
            "org.\xef\xbf\xbd"
            "bad");
}

TEST_F(DesktopRunningAppsTest, EndedProcessesAreNotRunning) {
  std::int32_t ended = 0;
  {
    Sleeper gone;
    ended = gone.pid();
    make({.pid = ended, .wmClass = "gone\0Gone\0"s});
  }
  EXPECT_EQ(apps_->find(ended), std::nullopt);
}

TEST_F(DesktopRunningAppsTest, WithoutDisplayNothingIsListedAndProcessesAreWindowless) {
  make({.pid = static_cast<std::int32_t>(getpid()), .wmClass = "own\0Own\0"s});
  std::string display = std::getenv("DISPLAY");
  unsetenv("DISPLAY");
  std::vector<RunningApp> apps = apps_->list();
  std::optional<RunningApp> own = apps_->find(getpid());
  setenv("DISPLAY", display.c_str(), 1);

  EXPECT_TRUE(apps.empty());
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->policy, ActivationPolicy::Prohibited);
  EXPECT_EQ(own->name, "test_desktop_ru");
}

}  // namespace
