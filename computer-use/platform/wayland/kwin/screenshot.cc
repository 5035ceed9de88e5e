/*
 * Speaks KWin's ScreenShot2 interface: a D-Bus call carries the write end of a pipe, the reply
 * describes the image, and the pixels come through the pipe. Both capture and probe go through
 * call, which makes the pipe and sends the request. capture then checks the described format and
 * size before allocating anything, and reads exactly stride * height bytes. One deadline covers
 * the call and the reading. probe sends the same request for a window that does not exist, just to
 * learn how KWin refuses it.
 */
#include "platform/wayland/kwin/screenshot.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/wayland/kwin/bus.h"

namespace KWinScreenshot {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* screenshotPath = "/org/kde/KWin/ScreenShot2";
constexpr const char* screenshotInterface = "org.kde.KWin.ScreenShot2";
// refusalOf compares this with the error name byte for byte, so the spelling has to stay as KWin
// sends it. Otherwise a refusal would count as Other, and the advice about the desktop file would
// be lost.
constexpr const char* notAuthorized = "org.kde.KWin.ScreenShot2.Error.NoAuthorized";
constexpr const char* invalidWindow = "org.kde.KWin.ScreenShot2.Error.InvalidWindow";
// No window of KWin's has this id.
constexpr const char* noWindow = "{00000000-0000-0000-0000-000000000000}";

// Sole owner of a file descriptor, closed on destruction; -1 means none. Moving leaves -1 behind,
// so that a descriptor is not closed twice, which could hit an unrelated file that has since been
// given the same number.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  [[nodiscard]] int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Appends one {s: v} entry holding a boolean.
bool appendFlag(DBusMessageIter& dict, const char* key, bool value) {
  DBusMessageIter entry;
  DBusMessageIter variant;
  // libdbus reads a four-byte dbus_bool_t through the pointer it is given, so the address of the
  // C++ bool would not do.
  dbus_bool_t flag = value ? TRUE : FALSE;
  return dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry) &&
         dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key) &&
         dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, DBUS_TYPE_BOOLEAN_AS_STRING,
                                          &variant) &&
         dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &flag) &&
         dbus_message_iter_close_container(&entry, &variant) &&
         dbus_message_iter_close_container(&dict, &entry);
}

// CaptureWindow(handle, {include-decoration: false, include-cursor: false,
// include-shadow: false}, fd). Plasma 5 knows no include-shadow and ignores it
// (its image of a client-decorated window holds the shadows).
DbusMessagePtr captureCall(const std::string& kwin, const std::string& handle, int fd) {
  DbusMessagePtr message =
      dbusMethodCall(kwin, screenshotPath, screenshotInterface, "CaptureWindow");
  // libdbus requires strings to be valid UTF-8, and the handle comes from outside this code, so it
  // is checked before being appended. A null result stands for this as well as for running out of
  // memory, and call turns it into an exception.
  if (!message || !dbus_validate_utf8(handle.c_str(), nullptr)) return nullptr;
  DBusMessageIter args;
  DBusMessageIter dict;
  dbus_message_iter_init_append(message.get(), &args);
  const char* id = handle.c_str();
  if (!dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &id) ||
      !dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict) ||
      !appendFlag(dict, "include-decoration", false) ||
      !appendFlag(dict, "include-cursor", false) ||
      !appendFlag(dict, "include-shadow", false) ||
      !dbus_message_iter_close_container(&args, &dict) ||
      !dbus_message_iter_append_basic(&args, DBUS_TYPE_UNIX_FD, &fd)) {
    return nullptr;
  }
  return message;
}

// Keeps the read end open for as long as the answer is in use, because the pixels are read only
// after the reply has been examined.
struct Called {
  DbusLink::Answer answer;
  Fd pipe;  // the read end
};

