/*
 * Captures single windows through KWin and scales them to the size asked for. A screenshot
 * normally calls windows() and then capture(), which reuses the list just read if it is fresh,
 * finds the window's handle, fetches the pixels over the shared bus link, crops them to the
 * content and scales the rest. accessGranted() probes KWin and records why it failed, for
 * unavailable() to report. The object's own mutex is taken before the bus mutex wherever both are
 * held; keep that order, or two threads could deadlock.
 */
#include "platform/wayland/kwin/screen_capture.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "platform/x11/capture/scale.h"

namespace KWinCapture {
namespace {

std::string folderOf(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

}  // namespace

Crop cropOf(const CompositorWindow& window, const KWinScreenshot::Header& image) {
  const Crop whole{0, 0, image.width, image.height};
  if (!window.buffer || window.xwayland) return whole;
  const WindowRect& buffer = *window.buffer;
  const double scale = image.scale;
  // The image counts as the buffer when each side differs by no more than one logical pixel plus
  // half an image pixel for rounding: 2 image pixels at scale 1.5.
  if (std::fabs(buffer.width * scale - image.width) > scale + 0.5 ||
      std::fabs(buffer.height * scale - image.height) > scale + 0.5) {
    return whole;
  }
  const auto at = [scale](double v) { return std::lround(v * scale); };
  const long left = std::clamp<long>(at(window.content.x - buffer.x), 0, image.width);
  const long top = std::clamp<long>(at(window.content.y - buffer.y), 0, image.height);
  // Using left as the lower bound keeps right - left from going negative before it becomes
  // unsigned. Content that lies outside the buffer then gives an empty crop, which is answered
  // with the whole image.
  const long right =
      std::clamp<long>(at(window.content.x + window.content.width - buffer.x), left, image.width);
  const long bottom =
      std::clamp<long>(at(window.content.y + window.content.height - buffer.y), top, image.height);
  if (right <= left || bottom <= top) return whole;
  return Crop{static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top),
              static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top)};
}

std::string refusedReason(std::string_view programPath) {
  const std::string_view program = KWinProgram::withoutDeleted(programPath);
  // A shorter result means the " (deleted)" suffix was present.
  if (program.size() != programPath.size()) {
    return "KWin allows screenshots only to the program that a desktop file names, and this "
           "helper's program file was replaced (by an upgrade) since it started: restart the "
           "helper.";
  }
  // Drops the file name and two folders: /usr/lib/app/helper gives /usr, and so
  // /usr/share/applications.
  const std::string prefix = folderOf(folderOf(folderOf(program)));
  return std::string(
             "KWin allows screenshots only to programs that a desktop file names: "
             "install the helper's desktop file ") +
         (prefix.empty() ? "" : prefix) + "/share/applications/" + desktopFile +
         " (Exec=" + std::string(program) +
         ", X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2), as the package and "
         "cmake --install do.";
}

}  // namespace KWinCapture

namespace {

using Clock = std::chrono::steady_clock;

// Windows without a handle are passed over, since KWin is asked by handle and not by id. The
// pointer leads into the given vector, which must stay alive and unchanged while it is used.
const CompositorWindow* findWindow(const std::vector<CompositorWindow>& all, std::uint64_t id) {
  const auto it = std::find_if(all.begin(), all.end(), [id](const CompositorWindow& w) {
    return w.id == id && !w.handle.empty();
  });
  return it == all.end() ? nullptr : &*it;
}

}  // namespace

KWinScreenCapture::KWinScreenCapture(std::shared_ptr<KWinBus> bus,
                                     std::shared_ptr<WaylandWindows> windows)
    : bus_(std::move(bus)), windows_(std::move(windows)) {}

// Each failing path leaves a reason in missing_, and clearing it first keeps an old reason from
// surviving a later success.
bool KWinScreenCapture::accessGranted() {
  const std::lock_guard own(mutex_);
  const std::lock_guard shared(bus_->mutex());
  const auto until = Clock::now() + KWinCapture::answerBound;
  missing_.clear();
  DbusLink* link = bus_->link(until);
  const auto kwin = link != nullptr ? bus_->kwin(until) : std::nullopt;
  if (!kwin) {
    missing_ = "KWin cannot be reached on the session bus.";
    return false;
  }
  std::optional<KWinScreenshot::Refusal> said;
  try {
    said = KWinScreenshot::probe(*link, *kwin, until);
  } catch (const PlatformError& error) {
    missing_ = std::string("KWin's screenshot interface cannot be asked (") + error.what() + ").";
    return false;
  }
  if (!said) {
    missing_ = "KWin's screenshot interface did not answer in time.";
    return false;
  }
  switch (*said) {
    case KWinScreenshot::Refusal::Nothing:
    // The probe names a window that does not exist, so a complaint about the window shows that
    // KWin let this program past the permission check.
    case KWinScreenshot::Refusal::InvalidWindow:
      return true;
    case KWinScreenshot::Refusal::NotAuthorized:
      missing_ = KWinCapture::refusedReason(KWinProgram::of(getpid()));
      return false;
    case KWinScreenshot::Refusal::Other:
      break;
  }
  missing_ = "KWin offers no screenshot interface (org.kde.KWin.ScreenShot2) in this session.";
  return false;
}

