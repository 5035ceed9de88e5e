#include "platform/linux/system_facts.h"

#include <sys/utsname.h>

#include <cstdint>
#include <limits>


namespace LinuxSystem {

OsVersion parseRelease(std::string_view release) {
  std::int64_t parts[3] = {0, 0, 0};
  std::size_t i = 0;
  for (int part = 0; part < 3; ++part) {
    if (i >= release.size() || release[i] < '0' || release[i] > '9') break;
    std::int64_t value = 0;
    for (; i < release.size() && release[i] >= '0' && release[i] <= '9'; ++i) {
      int digit = release[i] - '0';
      // A component too long for 64 bits stays at the largest value.
      if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) {
        value = std::numeric_limits<std::int64_t>::max();
      } else {
        value = value * 10 + digit;
      }
    }
    parts[part] = value;
    // Only a dot leads on to the next component ("-18-amd64" ends the version).
    if (i >= release.size() || release[i] != '.') break;
    ++i;
  }
  return OsVersion{parts[0], parts[1], parts[2]};
}

}  // namespace LinuxSystem

namespace {

class LinuxSystemFacts : public SystemFacts {
 public:
  OsVersion osVersion() override {
    utsname names{};
    if (uname(&names) != 0) return OsVersion{};
    return LinuxSystem::parseRelease(names.release);
  }

  // This build carries the X11 window capture.
  bool screenshotsSupported() override { return true; }

  std::optional<std::string> bundleId() override {
    return std::string("com.quenlor.app.computer-use");
  }

  std::optional<std::string> shortVersion() override { return std::string(QUENLOR_VERSION); }
};

}  // namespace

std::unique_ptr<SystemFacts> makeLinuxSystemFacts() { return std::make_unique<LinuxSystemFacts>(); }
