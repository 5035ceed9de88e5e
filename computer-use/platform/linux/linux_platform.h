#pragma once
// The Linux adapters behind the ports. main() builds them once and hands them
// down; nothing here is a global.

#include <memory>

#include "platform/atspi/accessibility.h"
#include "platform/linux/session.h"
#include "platform/linux/system_facts.h"
#include "platform/platform.h"
#include "platform/proc/code_identity.h"
#include "platform/x11/capture/screen_capture.h"
#include "platform/x11/running_apps.h"

// Owns one of each adapter and offers them as a Platform: the X11 ones, or
// the Wayland ones for the kind of session detected at start-up.
class LinuxPlatform {
 public:
  LinuxPlatform();
  explicit LinuxPlatform(DetectedSession session);
  Platform platform();
  [[nodiscard]] SessionKind session() const { return kind_; }

 private:
  SessionKind kind_;
  std::unique_ptr<SystemFacts> system_;
  std::unique_ptr<Accessibility> accessibility_;
  std::unique_ptr<RunningApps> apps_;
  std::unique_ptr<ScreenCapture> capture_;
  std::unique_ptr<CodeIdentity> identity_;
};
