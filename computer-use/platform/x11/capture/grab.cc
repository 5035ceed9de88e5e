#include "platform/x11/capture/grab.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <string>

#include "platform/x11/windows.h"
#include "platform/x11/client_area.h"
#include "platform/platform_error.h"

namespace {

constexpr bool kHostIsLsbFirst = std::endian::native == std::endian::little;

class PixmapHandle {
 public:
  PixmapHandle(Display* display, Pixmap pixmap) : display_(display), pixmap_(pixmap) {}
  ~PixmapHandle() {
    if (pixmap_ != None) XFreePixmap(display_, pixmap_);
  }
  PixmapHandle(const PixmapHandle&) = delete;
  PixmapHandle& operator=(const PixmapHandle&) = delete;

 private:
  Display* display_;
  Pixmap pixmap_;
};

// The pixman format of an image read from a drawable of the given visual;
// throws for layouts other than 32-bit RGB(A) and 16-bit 565. The alpha of a
// 32-bit visual is not read: its colours are premultiplied, so ignoring it
// gives the window as drawn over black, always opaque (what is left of
// transparency after the shadows are cut off is the corners' rounding).
pixman_format_code_t pixelFormat(const XImage& image, const Visual& visual) {
  const bool hostOrder = (image.byte_order == LSBFirst) == kHostIsLsbFirst;
  if (image.bits_per_pixel == 32 && visual.red_mask == 0xff0000 && visual.green_mask == 0xff00 &&
      visual.blue_mask == 0xff) {
    return hostOrder ? PIXMAN_x8r8g8b8 : PIXMAN_b8g8r8x8;
  }
  if (image.bits_per_pixel == 16 && hostOrder && visual.red_mask == 0xf800 &&
      visual.green_mask == 0x07e0 && visual.blue_mask == 0x001f) {
    return PIXMAN_r5g6b5;
  }
  throw PlatformError("The window's pixel format is not supported (depth " +
                      std::to_string(image.depth) + ", " + std::to_string(image.bits_per_pixel) +
                      " bits per pixel).");
}

}  // namespace

namespace X11Capture {

void XImageDeleter::operator()(XImage* image) const {
  if (shared) image->data = nullptr;  // the segment is not the image's to free
  XDestroyImage(image);
}

Grabber::Grabber(X11CaptureConnection& connection) : connection_(connection) {
  Display* d = connection_.display();
  int event = 0, error = 0, major = 0, minor = 0;
  if (XCompositeQueryExtension(d, &event, &error) && XCompositeQueryVersion(d, &major, &minor) &&
      (major > 0 || minor >= 2)) {
    repaint_ = std::make_unique<RepaintWatch>(connection_);
    repaint_->redirecting();
    XCompositeRedirectSubwindows(d, connection_.root(), CompositeRedirectAutomatic);
    redirected_ = !connection_.failed();
  }
  shmUsable_ = XShmQueryExtension(d);
}

Grabber::~Grabber() {
  if (connection_.lost()) {
    // The server lets go of the segment with the connection; only our own
    // mapping is left to undo.
    if (segmentBytes_) shmdt(segment_.shmaddr);
    return;
  }
  releaseSegment();
}

void Grabber::releaseSegment() {
  if (!segmentBytes_) return;
  XShmDetach(connection_.display(), &segment_);
  XSync(connection_.display(), False);
  shmdt(segment_.shmaddr);
  segment_ = {};
  segmentBytes_ = 0;
}

bool Grabber::ensureSegment(std::size_t bytes) {
  if (segmentBytes_ >= bytes) return true;
  releaseSegment();
  const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) return false;
  void* address = shmat(id, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    shmctl(id, IPC_RMID, nullptr);
    return false;
  }
  segment_.shmid = id;
  segment_.shmaddr = static_cast<char*>(address);
  segment_.readOnly = False;
  const bool attached = XShmAttach(connection_.display(), &segment_) && !connection_.failed();
  // Marked for removal at once: it goes away with the last detach, even if
  // this process is killed.
  shmctl(id, IPC_RMID, nullptr);
  if (!attached) {
    shmdt(segment_.shmaddr);
    segment_ = {};
    return false;
  }
  segmentBytes_ = bytes;
  return true;
}

