/*
 * Asks the shell and the session bus by running dbus-send and reading what it prints, so no bus
 * connection is held here. shellWindows and focusWindow pass JavaScript to shellEval, which like
 * nameOwned goes through runProgram; shellWindow and awaitName repeat their question every 100 ms
 * until the answer fits or time is up. WindowApp leaves its program running instead: the
 * constructor waits for the first line of output, and the destructor ends the process.
 */
#include "gnome_e2e_support.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "desktop_e2e_support.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

std::optional<std::string> runProgram(const std::vector<std::string>& argv,
                                      const std::vector<std::string>& extra, double seconds) {
  int out = -1;
  const pid_t pid = spawnWithPipe(argv, out, extra);
  if (pid < 0) return std::nullopt;
  const auto start = Clock::now();
  std::string output;
  // Each read gets only the time still left, so a program that keeps printing cannot stretch the
  // limit.
  while (readSome(out, output, seconds - since(start))) {
  }
  close(out);
  // The exit gets at least a second even if reading used up the limit: with 60 allowed and 59.8
  // spent, reap gets 1.0, not 0.2. A status other than 0 drops the collected output.
  if (reap(pid, std::max(seconds - since(start), 1.0)) != 0) return std::nullopt;
  return output;
}

nlohmann::json shellEval(const std::string& expression) {
  auto out = runProgram({"dbus-send", "--session", "--print-reply=literal",
                         "--dest=org.example.ShellReference", "/org/example/ShellReference",
                         "org.example.ShellReference.Eval", "string:" + expression});
  if (!out) return nullptr;
  // Text that is not JSON gives a discarded value instead of an exception; that value is not null,
  // so callers test for the type they need.
  return nlohmann::json::parse(*out, nullptr, false);
}

nlohmann::json shellWindows() {
  // The content rectangle as the contract defines it: a Wayland client's
  // frame (its visible window without shadows), an X11 client's area where
  // the shell frames it, else its frame.
  return shellEval(R"JS(
    global.get_window_actors().map(a => a.get_meta_window())
      .filter(w => w && !w.is_override_redirect())
      .map(w => {
        const f = w.get_frame_rect();
        const x11 = w.get_client_type() === Meta.WindowClientType.X11;
        const c = x11 ? w.frame_rect_to_client_rect(f) : f;
        const r = c.width <= f.width && c.height <= f.height ? c : f;
        return {pid: w.get_pid(), title: w.get_title(), x11, focus: w.has_focus(),
                minimized: w.minimized,
                content: {x: r.x, y: r.y, w: r.width, h: r.height}};
      }))JS");
}

nlohmann::json shellWindow(pid_t pid, double waitSeconds) {
  const auto start = Clock::now();
  do {
    const nlohmann::json all = shellWindows();
    if (all.is_array()) {
      for (const nlohmann::json& w : all) {
        if (w.value("pid", -1) == pid) return w;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (since(start) < waitSeconds);
  return nullptr;
}

bool focusWindow(pid_t pid) {
  const nlohmann::json done = shellEval(
      "(() => { const w = global.get_window_actors().map(a => a.get_meta_window())"
      ".find(w => w.get_pid() === " +
      std::to_string(pid) +
      "); if (!w) return false; w.activate(global.get_current_time()); return true; })()");
  // On null or a discarded value get would throw, hence the type test first. True means activate
  // was called, not that the focus has moved yet.
  return done.is_boolean() && done.get<bool>();
}

bool nameOwned(const std::string& name) {
  auto out =
      runProgram({"dbus-send", "--session", "--print-reply=literal", "--dest=org.freedesktop.DBus",
                  "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name});
  return out && out->find("true") != std::string::npos;
}

bool awaitName(const std::string& name, bool owned, double seconds) {
  const auto start = Clock::now();
  // The time is tested first, so 0 seconds gives false without asking; shellWindow asks at least
  // once.
  while (since(start) < seconds) {
    if (nameOwned(name) == owned) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

WindowApp::WindowApp(const std::vector<std::string>& argv, const std::vector<std::string>& extra) {
  int out = -1;
  pid_ = spawnWithPipe(argv, out, extra);
  if (pid_ < 0) {
    error_ = "could not start " + argv.front();
    return;
  }
  const auto start = Clock::now();
  std::string said;
  while (said.find('\n') == std::string::npos && readSome(out, said, 30 - since(start))) {
  }
  close(out);
  if (said.rfind("ready", 0) != 0) error_ = "the window did not get ready: \"" + said + "\"";
}

WindowApp::~WindowApp() {
  // A failed start leaves a negative pid, and kill with -1 would signal every process the user may
  // signal.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  reap(pid_, 5);
}

namespace {

std::vector<std::string> with(std::vector<std::string> list, const std::string& more) {
  list.push_back(more);
  return list;
}

}  // namespace

GtkWindowApp::GtkWindowApp(int gtk, const std::string& backend, const std::string& appId,
                           const std::string& title, const std::string& colour,
                           const std::vector<std::string>& extra)
    : WindowApp({"/usr/bin/python3", QUENLOR_GTK_WINDOW, std::to_string(gtk), appId, title, colour},
                with(extra, "GDK_BACKEND=" + backend)) {}

QtWindowApp::QtWindowApp(const std::string& title)
    : WindowApp({"/usr/bin/python3", QUENLOR_QT_WINDOW, title},
                {"QT_QPA_PLATFORM=wayland", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"}) {}
