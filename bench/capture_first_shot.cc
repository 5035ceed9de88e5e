/*
 * Times screenshots over several sessions in turn, four shots each, and keeps each session's first
 * time apart from the other three, while checking that every shot decodes to the expected size.
 */
#include "capture_first_shot.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "capture/shot.h"
#include "decoded_png.h"
#include "fake_platform.h"
#include "platform/x11/capture/screen_capture.h"

namespace CaptureBench {

namespace {

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // An even count gives the upper of the two middle values: four values give index 2.
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

FirstShot measureFirstShots(pid_t pid, const WindowRect& frame,
                            const std::optional<std::string>& title, std::uint32_t width,
                            std::uint32_t height, int sessions) {
  using Clock = std::chrono::steady_clock;
  FirstShot result;
  std::vector<double> firsts, laters;
  FakePlatform fakes;
  for (int s = 0; s < sessions; ++s) {
    // Destroyed at the end of each round, so the next round's first shot can't reuse this session.
    LinuxScreenCapture capture;
    const Platform base = fakes.platform();
    Platform platform{base.system, base.accessibility, base.apps, capture, base.identity};
    for (int shot = 0; shot < 4; ++shot) {
      const auto start = Clock::now();
      const std::string text = Inspect::shot(pid, frame, title, platform);
      // Read before the decoding below, which thus stays out of the figure.
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      (shot == 0 ? firsts : laters).push_back(ms);
      const auto bytes = decodeBase64(text);
      const auto png = bytes ? decodePng(*bytes) : std::nullopt;
      // One bad shot clears the flag for the whole result, but its time still counts.
      if (!png || png->width != width || png->height != height) result.decoded = false;
    }
  }
  result.first = median(firsts);
  result.later = median(laters);
  return result;
}

}  // namespace CaptureBench