Called call(DbusLink& link, const std::string& kwin, const std::string& handle,
            Clock::time_point until) {
  int fds[2];
  // O_NONBLOCK makes an empty pipe return EAGAIN, so that readAll can wait in poll with a time
  // limit and not hang in read. O_CLOEXEC keeps both ends out of programs this process starts; an
  // inherited write end would hold back the end of the stream.
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw PlatformError::fromErrno("pipe2", errno);
  Called called;
  // Both raw descriptors get an owner at once, so a throw further down closes them.
  called.pipe = Fd(fds[0]);
  Fd writeEnd(fds[1]);
  DbusMessagePtr message = captureCall(kwin, handle, writeEnd.get());
  // The message holds its own copy of the write end: once KWin has closed
  // its copy, reading ends.
  writeEnd.reset();
  if (!message) throw PlatformError("Could not build the screenshot request for KWin.");
  called.answer = link.call(std::move(message), millisecondsUntil(until));
  return called;
}

// Reads exactly size bytes from the pipe by until.
std::vector<std::uint8_t> readAll(int fd, std::size_t size, Clock::time_point until) {
  // The size comes from a header that passed acceptable, so this allocation is at most maxBytes.
  std::vector<std::uint8_t> data(size);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = read(fd, data.data() + got, size - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      continue;
    }
    // Zero means that no write end is open any more while bytes are still owed: a partial image is
    // an error and is not returned.
    if (n == 0) throw PlatformError("KWin's screenshot ended early.");
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) throw PlatformError::fromErrno("read", errno);
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, millisecondsUntil(until));
    if (ready < 0 && errno == EINTR) continue;
    // millisecondsUntil gives at least 1 even after the deadline, so poll alone would let the loop
    // go on; the clock check ends it. When poll reports a hang-up, the next read returns what is
    // left, or zero.
    if (ready <= 0 || Clock::now() >= until) {
      throw PlatformError("KWin did not deliver the screenshot in time.");
    }
  }
  return data;
}

}  // namespace

// The row must hold four bytes per pixel, as the later crop and scaling assume, and may be longer:
// a width of 100 needs a stride of at least 400. The products are computed in 64 bits, because a
// large stride times the height could wrap in 32 and slip under maxBytes.
bool acceptable(const Header& h) {
  if (h.format != 4 && h.format != 5 && h.format != 6) return false;
  if (h.width == 0 || h.height == 0 || h.width > maxSide || h.height > maxSide) return false;
  if (static_cast<std::uint64_t>(h.stride) < static_cast<std::uint64_t>(h.width) * 4) return false;
  return static_cast<std::uint64_t>(h.stride) * h.height <= maxBytes;
}

// Reads the reply's dictionary in whatever order the entries come. Unknown keys and values of an
// unexpected type are skipped, so a width sent as another type counts as missing. Width, height,
// stride, format and a type of "raw" are required; without one of them there is no header.
std::optional<Header> header(DBusMessage* reply) {
  DBusMessageIter args;
  if (reply == nullptr || !dbus_message_iter_init(reply, &args) ||
      dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_ARRAY ||
      dbus_message_iter_get_element_type(&args) != DBUS_TYPE_DICT_ENTRY) {
    return std::nullopt;
  }
  Header h;
  bool width = false, height = false, stride = false, format = false, raw = false;
  DBusMessageIter dict;
  dbus_message_iter_recurse(&args, &dict);
  for (; dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY;
       dbus_message_iter_next(&dict)) {
    DBusMessageIter entry;
    DBusMessageIter value;
    dbus_message_iter_recurse(&dict, &entry);
    if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING) continue;
    const char* key = nullptr;
    dbus_message_iter_get_basic(&entry, &key);
    if (!dbus_message_iter_next(&entry) ||
        dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT) {
      continue;
    }
    dbus_message_iter_recurse(&entry, &value);
    const int type = dbus_message_iter_get_arg_type(&value);
    if (type == DBUS_TYPE_UINT32) {
      dbus_uint32_t n = 0;
      dbus_message_iter_get_basic(&value, &n);
      if (std::strcmp(key, "width") == 0) h.width = n, width = true;
      if (std::strcmp(key, "height") == 0) h.height = n, height = true;
      if (std::strcmp(key, "stride") == 0) h.stride = n, stride = true;
      if (std::strcmp(key, "format") == 0) h.format = n, format = true;
    } else if (type == DBUS_TYPE_DOUBLE && std::strcmp(key, "scale") == 0) {
      double scale = 1;
      dbus_message_iter_get_basic(&value, &scale);
      // Scale is optional: when it is absent, out of range or NaN, the header keeps its default.
      if (scale > 0 && scale <= 16) h.scale = scale;
    } else if (type == DBUS_TYPE_STRING && std::strcmp(key, "type") == 0) {
      const char* kind = nullptr;
      dbus_message_iter_get_basic(&value, &kind);
      // Any type other than "raw" clears the flag, since the bytes in the pipe are taken as plain
      // rows of pixels.
      raw = kind != nullptr && std::strcmp(kind, "raw") == 0;
    }
  }
  if (!width || !height || !stride || !format || !raw || !acceptable(h)) return std::nullopt;
  return h;
}

