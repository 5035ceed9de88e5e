#pragma once
// The launch configuration: what the parent tells the helper about this one
// launch. A value, fixed once loaded.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct LaunchConfig {
  std::string socketPath;                 // used unchanged; checked when the server starts
  std::string token;                      // exactly 32 bytes
  std::int32_t parentPid = 0;             // 0 or below: no parent to watch
  std::vector<std::string> peerCdhashes;  // each 40 lower-case hex digits

  // Reads the file at path, deletes it, then validates what was read. The
  // path must name a regular file of the real user's of at most 64 KiB; it is
  // opened without following a symbolic link and without blocking (a FIFO).
  // Throws PlatformError when the file cannot be opened, is anything else
  // (then it is left in place, a symbolic link and its target alike), cannot
  // be read or is not JSON; HelperError::badConfig when the JSON is not a
  // usable configuration. A file that passed the type and owner checks is
  // deleted before its contents are looked at, whatever follows.
  //
  // A "parentPid" outside the signed 32-bit range is no process id at all and
  // is taken as 0, like a value that is not a number.
  [[nodiscard]] static LaunchConfig load(const std::string& path);

  // The validation of load() on bytes already read: PlatformError when they
  // are not JSON, HelperError::badConfig when they are no usable configuration.
  [[nodiscard]] static LaunchConfig fromText(std::string_view bytes);
};
