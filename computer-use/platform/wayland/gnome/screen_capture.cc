/*
 * Lists and captures windows through the shell service. Each call takes its own time limit from
 * until() and hands it down; a capture comes back as a PNG, which is decoded and scaled here.
 */
#include "platform/wayland/gnome/screen_capture.h"

#include "platform/wayland/gnome/extension_switch.h"
#include "platform/wayland/gnome/names.h"
#include "platform/wayland/gnome/png_pixels.h"
#include "platform/x11/capture/scale.h"

bool GnomeScreenCapture::accessGranted() { return service_->serviceAnswers(service_->until()); }

// The result is dropped because the caller gets no answer here; accessGranted() tells whether the
// extension responds.
void GnomeScreenCapture::requestAccess() { (void)GnomeExtensionSwitch::enable(); }

std::optional<std::string> GnomeScreenCapture::unavailable() {
  return std::string(GnomeNames::kEnableAdvice);
}

std::vector<CaptureWindow> GnomeScreenCapture::windows() {
  auto listed = service_->windows(service_->until());
  if (!listed) {
    throw PlatformError(std::string("GNOME Shell did not list its windows. ") +
                        GnomeNames::kEnableAdvice);
  }
  std::vector<CaptureWindow> shown;
  // The service lists the lowest window first, so walking backwards puts the topmost first.
  for (auto it = listed->rbegin(); it != listed->rend(); ++it) {
    if (!it->visible || !(it->content.width > 0 && it->content.height > 0)) continue;
    CaptureWindow window;
    window.id = it->id;
    if (it->pid > 0) window.ownerPid = it->pid;
    window.frame = it->content;
    window.title = it->title;
    shown.push_back(std::move(window));
  }
  return shown;
}

Image GnomeScreenCapture::capture(const CaptureWindow& window, std::uint32_t width,
                                  std::uint32_t height,
                                  const std::vector<std::int32_t>& /*mayShow*/, CaptureFit fit) {
  const GnomeShellService::Png png = service_->capture(window.id, service_->until());
  const GnomePng::Pixels pixels = GnomePng::decode(png.bytes, png.width, png.height);
  // grab() only points into pixels, which must therefore live until scale() has returned.
  return X11Capture::scale(pixels.grab(), width, height, fit);
}
