// The GNOME Shell window source against the shell's own work, in one
// headless session: our extension's window list against the shell listing
// the same windows for itself (through the test-only reference extension),
// and one window's capture (the shell's PNG through a memory file, read back
// into pixels) against the shell's own window screenshot, the one its
// screenshot service gives gnome-screenshot -w, written to a file. Medians
// of many rounds; the ratio is ours over the shell's (below 1: faster).
//
// Run through bench/gnome-bench, which starts the session, a GTK window and
// an extension that admits this program (the installed one admits only the
// helper).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/atspi/bus_address.h"
#include "platform/dbus/link.h"
#include "platform/platform_error.h"
#include "platform/wayland/gnome/png_pixels.h"
#include "platform/wayland/gnome/shell_service.h"

namespace {

using Clock = std::chrono::steady_clock;

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

Clock::time_point soon() { return Clock::now() + std::chrono::seconds(5); }

// The reference extension's answer to one call with one string argument.
bool reference(DbusLink& bus, const char* method, const std::string& argument) {
  DbusMessagePtr call = dbusMethodCall("org.example.ShellReference", "/org/example/ShellReference",
                                       "org.example.ShellReference", method);
  const char* text = argument.c_str();
  dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
  return bus.call(std::move(call), 5000).outcome == DbusLink::Outcome::Reply;
}

constexpr const char* kShellList = R"JS(
  global.get_window_actors().map(a => a.get_meta_window())
    .filter(w => w && !w.is_override_redirect())
    .map(w => { const f = w.get_frame_rect(), b = w.get_buffer_rect();
      return [w.get_id(), w.get_pid(), w.get_title(), w.get_wm_class(),
              [f.x, f.y, f.width, f.height], [b.x, b.y, b.width, b.height],
              w.minimized, w.has_focus()]; }))JS";

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  const std::string address = AtspiBus::sessionAddress();
  GnomeShellService service(address);
  auto bus = DbusLink::open(address, true, 2000);
  if (!bus) {
    std::fprintf(stderr, "gnome_bench: no session bus\n");
    return 1;
  }

  // The focused window (the one the shell's own screenshot takes).
  std::optional<CompositorWindow> target;
  for (int i = 0; i < 100 && !target; ++i) {
    if (auto windows = service.windows(soon())) {
      for (const CompositorWindow& w : *windows) {
        if (w.focused) target = w;
      }
    }
    if (!target) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!target) {
    std::fprintf(stderr, "gnome_bench: the extension lists no focused window\n");
    return 1;
  }
  std::printf("window %.0fx%.0f, %d rounds\n", target->content.width, target->content.height,
              rounds);

  const auto firstStart = Clock::now();
  try {
    (void)GnomePng::decode(service.capture(target->id, soon()).bytes,
                           static_cast<std::uint32_t>(target->content.width),
                           static_cast<std::uint32_t>(target->content.height));
  } catch (const PlatformError& e) {
    std::fprintf(stderr, "gnome_bench: capture failed: %s\n", e.what());
    return 1;
  }
  const double first = millis(Clock::now() - firstStart);

  std::vector<double> ours, shells, shots, shellShots;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    if (!service.windows(soon())) return 1;
    ours.push_back(millis(Clock::now() - start));
    start = Clock::now();
    if (!reference(*bus, "Eval", kShellList)) return 1;
    shells.push_back(millis(Clock::now() - start));
  }
  char path[] = "/tmp/gnome-bench-XXXXXX.png";
  const int fd = mkstemps(path, 4);
  if (fd < 0) return 1;
  close(fd);
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    const auto png = service.capture(target->id, soon());
    const auto pixels = GnomePng::decode(png.bytes, png.width, png.height);
    shots.push_back(millis(Clock::now() - start));
    start = Clock::now();
    const bool ok = reference(*bus, "ScreenshotWindow", path);
    shellShots.push_back(millis(Clock::now() - start));
    if (!ok || pixels.data.empty()) {
      unlink(path);
      return 1;
    }
  }
  unlink(path);

  const double list = median(ours), shellList = median(shells);
  const double shot = median(shots), shellShot = median(shellShots);
  std::printf("window list:  ours %.2f ms, the shell's own %.2f ms, ratio %.2f\n", list, shellList,
              list / shellList);
  std::printf("window shot:  ours %.2f ms (first %.2f ms), the shell's own %.2f ms, ratio %.2f\n",
              shot, first, shellShot, shot / shellShot);
  return 0;
}
