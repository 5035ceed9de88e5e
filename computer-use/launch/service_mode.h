#pragma once
// Service mode: reads the launch configuration named by --config, starts the
// server and then keeps the main thread in the event loop. Never returns: it
// ends the process with 64 (usage) or 2 (start-up failed), or leaves the end
// to the server and its watchdogs.

#include "platform/platform.h"

[[noreturn]] void runServiceMode(Platform& platform);
