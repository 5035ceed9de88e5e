#pragma once
// Files named on the command line that the helper opens at start-up (the
// launch configuration and the log). The path comes from outside, so what it
// names is only used when it is a regular file of the real user's: never a
// symbolic link, a FIFO, a device or someone else's file.

#include <sys/stat.h>

#include <string>

#include "platform/platform_error.h"

namespace OwnFile {

// What the path names is not to be used (a link, a FIFO, a device, someone
// else's file), as opposed to a path that cannot be opened at all.
class Refused : public PlatformError {
 public:
  using PlatformError::PlatformError;
};

// An open descriptor with what fstat said about it.
struct Opened {
  int fd = -1;
  struct stat status {};
};

// Opens path with flags (O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC are added, so
// no symbolic link is followed and a FIFO never blocks) and mode, then keeps
// it only when fstat shows a regular file owned by the real user. what names
// the file in errors ("the launch configuration", "the log"). Throws Refused
// when the path names something other than a regular file of ours, and
// PlatformError when it cannot be opened at all; the text names the path and
// what is wrong with it, and nothing stays open then.
[[nodiscard]] Opened open(const std::string& path, int flags, mode_t mode, const char* what);

}  // namespace OwnFile
