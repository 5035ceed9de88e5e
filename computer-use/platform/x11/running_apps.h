#pragma once
// Running apps on an X11 desktop: the processes that own top-level client
// windows, as the X server knows them.

#include <memory>

#include "platform/running_apps.h"

std::unique_ptr<RunningApps> makeLinuxRunningApps();
