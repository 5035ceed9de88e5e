// Placeholder until the real adapter lands; delete this file then.
#include "platform/linux/linux_platform.h"
#include "platform/platform_error.h"

namespace {
class PendingCapture : public ScreenCapture {
  bool accessGranted() override { return false; }
  void requestAccess() override {}
  // Listing throws instead of returning an empty vector, so a caller cannot mistake having no
  // adapter for a desktop without windows; capture() fails with the same message.
  std::vector<CaptureWindow> windows() override { throw PlatformError("no capture adapter"); }
  Image capture(const CaptureWindow&, std::uint32_t, std::uint32_t) override {
    throw PlatformError("no capture adapter");
  }
};
}  // namespace

std::unique_ptr<ScreenCapture> makeLinuxScreenCapture() {
  return std::make_unique<PendingCapture>();
}
