#pragma once
// Window capture in a GNOME Shell session, through our extension: the
// window's own pixels (also where other windows cover it), cropped by the
// shell to its content, then scaled here as every capture is. Without the
// extension, the refusal says how to turn it on, and asking for the
// permission turns it on.

#include <memory>

#include "platform/screen_capture.h"
#include "platform/wayland/gnome/shell_service.h"

class GnomeScreenCapture final : public ScreenCapture {
 public:
  explicit GnomeScreenCapture(std::shared_ptr<GnomeShellService> service)
      : service_(std::move(service)) {}

  // Whether the extension answers now, from the shell itself.
  bool accessGranted() override;
  // Enables the extension for this user.
  void requestAccess() override;
  std::optional<std::string> unavailable() override;
  // The windows shown on the current workspace, topmost first.
  std::vector<CaptureWindow> windows() override;
  // The window's own pixels, whatever overlaps it: mayShow is not needed.
  Image capture(const CaptureWindow& window, std::uint32_t width, std::uint32_t height,
                const std::vector<std::int32_t>& mayShow,
                CaptureFit fit = CaptureFit::Exact) override;

 private:
  std::shared_ptr<GnomeShellService> service_;
};