// Repeats the outcome of the last accessGranted() without asking KWin; before the first such call
// it reports nothing missing.
std::optional<std::string> KWinScreenCapture::unavailable() {
  const std::lock_guard own(mutex_);
  if (missing_.empty()) return std::nullopt;
  return missing_;
}

std::vector<CaptureWindow> KWinScreenCapture::windows() {
  const std::lock_guard own(mutex_);
  auto all = windows_->fresh();
  if (!all) throw PlatformError("KWin did not list its windows.");
  // The full list is kept, before filtering, because capture() needs the handles and the minimised
  // state that CaptureWindow entries are not given here.
  listed_ = all;
  listedAt_ = Clock::now();
  std::vector<CaptureWindow> listed;
  // The compositor list is bottom first, so it is walked backwards to give the topmost window
  // first.
  for (auto it = all->rbegin(); it != all->rend(); ++it) {
    const CompositorWindow& window = *it;
    if (!window.visible || window.handle.empty()) continue;
    // Written as a negation so that a NaN size is left out too.
    if (!(window.content.width > 0 && window.content.height > 0)) continue;
    CaptureWindow entry;
    entry.id = window.id;
    if (window.pid > 0) entry.ownerPid = window.pid;
    entry.frame = window.content;
    entry.title = window.title;
    listed.push_back(std::move(entry));
  }
  return listed;
}

Image KWinScreenCapture::capture(const CaptureWindow& window, std::uint32_t width,
                                 std::uint32_t height, const std::vector<std::int32_t>& /*mayShow*/,
                                 CaptureFit fit) {
  const std::lock_guard own(mutex_);
  // The list read for this screenshot, else afresh: the window may have been
  // minimised or closed since (KWin would not answer for a minimised one;
  // the wait is bounded all the same).
  std::optional<std::vector<CompositorWindow>> all;
  if (listed_ && Clock::now() - listedAt_ <= KWinCapture::listReuse) {
    all = std::move(listed_);
  } else {
    all = windows_->fresh();
  }
  // A list serves one capture only. Moving from the optional leaves it engaged, so without this
  // reset a second capture within listReuse could search an emptied list and report the window
  // gone.
  listed_.reset();
  if (!all) throw PlatformError("KWin did not list its windows.");
  const CompositorWindow* found = findWindow(*all, window.id);
  if (found == nullptr) throw PlatformError("The window is no longer there.");
  // An unknown minimised state is let through; the deadline below still bounds the wait.
  if (found->minimized.value_or(false)) throw PlatformError("The window is minimised.");

  KWinScreenshot::Pixels pixels;
  {
    // Taken only now that the list is in hand: the window source shares this mutex for its own
    // exchanges, and a std::mutex cannot be locked twice by one thread. It is released before the
    // scaling, which needs no bus.
    const std::lock_guard shared(bus_->mutex());
    const auto until = Clock::now() + KWinCapture::answerBound;
    DbusLink* link = bus_->link(until);
    const auto kwin = link != nullptr ? bus_->kwin(until) : std::nullopt;
    if (!kwin) throw PlatformError("KWin cannot be reached on the session bus.");
    try {
      pixels = KWinScreenshot::capture(*link, *kwin, found->handle, until);
    } catch (const KWinNotAuthorized&) {
      throw PlatformError(KWinCapture::refusedReason(KWinProgram::of(getpid())));
    }
  }
  const KWinCapture::Crop crop = KWinCapture::cropOf(*found, pixels.header);
  X11Capture::Grab grab;
  grab.width = crop.width;
  grab.height = crop.height;
  // The stride stays that of the full image, since cropping only moves the start and narrows the
  // rows.
  grab.stride = static_cast<int>(pixels.header.stride);
  // Shadows are cropped away; what is left is opaque.
  grab.format = PIXMAN_x8r8g8b8;
  // Skips crop.y rows and crop.x pixels of four bytes: for a crop at (39, 39) with stride 5112,
  // that is 39 * 5112 + 39 * 4 = 199524 bytes. The pointer leads into pixels.data, so pixels must
  // live until scale has returned.
  grab.data = pixels.data.data() + static_cast<std::size_t>(crop.y) * pixels.header.stride +
              static_cast<std::size_t>(crop.x) * 4;
  return X11Capture::scale(grab, width, height, fit);
}
