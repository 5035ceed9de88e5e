// One window screenshot in a headless KWin session: the helper's whole path
// (KWin's window list, the permission check, KWin's screenshot of the
// window, the crop, the scaling and the PNG) against KWin's screenshot
// interface alone (one CaptureWindow call and the pipe read) on the same
// window in the same run; prints the medians and their ratio. The first shot
// of each is timed apart.
//
// Run through bench/kwin-capture, which starts the KWin session: the
// benchmark writes a desktop file naming itself into the session's
// applications folder (KWin allows its screenshot interface only to such
// programs) and starts the GTK fixture app on Wayland.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/shot.h"
#include "platform/linux/linux_platform.h"
#include "platform/wayland/kwin/bus.h"
#include "platform/wayland/kwin/screenshot.h"
#include "platform/wayland/kwin/source.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

int fail(const std::string& why) {
  std::fprintf(stderr, "kwin-capture: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const char* applications = getenv("QUENLOR_KWIN_APPLICATIONS");
  if (applications == nullptr) return fail("run inside tests/e2e/with-kwin");
  const std::string self = KWinProgram::of(getpid());
  std::ofstream(std::string(applications) + "/quenlor-kwin-bench.desktop")
      << "[Desktop Entry]\nType=Application\nName=bench\nExec=" << self
      << "\nNoDisplay=true\nX-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n";

  // The GTK fixture, on Wayland.
  setenv("GDK_BACKEND", "wayland", 1);
  pid_t app = -1;
  std::vector<char*> args = {const_cast<char*>(QUENLOR_FIXTURE_APP), const_cast<char*>("--plain"),
                             nullptr};
  if (posix_spawn(&app, args[0], nullptr, nullptr, args.data(), environ) != 0) {
    return fail("could not start the fixture app");
  }
  struct Stop {
    pid_t pid;
    ~Stop() {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  } stop{app};

  auto source = makeKWinSource();
  std::optional<CompositorWindow> window;
  for (int i = 0; i < 200 && !window; ++i) {
    if (auto all = source->windows()) {
      for (const CompositorWindow& w : *all) {
        if (w.pid == app) window = w;
      }
    }
    if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!window) return fail("KWin shows no window of the fixture app");
  // Let it paint its first frame.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  LinuxPlatform linux;
  Platform platform = linux.platform();
  bool allowed = false;
  for (int i = 0; i < 60 && !allowed; ++i) {
    allowed = platform.capture.accessGranted();
    if (!allowed) std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  if (!allowed) {
    return fail("KWin refuses screenshots: " + platform.capture.unavailable().value_or("?"));
  }

  const auto& bus = source->bus();
  auto raw = [&]() -> std::size_t {
    const std::lock_guard lock(bus->mutex());
    const auto until = Clock::now() + std::chrono::seconds(8);
    DbusLink* link = bus->link(until);
    const auto kwin = link != nullptr ? bus->kwin(until) : std::nullopt;
    if (!kwin) return 0;
    return KWinScreenshot::capture(*link, *kwin, window->handle, until).data.size();
  };
  auto helper = [&]() -> std::size_t {
    return Inspect::shot(app, window->content, window->title, platform).size();
  };

  std::vector<double> rawTimes, helperTimes;
  double rawFirst = 0, helperFirst = 0;
  try {
    for (int i = 0; i <= rounds; ++i) {
      // Alternated, so that a slow moment of the machine hits both alike.
      auto start = Clock::now();
      if (helper() == 0) return fail("the helper's screenshot is empty");
      const double h = millis(Clock::now() - start);
      start = Clock::now();
      if (raw() == 0) return fail("KWin's screenshot is empty");
      const double r = millis(Clock::now() - start);
      if (i == 0) {
        helperFirst = h;
        rawFirst = r;
      } else {
        helperTimes.push_back(h);
        rawTimes.push_back(r);
      }
    }
  } catch (const std::exception& error) {
    return fail(error.what());
  }
  const double helperMedian = median(helperTimes);
  const double rawMedian = median(rawTimes);
  std::printf("window %gx%g, %d rounds\n", window->content.width, window->content.height, rounds);
  std::printf("first shot: helper %.1f ms, ScreenShot2 alone %.1f ms\n", helperFirst, rawFirst);
  std::printf(
      "median: helper (list, permission, capture, crop, scale, PNG, Base64) %.1f ms, "
      "ScreenShot2 alone (CaptureWindow and the pipe) %.1f ms\n",
      helperMedian, rawMedian);
  std::printf("ratio helper / ScreenShot2 alone: %.2f\n",
              rawMedian > 0 ? helperMedian / rawMedian : 0.0);
  return 0;
}
