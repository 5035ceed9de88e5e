// Window capture under a headless X server: the whole screenshot path and its
// parts (capture, scale, PNG, Base64) on a real GTK window, against
// ImageMagick's `import -window <id> png:-` on the same window; the first
// shot of a session against the later ones, with the window in view and
// partly covered. The PNG
// encoder against one stream on one core, and, on that window and on a
// photo-like synthetic image, against libpng's default settings and the zlib
// level 1 without filters used before: time and size. Every result is
// checked: the shots decode to the window's pixels, the PNG files decode
// exactly; the exit status is 1 otherwise.
//
// Run through bench/capture-bench, which starts a private Xvfb large enough
// for a 1920x1080 window. `--explore` also prints the time and size of other
// zlib levels and PNG filters.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <libdeflate.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "capture/base64.h"
#include "capture/capture_choice.h"
#include "capture/png_data.h"
#include "capture/png_rows.h"
#include "capture/shot.h"
#include "capture_first_shot.h"
#include "decoded_png.h"
#include "fake_platform.h"
#include "platform/x11/capture/screen_capture.h"
#include "platform/x11/connection.h"
#include "platform/x11/capture/grab.h"
#include "platform/x11/capture/scale.h"
#include "png_reference.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Stats {
  double median = 0;
  double min = 0;
};

Stats measure(int runs, const std::function<void()>& run) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    run();
    times.push_back(millis(Clock::now() - start));
  }
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times.front()};
}

// A child process, stopped (by its pid only) when this goes.
class Child {
 public:
  Child(std::vector<std::string> argv, std::vector<std::string> extraEnv, bool quiet) {
    std::vector<std::string> env(extraEnv);
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() { stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }
  // Waits for the child to end by itself; its exit status.
  int wait() {
    int status = 0;
    if (pid_ > 0) waitpid(pid_, &status, 0);
    pid_ = 0;
    return status;
  }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
};

std::optional<CaptureWindow> largestWindowOf(ScreenCapture& capture, pid_t pid) {
  const auto choice = Inspect::chooseCapture(pid, {0, 0, 0, 0}, std::nullopt, capture.windows());
  if (!choice) return std::nullopt;
  return choice->window;
}

const char* filterName(int filters) {
  switch (filters) {
    case PNG_FILTER_NONE:
      return "none";
    case PNG_FILTER_SUB:
      return "sub";
    case PNG_FILTER_UP:
      return "up";
    case PNG_FILTER_PAETH:
      return "paeth";
    case PNG_ALL_FILTERS:
      return "all";
    default:
      return "?";
  }
}

void explore(const Image& image) {
  std::printf("  explore: level filter strategy     ms     bytes\n");
  for (int level : {1, 2, 3, 6}) {
    for (int filters :
         {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_PAETH, PNG_ALL_FILTERS}) {
      for (int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_RLE}) {
        std::size_t bytes = 0;
        const Stats t = measure(5, [&] {
          bytes = PngReference::encode(image, {level, filters, strategy}).size();
        });
        std::printf("  explore: %5d %-6s %-8s %7.1f %9zu\n", level, filterName(filters),
                    strategy == Z_RLE        ? "rle"
                    : strategy == Z_FILTERED ? "filtered"
                                             : "default",
                    t.median, bytes);
      }
    }
  }
}

bool failed = false;

// The image's pixels as 4-byte RGBA, the form decodePng gives back.
std::vector<std::uint8_t> asRgba(const Image& image) {
  if (image.channels == 4) return image.pixels;
  std::vector<std::uint8_t> out;
  out.reserve(image.pixels.size() / 3 * 4);
  for (std::size_t i = 0; i < image.pixels.size(); i += 3) {
    out.insert(out.end(), {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], 0xff});
  }
  return out;
}

