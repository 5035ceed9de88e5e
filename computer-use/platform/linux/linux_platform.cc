#include "platform/linux/linux_platform.h"

#include "platform/linux/x11_framed_accessibility.h"

LinuxPlatform::LinuxPlatform()
    : system_(makeLinuxSystemFacts()),
      accessibility_(std::make_unique<X11FramedAccessibility>(makeLinuxAccessibility())),
      apps_(makeLinuxRunningApps()),
      capture_(makeLinuxScreenCapture()),
      identity_(makeLinuxCodeIdentity()) {}

Platform LinuxPlatform::platform() {
  return Platform{*system_, *accessibility_, *apps_, *capture_, *identity_};
}
