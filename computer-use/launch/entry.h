#pragma once
// The program's entry point after main() has built the platform: chooses the
// mode from the command line and runs it. Never returns.

#include "platform/platform.h"

[[noreturn]] void runHelper(int argc, char** argv, Platform& platform);