Grab Grabber::grab(Window window) {
  Display* d = connection_.display();
  XWindowAttributes own{};
  if (!XGetWindowAttributes(d, window, &own)) {
    connection_.check("XGetWindowAttributes");
    throw PlatformError("XGetWindowAttributes: the window cannot be read");
  }
  if (own.map_state != IsViewable) throw PlatformError("The window is not viewable.");
  if (own.width <= 0 || own.height <= 0 ||
      static_cast<std::uint64_t>(own.width) * static_cast<std::uint64_t>(own.height) >
          kMaxGrabPixels) {
    throw PlatformError("The window is too large to capture.");
  }

  // Only the client area: shadows that the client draws around itself are
  // left out, like the window manager's decorations.
  const FrameInsets insets =
      X11ClientArea::readInsets(connection_, window, static_cast<std::uint32_t>(own.width),
                                static_cast<std::uint32_t>(own.height));

  // Where the window's pixels are: in its top-level window's own pixmap when
  // redirected (a managed client sits inside its frame), else on screen.
  Drawable drawable = window;
  XWindowAttributes source = own;
  int x = 0, y = 0;
  Pixmap pixmap = None;
  if (redirected_) {
    const Window top = topLevel(connection_, window);
    repaint_->await(top);
    if (top != window) {
      Window child = None;
      if (!XGetWindowAttributes(d, top, &source) ||
          !XTranslateCoordinates(d, window, top, 0, 0, &x, &y, &child)) {
        connection_.check("XTranslateCoordinates");
        throw PlatformError("XTranslateCoordinates: the window cannot be placed");
      }
    }
    x += source.border_width;
    y += source.border_width;
    pixmap = XCompositeNameWindowPixmap(d, top);
    connection_.check("XCompositeNameWindowPixmap");
    drawable = pixmap;
  }
  const PixmapHandle pixmapHandle(d, pixmap);
  x += static_cast<int>(insets.left);
  y += static_cast<int>(insets.top);

  auto width = static_cast<std::uint32_t>(own.width - static_cast<int>(insets.left + insets.right));
  auto height =
      static_cast<std::uint32_t>(own.height - static_cast<int>(insets.top + insets.bottom));
  if (pixmap != None) {
    // A client larger than its frame only has the frame's part on record.
    const int limitW = source.width + 2 * source.border_width - x;
    const int limitH = source.height + 2 * source.border_width - y;
    if (x < 0 || y < 0 || limitW <= 0 || limitH <= 0) {
      throw PlatformError("The window lies outside its top-level window.");
    }
    width = std::min<std::uint32_t>(width, static_cast<std::uint32_t>(limitW));
    height = std::min<std::uint32_t>(height, static_cast<std::uint32_t>(limitH));
  }

  Grab grab;
  grab.width = width;
  grab.height = height;
  XImage* image = nullptr;
  if (shmUsable_) {
    image = XShmCreateImage(d, source.visual, static_cast<unsigned>(source.depth), ZPixmap, nullptr,
                            &segment_, width, height);
    if (image) {
      grab.image = std::unique_ptr<XImage, XImageDeleter>(image, XImageDeleter{true});
      const auto bytes = static_cast<std::size_t>(image->bytes_per_line) * height;
      if (ensureSegment(bytes)) {
        image->data = segment_.shmaddr;
        XShmGetImage(d, drawable, image, x, y, AllPlanes);
        connection_.check("XShmGetImage");
      } else {
        shmUsable_ = false;  // the server cannot share memory with us
        grab.image.reset();
        image = nullptr;
      }
    }
  }
  if (!image) {
    image = XGetImage(d, drawable, x, y, width, height, AllPlanes, ZPixmap);
    connection_.check("XGetImage");
    if (!image) throw PlatformError("XGetImage: the window's pixels cannot be read");
    grab.image = std::unique_ptr<XImage, XImageDeleter>(image, XImageDeleter{false});
  }
  if (image->bytes_per_line % 4 != 0) {
    throw PlatformError("XGetImage: rows are not aligned to 4 bytes");
  }
  grab.format = pixelFormat(*image, *source.visual);
  grab.data = reinterpret_cast<const std::uint8_t*>(image->data);
  grab.stride = image->bytes_per_line;
  return grab;
}

}  // namespace X11Capture
