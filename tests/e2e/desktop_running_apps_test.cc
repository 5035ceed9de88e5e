// The X11 running-apps adapter against a real X server (run under
// with-desktop): windows with the properties that toolkits and window
// managers set, made by X clients forked here (each its own connection, so
// the server knows each as its own process), with and without a window
// manager, and desktop entries in private data directories.
// gtest first: Xlib's macros (None, Bool) would break its templates.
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
#include "platform/linux/x11_window_state.h"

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

Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

void setText(Display* display, Window w, Atom property, Atom type, const std::string& bytes) {
  XChangeProperty(display, w, property, type, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(bytes.data()),
                  static_cast<int>(bytes.size()));
}

Window makeWindow(Display* display, const WindowShape& shape) {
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

// A reparenting window manager of the test's own, stopped by its pid.
class Openbox {
 public:
  Openbox() : pid_(fork()) {
    if (pid_ == 0) {
      // The test's private data directories hold no theme; without one the
      // manager gives up.
      unsetenv("XDG_DATA_DIRS");
      unsetenv("XDG_DATA_HOME");
      execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Openbox() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  Openbox(const Openbox&) = delete;
  Openbox& operator=(const Openbox&) = delete;
  [[nodiscard]] bool started() const { return pid_ > 0; }

 private:
  pid_t pid_;
};

// An X server of the test's own without the X-Resource extension, so that
// owners can only come from what windows claim. Stopped by its pid.
class XvfbWithoutResource {
 public:
  XvfbWithoutResource() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      if (fds[1] != 3) {
        dup2(fds[1], 3);
        close(fds[1]);
      }
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp",
             "-extension", "X-Resource", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    pollfd readable{fds[0], POLLIN, 0};
    char number[32] = {};
    if (pid_ > 0 && poll(&readable, 1, 10000) == 1 && read(fds[0], number, sizeof number - 1) > 0) {
      display_ = ":" + std::string(number, std::strcspn(number, "\n"));
    }
    close(fds[0]);
  }
  ~XvfbWithoutResource() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  XvfbWithoutResource(const XvfbWithoutResource&) = delete;
  XvfbWithoutResource& operator=(const XvfbWithoutResource&) = delete;
  [[nodiscard]] const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Polls until the condition holds or about ten seconds have passed.
template <typename Condition>
bool eventually(Condition condition) {
  for (int i = 0; i < 200; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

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

TEST_F(DesktopRunningAppsTest, WithoutWindowManagerTheMappedClassedTopLevelsCount) {
  const std::int32_t self = getpid();
  make({.wmClass = "alpha\0Alpha\0"s, .applicationId = "org.example.Alpha"});
  XClient leader({{.wmClass = "lead\0Lead\0"s, .map = false}});
  XClient inputOnly({{.wmClass = "io\0Io\0"s, .inputOnly = true}});
  XClient unclassed({WindowShape{}});
  XClient popup({{.wmClass = "pop\0Pop\0"s, .overrideRedirect = true}});
  XClient minimised({{.wmClass = "mini\0Mini\0"s, .map = false, .iconic = true}});
  XClient dock({{.wmClass = "dock\0Dock\0"s, .type = "_NET_WM_WINDOW_TYPE_DOCK"}});
  make({.wmClass = "alpha\0Alpha\0"s, .type = "_NET_WM_WINDOW_TYPE_DIALOG"});
  for (const XClient* c : {&leader, &inputOnly, &unclassed, &popup, &minimised, &dock}) {
    ASSERT_TRUE(c->ready());
  }

  std::vector<RunningApp> apps = apps_->list();
  EXPECT_EQ(pids(apps),
            (std::vector<std::int32_t>{self, popup.pid(), minimised.pid(), dock.pid()}));

  const RunningApp* own = entry(apps, self);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->policy, ActivationPolicy::Regular);
  EXPECT_EQ(own->bundleId, "org.example.Alpha");
  EXPECT_EQ(own->name, "Alpha");
  EXPECT_FALSE(own->hidden);
  EXPECT_EQ(own->identities, (std::vector<std::string>{"org.example.Alpha", "alpha", "Alpha"}));

  const RunningApp* pop = entry(apps, popup.pid());
  ASSERT_NE(pop, nullptr);
  EXPECT_EQ(pop->policy, ActivationPolicy::Accessory);
  EXPECT_EQ(pop->bundleId, "pop");  // the class, lower-cased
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

TEST_F(DesktopRunningAppsTest, TheOwnerIsTheClientTheServerKnowsNotTheClaimedPid) {
  Sleeper victim;  // a live process of ours that owns no window
  const std::int32_t self = getpid();
  XClient claimsInit({{.claimedPid = 1, .wmClass = "spoof\0Spoof\0"s}});
  XClient claimsVictim({{.claimedPid = victim.pid(), .wmClass = "mask\0Mask\0"s}});
  XClient claimsUs({{.claimedPid = self, .wmClass = "mimic\0Mimic\0"s}});
  ASSERT_TRUE(claimsInit.ready() && claimsVictim.ready() && claimsUs.ready());
  focus(claimsVictim.window());

  std::vector<RunningApp> apps = apps_->list();
  EXPECT_EQ(pids(apps),
            (std::vector<std::int32_t>{claimsInit.pid(), claimsVictim.pid(), claimsUs.pid()}));
  EXPECT_EQ(entry(apps, claimsVictim.pid())->bundleId, "mask");
  EXPECT_TRUE(entry(apps, claimsVictim.pid())->active);
  EXPECT_EQ(apps_->find(1)->policy, ActivationPolicy::Prohibited);
  std::optional<RunningApp> victimFacts = apps_->find(victim.pid());
  ASSERT_TRUE(victimFacts.has_value());
  EXPECT_EQ(victimFacts->policy, ActivationPolicy::Prohibited);
  EXPECT_FALSE(victimFacts->active);
  EXPECT_TRUE(victimFacts->identities.empty());
  EXPECT_EQ(apps_->find(self)->policy, ActivationPolicy::Prohibited);
}

TEST_F(DesktopRunningAppsTest, WithoutTheServersWordAClaimIsBelievedOnlyForALiveProcessOfOurs) {
  XvfbWithoutResource server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  const std::string ours = std::getenv("DISPLAY");
  setenv("DISPLAY", server.display().c_str(), 1);
  Sleeper live;
  std::int32_t ended = 0;
  {
    Sleeper gone;
    ended = gone.pid();
  }
  XClient claimsLive({{.claimedPid = live.pid(), .wmClass = "live\0Live\0"s}});
  XClient claimsInit({{.claimedPid = 1, .wmClass = "init\0Init\0"s}});
  XClient claimsEnded({{.claimedPid = ended, .wmClass = "ended\0Ended\0"s}});
  XClient claimsNothing({{.wmClass = "none\0None\0"s}});
  const bool ready =
      claimsLive.ready() && claimsInit.ready() && claimsEnded.ready() && claimsNothing.ready();
  std::vector<RunningApp> apps = apps_->list();
  setenv("DISPLAY", ours.c_str(), 1);

  ASSERT_TRUE(ready);
  // Pid 1 is another user's process, except where the tests run as root.
  std::vector<std::int32_t> expected{live.pid()};
  struct stat init {};
  if (stat("/proc/1", &init) == 0 && init.st_uid == getuid()) expected.push_back(1);
  EXPECT_EQ(pids(apps), expected) << describe(apps);
}

TEST_F(DesktopRunningAppsTest, ActiveFollowsTheInputFocusUpToItsTopLevel) {
  const std::int32_t self = getpid();
  Window own = make({.wmClass = "own\0Own\0"s});
  XClient other({{.wmClass = "other\0Other\0"s}});
  ASSERT_TRUE(other.ready());
  // The focus usually sits on a toolkit's child window, not the top level;
  // this one is even made by another client.
  Window inner = XCreateSimpleWindow(display_, other.window(), 0, 0, 10, 10, 0, 0, 0);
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
  XClient first({WindowShape{.map = false}});
  XClient second({{.wmClass = "b\0B\0"s}});
  XClient ignored({{.wmClass = "c\0C\0"s}, {.wmClass = "c\0C\0"s}});
  ASSERT_TRUE(first.ready() && second.ready() && ignored.ready(2));
  Window gone = ignored.window(1);
  XDestroyWindow(display_, gone);
  // The list names a destroyed window too: reading it fails and is skipped.
  setRootWindows("_NET_CLIENT_LIST", {second.window(), gone, first.window()});
  setRootWindows("_NET_ACTIVE_WINDOW", {first.window()});
  focus(second.window());

  std::vector<RunningApp> apps = apps_->list();
  ASSERT_EQ(pids(apps), (std::vector<std::int32_t>{second.pid(), first.pid()}));
  EXPECT_FALSE(apps[0].active);
  EXPECT_TRUE(apps[1].active);
  EXPECT_TRUE(apps[1].hidden);
  EXPECT_EQ(apps[1].bundleId, std::nullopt);
  EXPECT_EQ(apps_->find(ignored.pid())->policy, ActivationPolicy::Prohibited);
}

TEST_F(DesktopRunningAppsTest, TextThatIsNotUtf8IsRepaired) {
  make({.wmClass = "x\xff\0Caf\xe9\0"s});
  XClient other({{.wmClass = "y\0Y\0"s,
                  .applicationId = "org.\xc3"
                                   "bad"}});
  ASSERT_TRUE(other.ready());
  std::vector<RunningApp> apps = apps_->list();
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps[0].bundleId, "caf\xef\xbf\xbd");
  EXPECT_EQ(apps[0].name, "Caf\xef\xbf\xbd");
  EXPECT_EQ(apps[1].bundleId,
            "org.\xef\xbf\xbd"
            "bad");
}

TEST_F(DesktopRunningAppsTest, EndedProcessesAreNotRunning) {
  XClient gone({{.wmClass = "gone\0Gone\0"s}});
  ASSERT_TRUE(gone.ready());
  const std::int32_t ended = gone.pid();
  gone.stop();
  EXPECT_EQ(apps_->find(ended), std::nullopt);
  EXPECT_EQ(entry(apps_->list(), ended), nullptr);
}

TEST_F(DesktopRunningAppsTest, WithoutDisplayNothingIsListedAndProcessesAreWindowless) {
  make({.wmClass = "own\0Own\0"s});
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

TEST_F(DesktopRunningAppsTest, DesktopEntriesGiveIdsAndNamesAPersonKnows) {
  writeEntry("home", "org.example.Browser.desktop",
             "[Desktop Entry]\nType=Application\nName=Example Browser\n"
             "StartupWMClass=Browser-esr\n");
  writeEntry("system", "org.example.Browser.desktop", "[Desktop Entry]\nName=Shadowed\n");
  writeEntry("system", "office-writer.desktop", "[Desktop Entry]\nName=Writer\n");
  writeEntry("system", "org.example.Calc.desktop", "[Desktop Entry]\nName=Calculator\n");
  XClient browser({{.wmClass = "Navigator\0Browser-esr\0"s}});
  XClient writer({{.wmClass = "office-writer\0Soffice\0"s}});
  XClient calc({{.wmClass = "calc\0Calc\0"s, .applicationId = "org.example.Calc"}});
  XClient chromium({{.wmClass = "chromium (/home/u/.config/chromium)\0Chromium\0"s}});
  ASSERT_TRUE(browser.ready() && writer.ready() && calc.ready() && chromium.ready());

  struct Expected {
    std::int32_t pid;
    std::string bundleId;
    std::string name;
  };
  const Expected expected[] = {
      {browser.pid(), "org.example.Browser", "Example Browser"},  // by StartupWMClass
      {writer.pid(), "office-writer", "Writer"},                  // by file name = instance
      {calc.pid(), "org.example.Calc", "Calculator"},             // by application id
      {chromium.pid(), "chromium", "Chromium"},                   // no file: the class
  };
  std::vector<RunningApp> apps = apps_->list();
  for (const Expected& e : expected) {
    const RunningApp* app = entry(apps, e.pid);
    ASSERT_NE(app, nullptr) << e.bundleId;
    EXPECT_EQ(app->bundleId, e.bundleId);
    EXPECT_EQ(app->name, e.name);
    EXPECT_EQ(apps_->find(e.pid)->bundleId, e.bundleId);
  }
  EXPECT_EQ(entry(apps, browser.pid())->identities,
            (std::vector<std::string>{"Navigator", "Browser-esr", "org.example.Browser"}));

  // Every call reads the entries afresh: one installed meanwhile counts.
  writeEntry("system", "chromium.desktop", "[Desktop Entry]\nName=Chromium Web Browser\n");
  EXPECT_EQ(apps_->find(chromium.pid())->name, "Chromium Web Browser");
}

TEST_F(DesktopRunningAppsTest, MinimisedIsTheWindowManagersStateAndAgreesWithHidden) {
  XClient iconic({{.wmClass = "i\0I\0"s, .map = false, .iconic = true, .title = "Iconic"}});
  // Some managers mark a minimised window with the EWMH state alone.
  XClient hiddenState({{.wmClass = "h\0H\0"s, .hiddenState = true, .title = "Hidden"}});
  XClient shown({{.wmClass = "s\0S\0"s, .title = "Shown"},
                 {.wmClass = "s\0S\0"s, .map = false, .iconic = true, .title = "Parked"}});
  ASSERT_TRUE(iconic.ready() && hiddenState.ready() && shown.ready(2));

  std::vector<RunningApp> apps = apps_->list();
  EXPECT_TRUE(entry(apps, iconic.pid())->hidden);
  EXPECT_TRUE(entry(apps, hiddenState.pid())->hidden);
  EXPECT_FALSE(entry(apps, shown.pid())->hidden);
  EXPECT_EQ(X11WindowState::minimised(iconic.pid(), "Iconic"), true);
  EXPECT_EQ(X11WindowState::minimised(iconic.pid(), std::nullopt), true);
  EXPECT_EQ(X11WindowState::minimised(hiddenState.pid(), "Hidden"), true);
  EXPECT_EQ(X11WindowState::minimised(shown.pid(), "Shown"), false);
  EXPECT_EQ(X11WindowState::minimised(shown.pid(), "Parked"), true);
  // Two windows and no title to tell them apart: the caller keeps its own answer.
  EXPECT_EQ(X11WindowState::minimised(shown.pid(), std::nullopt), std::nullopt);
}

TEST_F(DesktopRunningAppsTest, UnderAReparentingWindowManagerOwnersIdsAndStatesHold) {
  writeEntry("system", "org.example.Browser.desktop",
             "[Desktop Entry]\nName=Example Browser\nStartupWMClass=Browser-esr\n");
  Openbox manager;
  ASSERT_TRUE(manager.started());
  // The manager drops map requests that come while it starts: it is ready
  // once a probe window of ours shows in its client list (mapped again now
  // and then until it does).
  Window probe = make({.wmClass = "probe\0Probe\0"s, .map = false});
  int tries = 0;
  ASSERT_TRUE(eventually([&] {
    if (tries++ % 10 == 0) {
      XUnmapWindow(display_, probe);
      XMapWindow(display_, probe);
      XSync(display_, False);
    }
    return clientList().size() == 1 && clientList()[0] == probe;
  })) << "openbox did not start";
  XDestroyWindow(display_, probe);
  XSync(display_, False);

  XClient browser({{.claimedPid = 1, .wmClass = "Navigator\0Browser-esr\0"s, .title = "Page"}});
  XClient editor({{.wmClass = "ed\0Ed\0"s, .applicationId = "org.example.Editor", .title = "Doc"},
                  {.wmClass = "ed\0Ed\0"s,
                   .applicationId = "org.example.Editor",
                   .type = "_NET_WM_WINDOW_TYPE_DIALOG",
                   .title = "Save"}});
  ASSERT_TRUE(browser.ready() && editor.ready(2));
  std::vector<RunningApp> apps;
  ASSERT_TRUE(eventually([&] {
    apps = apps_->list();
    return pids(apps) == std::vector<std::int32_t>{browser.pid(), editor.pid()};
  })) << "the manager's client list never named both clients: "
      << describe(apps);

  // The manager framed the windows: the listed clients are not the root's children.
  Window rootReturn = None, parent = None, *children = nullptr;
  unsigned int count = 0;
  ASSERT_TRUE(XQueryTree(display_, browser.window(), &rootReturn, &parent, &children, &count));
  if (children) XFree(children);
  EXPECT_NE(parent, root_);

  EXPECT_EQ(apps[0].bundleId, "org.example.Browser");
  EXPECT_EQ(apps[0].name, "Example Browser");
  EXPECT_EQ(apps[1].bundleId, "org.example.Editor");
  EXPECT_EQ(apps[1].policy, ActivationPolicy::Regular);
  EXPECT_FALSE(apps[0].hidden);
  EXPECT_EQ(X11WindowState::minimised(editor.pid(), "Doc"), false);

  // Minimise the document window the way a client asks the manager to.
  XIconifyWindow(display_, editor.window(0), DefaultScreen(display_));
  XSync(display_, False);
  EXPECT_TRUE(eventually([&] { return X11WindowState::minimised(editor.pid(), "Doc") == true; }));
  EXPECT_EQ(X11WindowState::minimised(editor.pid(), "Save"), false);
  EXPECT_FALSE(apps_->find(editor.pid())->hidden);  // its dialog is still shown

  XIconifyWindow(display_, editor.window(1), DefaultScreen(display_));
  XIconifyWindow(display_, browser.window(), DefaultScreen(display_));
  XSync(display_, False);
  EXPECT_TRUE(eventually([&] { return apps_->find(editor.pid())->hidden; }));
  EXPECT_TRUE(eventually([&] { return apps_->find(browser.pid())->hidden; }));
  EXPECT_EQ(X11WindowState::minimised(browser.pid(), std::nullopt), true);
}

}  // namespace
