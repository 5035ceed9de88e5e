#pragma once
// The first screenshot of a session against the later ones of the same
// session: the first one opens the display connection and redirects the
// windows. Nothing else may hold the windows redirected meanwhile (another
// LinuxScreenCapture with an open session), or the first shot finds them
// redirected already.

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/platform.h"

namespace CaptureBench {

struct FirstShot {
  double first = 0;     // median of the sessions' first shots, ms
  double later = 0;     // median of the later shots, ms
  bool decoded = true;  // every shot decoded to a PNG of the expected size
};

[[nodiscard]] FirstShot measureFirstShots(pid_t pid, const WindowRect& frame,
                                          const std::optional<std::string>& title,
                                          std::uint32_t width, std::uint32_t height, int sessions);

}  // namespace CaptureBench
