#pragma once
// The set of ports the computer-use helper works through. main() builds the
// real adapters and hands this down by reference; tests build fakes.

#include "platform/accessibility.h"
#include "platform/code_identity.h"
#include "platform/running_apps.h"
#include "platform/screen_capture.h"
#include "platform/system_facts.h"

struct Platform {
  SystemFacts& system;
  Accessibility& accessibility;
  RunningApps& apps;
  ScreenCapture& capture;
  CodeIdentity& identity;
};
