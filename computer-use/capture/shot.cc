#include "capture/shot.h"

#include "capture/base64.h"
#include "capture/blocking.h"
#include "capture/capture_choice.h"
#include "capture/png_data.h"
#include "common/inspect_error.h"

namespace Inspect {

std::string shot(std::int32_t pid, const WindowRect& frame, const std::optional<std::string>& title,
                 Platform& platform, const CaptureSize& size, const MayShow& mayShow) {
  // Support first, so that an unsupported system never looks at the permission.
  if (!platform.system.screenshotsSupported()) {
    throw InspectError("no-screenshots", "Screenshots need macOS 14 or later.");
  }
  if (!platform.capture.accessGranted()) {
    if (auto why = platform.capture.unavailable()) throw InspectError("no-screen-recording", *why);
    throw InspectError("no-screen-recording",
                       "Quenlor Computer Use does not have Screen Recording permission.");
  }

  ScreenCapture& capture = platform.capture;
  // A copy of the screen may show other apps' windows: the capture is told
  // whose may show, asked here on the caller's thread.
  std::vector<std::int32_t> shown;
  if (capture.copiesScreen()) shown = mayShow ? mayShow() : std::vector<std::int32_t>{pid};
  std::vector<std::uint8_t> png =
      blocking([&capture, pid, frame, title, size, shown]() -> std::vector<std::uint8_t> {
        const auto choice = chooseCapture(pid, frame, title, capture.windows(), size);
        if (!choice) throw InspectError("no-window", "The window is not on screen.");
        try {
          const Image image =
              capture.capture(choice->window, choice->width, choice->height, shown,
                              size.displayDensity ? CaptureFit::AtMostScreen : CaptureFit::Exact);
          return pngData(image);
        } catch (const WindowCovered& covered) {
          throw InspectError("window-covered", covered.what());
        }
      });
  return Base64::encode(png);
}

}  // namespace Inspect
