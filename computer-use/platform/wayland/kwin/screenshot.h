#pragma once
// One window's pixels from KWin's screenshot interface
// (org.kde.KWin.ScreenShot2.CaptureWindow): KWin answers with the image's
// format and size and writes the raw pixels into a pipe of ours. KWin allows
// the call only to a program that a desktop file names (Exec=) with
// X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2.
//
// The answer is untrusted: sizes beyond maxSide a side or maxBytes in all are
// refused before anything is read, and every wait ends at the deadline (KWin
// never answers for a minimised window).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/dbus/link.h"
#include "platform/platform_error.h"

namespace KWinScreenshot {

inline constexpr std::uint32_t maxSide = 16384;
inline constexpr std::uint64_t maxBytes = 256ull << 20;

// What KWin said of the image it writes.
struct Header {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;
  std::uint32_t format = 0;  // QImage's: 4 RGB32, 5 ARGB32, 6 ARGB32 premultiplied
  double scale = 1;
};

// The image: 32 bits a pixel, bytes B, G, R, A (or unused), rows stride apart.
struct Pixels {
  Header header;
  std::vector<std::uint8_t> data;
};

// The header from the reply's fields; none when a field is missing, of the
// wrong type, or the sizes are refused.
[[nodiscard]] std::optional<Header> header(DBusMessage* reply);

// Whether a header describes an image we read: raw 32-bit pixels, each side
// 1 to maxSide, stride at least a row and stride x height at most maxBytes.
[[nodiscard]] bool acceptable(const Header& header);

enum class Refusal { Nothing, NotAuthorized, InvalidWindow, Other };

// What an error reply means.
[[nodiscard]] Refusal refusalOf(DBusMessage* error);

// Asks KWin for the window's own pixels (no decoration, no cursor) and reads
// them from the pipe. kwin: the unique name of KWin's connection. Throws
// PlatformError (KWinNotAuthorized when KWin refuses this program).
[[nodiscard]] Pixels capture(DbusLink& link, const std::string& kwin, const std::string& handle,
                             std::chrono::steady_clock::time_point until);

// What KWin says to a request for a window that cannot exist: it refuses
// for want of permission (NotAuthorized) before it looks for the window
// (InvalidWindow), so this tells whether this program may capture. None
// when KWin did not answer.
[[nodiscard]] std::optional<Refusal> probe(DbusLink& link, const std::string& kwin,
                                           std::chrono::steady_clock::time_point until);

}  // namespace KWinScreenshot

class KWinNotAuthorized : public PlatformError {
 public:
  using PlatformError::PlatformError;
};