// Ours against libpng's defaults and the previous settings, all in one run;
// false when our file does not decode to the image's pixels.
bool compareEncoders(const char* name, const Image& image) {
  constexpr int kRuns = 15;
  std::vector<std::uint8_t> ours, defaults, previous, rows, oneCore;
  const Stats oursTime = measure(kRuns, [&] { ours = Inspect::pngData(image); });
  // The same rows as one stream on one core, as before the bands.
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(1);
  const Stats oneCoreTime = measure(kRuns, [&] {
    PngRows::filter(image, image.channels, rows);
    oneCore.resize(libdeflate_zlib_compress_bound(compressor, rows.size()));
    oneCore.resize(libdeflate_zlib_compress(compressor, rows.data(), rows.size(), oneCore.data(),
                                            oneCore.size()));
  });
  libdeflate_free_compressor(compressor);
  const Stats defaultsTime =
      measure(5, [&] { defaults = PngReference::encode(image, PngSettings{}); });
  const Stats previousTime = measure(
      kRuns, [&] { previous = PngReference::encode(image, PngReference::previousSettings()); });
  const auto decoded = decodePng(ours);
  const bool exact = decoded && decoded->width == image.width && decoded->height == image.height &&
                     decoded->rgba == asRgba(image);
  auto line = [&](const char* who, const Stats& t, std::size_t bytes) {
    std::printf("    %-26s %7.1f ms %9zu bytes  time x%.2f  size x%.3f of ours\n", who, t.median,
                bytes, t.median / oursTime.median,
                static_cast<double>(bytes) / static_cast<double>(ours.size()));
  };
  std::printf("  PNG of %s %ux%ux%u: ours decodes back %s\n", name, image.width, image.height,
              image.channels, exact ? "exactly" : "WRONG");
  line("ours (libdeflate 1, bands)", oursTime, ours.size());
  line("one stream, one core", oneCoreTime, oneCore.size() + 57);
  line("libpng defaults", defaultsTime, defaults.size());
  line("before (zlib 1, no filter)", previousTime, previous.size());
  std::printf(
      "    ours: %.1fx faster than libpng defaults, %.1fx faster than zlib 1, %.2fx faster than "
      "one stream on one core; size %.3f of libpng defaults (limit 1.3)\n",
      defaultsTime.median / oursTime.median, previousTime.median / oursTime.median,
      oneCoreTime.median / oursTime.median,
      static_cast<double>(ours.size()) / static_cast<double>(defaults.size()));
  return exact && ours.size() * 10 <= defaults.size() * 13;
}

// Smooth gradients with a little sensor-like noise: what a photograph or a
// video frame looks like to a PNG encoder.
Image photoLike(std::uint32_t width, std::uint32_t height) {
  Image image;
  image.width = width;
  image.height = height;
  image.channels = 3;
  image.pixels.resize(static_cast<std::size_t>(width) * height * 3);
  std::minstd_rand random(12);
  std::uniform_int_distribution<int> noise(-3, 3);
  std::uint8_t* p = image.pixels.data();
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x, p += 3) {
      const double fx = x / static_cast<double>(width), fy = y / static_cast<double>(height);
      const double base[3] = {120 + 90 * std::sin(3.1 * fx + 1.3 * fy),
                              110 + 80 * std::cos(2.3 * fy - 1.7 * fx),
                              100 + 70 * std::sin(4.2 * (fx * fy) + 0.5)};
      for (int c = 0; c < 3; ++c) {
        p[c] = static_cast<std::uint8_t>(std::clamp(base[c] + noise(random), 0.0, 255.0));
      }
    }
  }
  return image;
}

// Differences between a decoded shot and the expected image: the largest per
// channel, and how many pixels differ by more than 1 (an animation may
// have moved between the two).
struct Difference {
  int worst = 0;
  std::size_t pixels = 0;
};

Difference compare(const std::vector<std::uint8_t>& rgba, const Image& expected) {
  Difference d;
  const std::size_t count = std::min(rgba.size() / 4, expected.pixels.size() / 3);
  for (std::size_t p = 0; p < count; ++p) {
    int pixelWorst = 0;
    for (std::size_t c = 0; c < 3; ++c) {
      pixelWorst =
          std::max(pixelWorst, std::abs(int{rgba[p * 4 + c]} - int{expected.pixels[p * 3 + c]}));
    }
    d.worst = std::max(d.worst, pixelWorst);
    d.pixels += pixelWorst > 1;
  }
  return d;
}

void printFirstShot(const char* how, const CaptureBench::FirstShot& f) {
  std::printf(
      "  first shot of a session (%s): median %6.1f ms, later shots %6.1f ms -> %.2fx "
      "(goal <= 2x)%s\n",
      how, f.first, f.later, f.first / f.later, f.decoded ? "" : "  DECODE FAILED");
  if (!f.decoded) failed = true;
}

