#pragma once
// Reads one window's own pixels: through Composite, so that whatever overlaps
// the window does not show, and with MIT-SHM where the server offers it.

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <pixman.h>

#include <cstdint>
#include <memory>

#include "platform/x11/connection.h"
#include "platform/x11/capture/repaint.h"

namespace X11Capture {

// Frees an XImage; a shared-memory image's pixels belong to the segment.
struct XImageDeleter {
  bool shared = false;
  void operator()(XImage* image) const;
};

// A window's pixels as the server holds them; valid until the next grab.
struct Grab {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  const std::uint8_t* data = nullptr;
  int stride = 0;  // bytes per row, a multiple of 4
  pixman_format_code_t format = PIXMAN_x8r8g8b8;
  std::unique_ptr<XImage, XImageDeleter> image;
};

// Windows bigger than this (in pixels) are refused rather than read.
inline constexpr std::uint64_t kMaxGrabPixels = 8192ull * 8192ull;

// Holds the Composite redirection and the shared-memory segment of one
// connection. Use inside an X11ErrorScope, one thread at a time.
class Grabber {
 public:
  // Redirects the root's children (automatically, so the screen looks the
  // same) if the server has Composite; from then on every top-level window
  // keeps its own contents, also where it is covered.
  explicit Grabber(X11CaptureConnection& connection);
  ~Grabber();
  Grabber(const Grabber&) = delete;
  Grabber& operator=(const Grabber&) = delete;

  // The window's client area (without its border and without the shadows
  // of _GTK_FRAME_EXTENTS), opaque. Throws PlatformError with the
  // X error text when the window is gone, not viewable or cannot be read.
  // A window redirected by this grabber is read once its client has
  // repainted it (within kRepaintBound of the redirection).
  [[nodiscard]] Grab grab(Window window);

  [[nodiscard]] bool composited() const { return redirected_; }
  [[nodiscard]] bool sharedMemory() const { return shmUsable_; }

 private:
  bool ensureSegment(std::size_t bytes);
  void releaseSegment();

  X11CaptureConnection& connection_;
  bool redirected_ = false;
  std::unique_ptr<RepaintWatch> repaint_;
  bool shmUsable_ = false;
  XShmSegmentInfo segment_{};
  std::size_t segmentBytes_ = 0;
};

}  // namespace X11Capture
