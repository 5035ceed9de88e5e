#include "platform/linux/linux_platform.h"

LinuxPlatform::LinuxPlatform()
    : system_(makeLinuxSystemFacts()),
      accessibility_(makeLinuxAccessibility()),
      apps_(makeLinuxRunningApps()),
      capture_(makeLinuxScreenCapture()),
      identity_(makeLinuxCodeIdentity()) {}

Platform LinuxPlatform::platform() {
  return Platform{*system_, *accessibility_, *apps_, *capture_, *identity_};
}
