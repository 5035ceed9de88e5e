#pragma once
// Port: screen recording permission, the on-screen window list and one-shot
// capture of a single window. Exists so that it can be replaced by a fake in
// tests.
//
// Threading: windows() and capture() run inside the blocking bridge's
// background operation, never on the accept thread itself; the permission
// calls run on the caller's thread. Failures of windows() and capture() are
// PlatformError; WindowCovered when what shows of the window is not all its own.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform_error.h"

struct WindowRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// A window as the capture service lists it.
struct CaptureWindow {
  std::uint64_t id = 0;                  // the service's own handle for the window
  std::optional<std::int32_t> ownerPid;  // absent when no owning app is known
  WindowRect frame;                      // in screen coordinates, points
  std::optional<std::string> title;
};

// Pixels, 8 bits per channel, rows packed without padding. channels is 3 (RGB)
// or 4 (RGBA, not premultiplied).
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t channels = 4;
  std::vector<std::uint8_t> pixels;
};

// How capture() sizes its image: exactly as asked, or never with more pixels
// than the screen has for the window (the same shape, smaller where the
// display has fewer pixels per point than asked: its own density).
enum class CaptureFit { Exact, AtMostScreen };

// A capture that would show other pixels than the window's own: another
// window lies over it, or part of it is off screen. Services that copy the
// screen (rather than the window) refuse such a capture with this.
class WindowCovered : public PlatformError {
 public:
  using PlatformError::PlatformError;
};

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;

  // Whether this process may capture the screen now; never prompts.
  virtual bool accessGranted() = 0;
  // Asks for the permission where the system has a prompt; the outcome is not
  // reported.
  virtual void requestAccess() = 0;

  // Why capture cannot work in this session whatever the permission (no
  // capture path at all); nothing when it can.
  virtual std::optional<std::string> unavailable() { return std::nullopt; }

  // On-screen windows, desktop windows excluded, in the service's order
  // (topmost first). Throws PlatformError.
  virtual std::vector<CaptureWindow> windows() = 0;
  // Whether capture() copies what the screen shows where the window is,
  // rather than the window's own pixels, and so needs to know whose windows
  // may show (mayShow below).
  virtual bool copiesScreen() { return false; }
  // The window's own contents (independent of what overlaps it), scaled to
  // exactly width x height pixels (with CaptureFit::AtMostScreen, to no more
  // than the screen's own pixels of it), without the cursor. Throws PlatformError;
  // a service that can only copy the screen throws WindowCovered rather than
  // return pixels of whatever overlaps the window or shows through it, and
  // never returns pixels of a window whose owner is not in mayShow (the
  // processes of the apps the caller may see; filled only when
  // copiesScreen() is true).
  virtual Image capture(const CaptureWindow& window, std::uint32_t width, std::uint32_t height,
                        const std::vector<std::int32_t>& mayShow,
                        CaptureFit fit = CaptureFit::Exact) = 0;
};