Refusal refusalOf(DBusMessage* error) {
  const char* name = error != nullptr ? dbus_message_get_error_name(error) : nullptr;
  // libdbus gives no error name for a message that is not an error, so Nothing means that no
  // refusal was found.
  if (name == nullptr) return Refusal::Nothing;
  if (std::strcmp(name, notAuthorized) == 0) return Refusal::NotAuthorized;
  if (std::strcmp(name, invalidWindow) == 0) return Refusal::InvalidWindow;
  return Refusal::Other;
}

Pixels capture(DbusLink& link, const std::string& kwin, const std::string& handle,
               Clock::time_point until) {
  Called called = call(link, kwin, handle, until);
  const DbusLink::Answer& answer = called.answer;
  if (answer.outcome == DbusLink::Outcome::Timeout) {
    throw PlatformError("KWin did not answer the screenshot request in time.");
  }
  if (answer.outcome == DbusLink::Outcome::Error) {
    switch (refusalOf(answer.message.get())) {
      case Refusal::NotAuthorized:
        // Thrown as its own type so that KWinScreenCapture::capture can catch it and explain which
        // desktop file to install.
        throw KWinNotAuthorized("KWin refused the screenshot to this program.");
      case Refusal::InvalidWindow:
        throw PlatformError("The window is no longer there.");
      default:
        throw PlatformError("KWin refused the screenshot.");
    }
  }
  // After the timeout and error cases, anything but a reply is treated as a lost connection; past
  // this point the message is a method return.
  if (answer.outcome != DbusLink::Outcome::Reply) {
    throw PlatformError("The session bus connection to KWin was lost.");
  }
  const auto h = header(answer.message.get());
  if (!h) throw PlatformError("KWin's screenshot has a format or size that is not read.");
  Pixels pixels;
  pixels.header = *h;
  // The time spent waiting for the reply has already used up part of until, so reading gets only
  // the rest.
  pixels.data = readAll(called.pipe.get(), static_cast<std::size_t>(h->stride) * h->height, until);
  return pixels;
}

// A reply without an error also counts as access, and any pixels sent with it are discarded when
// the pipe closes on return. No value means that KWin gave neither reply nor error, be it a
// timeout or a lost connection. Failing to make the pipe or the message throws, which
// accessGranted() catches.
std::optional<Refusal> probe(DbusLink& link, const std::string& kwin, Clock::time_point until) {
  Called called = call(link, kwin, noWindow, until);
  const DbusLink::Answer& answer = called.answer;
  if (answer.outcome == DbusLink::Outcome::Error) return refusalOf(answer.message.get());
  if (answer.outcome == DbusLink::Outcome::Reply) return Refusal::Nothing;
  return std::nullopt;
}

}  // namespace KWinScreenshot