void benchWindow(std::unique_ptr<LinuxScreenCapture>& capture, Display* display, pid_t pid,
                 Window id, int width, int height, bool exploring) {
  XMoveResizeWindow(display, id, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSync(display, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // relayout and repaint

  const auto window = largestWindowOf(*capture, pid);
  if (!window) {
    std::printf("window %dx%d: gone\n", width, height);
    return;
  }
  const auto choice = Inspect::chooseCapture(pid, window->frame, window->title, {*window});
  std::printf("window %.0fx%.0f (asked %dx%d) -> capture %ux%u\n", window->frame.width,
              window->frame.height, width, height, choice->width, choice->height);

  // First shots: no other session may keep the windows redirected.
  capture.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  printFirstShot("window in view",
                 CaptureBench::measureFirstShots(pid, window->frame, window->title, choice->width,
                                                 choice->height, 7));
  XSetWindowAttributes coverAttributes{};
  coverAttributes.override_redirect = True;
  coverAttributes.background_pixel = 0xff00ff;
  const Window cover = XCreateWindow(display, DefaultRootWindow(display), 100, 100, 300, 200, 0,
                                     CopyFromParent, InputOutput, CopyFromParent,
                                     CWOverrideRedirect | CWBackPixel, &coverAttributes);
  XMapRaised(display, cover);
  XSync(display, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  printFirstShot("window partly covered",
                 CaptureBench::measureFirstShots(pid, window->frame, window->title, choice->width,
                                                 choice->height, 7));
  XDestroyWindow(display, cover);
  XSync(display, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  capture = std::make_unique<LinuxScreenCapture>();

  constexpr int kRuns = 15;
  FakePlatform fakes;
  Platform base = fakes.platform();
  Platform platform{base.system, base.accessibility, base.apps, *capture, base.identity};
  std::string lastShot;
  const Stats whole = measure(
      kRuns, [&] { lastShot = Inspect::shot(pid, window->frame, window->title, platform); });

  // The same steps one by one, on a connection of the benchmark's own.
  const X11ErrorScope scope;
  const auto connection = X11CaptureConnection::open();
  X11Capture::Grabber grabber(*connection);
  Image image, reference;
  std::vector<std::uint8_t> png;
  const Stats grab = measure(kRuns, [&] { (void)grabber.grab(id); });
  const X11Capture::Grab pixels = grabber.grab(id);
  const Stats scale =
      measure(kRuns, [&] { image = X11Capture::scale(pixels, choice->width, choice->height); });
  const Stats encode = measure(kRuns, [&] { png = Inspect::pngData(image); });
  const Stats base64 = measure(kRuns, [&] { (void)Base64::encode(png); });
  char hexId[32];
  std::snprintf(hexId, sizeof hexId, "0x%lx", static_cast<unsigned long>(id));
  const Stats import = measure(5, [&] {
    Child child({"import", "-window", hexId, "png:-"}, {}, true);
    child.wait();
  });

  std::printf("  composite %s, shared memory %s\n", grabber.composited() ? "yes" : "no",
              grabber.sharedMemory() ? "yes" : "no");
  std::printf(
      "  shot (list+capture+scale+PNG+Base64): median %6.1f ms  min %6.1f ms  (%zu Base64 chars)\n",
      whole.median, whole.min, lastShot.size());
  std::printf(
      "    capture  %6.1f ms\n    scale    %6.1f ms\n    encode   %6.1f ms\n    base64   %6.1f ms\n",
      grab.median, scale.median, encode.median, base64.median);
  std::printf("  import -window %s png:-: median %6.1f ms  min %6.1f ms\n", hexId, import.median,
              import.min);
  std::printf("  => shot is %.1fx faster than import (goal >= 5x, aim 10x)\n",
              import.median / whole.median);

  reference = X11Capture::scale(grabber.grab(id), choice->width, choice->height);
  const auto bytes = decodeBase64(lastShot);
  const auto decoded = bytes ? decodePng(*bytes) : std::nullopt;
  if (!decoded || decoded->width != choice->width || decoded->height != choice->height) {
    std::printf("  shot: DOES NOT DECODE to a %ux%u PNG\n", choice->width, choice->height);
    failed = true;
  } else {
    // Against the scaling of a grab made after the shot; only an
    // animation in the window may differ.
    const Difference d = compare(decoded->rgba, reference);
    const double share = static_cast<double>(d.pixels) / (choice->width * choice->height);
    std::printf("  shot decodes to the window: %.3f%% of pixels more than 1 apart%s\n", share * 100,
                share <= 0.01 ? "" : "  TOO MANY");
    if (share > 0.01) failed = true;
  }
  if (!compareEncoders("window", image)) failed = true;
  if (exploring) explore(image);
}

}  // namespace

int main(int argc, char** argv) {
  const bool exploring = argc > 1 && std::strcmp(argv[1], "--explore") == 0;
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "bench_capture: needs an X display; run it through bench/capture-bench\n");
    return 64;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;

  Child app({"gtk3-widget-factory"}, {"GDK_BACKEND=x11", "NO_AT_BRIDGE=1", "GTK_A11Y=none"}, true);
  if (app.pid() <= 0) {
    std::fprintf(stderr, "bench_capture: gtk3-widget-factory did not start\n");
    return 1;
  }
  auto capture = std::make_unique<LinuxScreenCapture>();
  std::optional<CaptureWindow> window;
  for (int i = 0; i < 100 && !window; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    window = largestWindowOf(*capture, app.pid());
  }
  if (!window) {
    std::fprintf(stderr, "bench_capture: no window of gtk3-widget-factory\n");
    return 1;
  }
  const auto id = static_cast<Window>(window->id);
  benchWindow(capture, display, app.pid(), id, 1920, 1080, exploring);
  benchWindow(capture, display, app.pid(), id, 1366, 768, exploring);
  capture.reset();
  app.stop();
  XCloseDisplay(display);
  if (!compareEncoders("photo-like sample", photoLike(1568, 882))) failed = true;
  return failed ? 1 : 0;
}
