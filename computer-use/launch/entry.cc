#include "launch/entry.h"

#include "launch/arguments.h"
#include "launch/probe.h"
#include "launch/service_mode.h"

void runHelper(int argc, char** argv, Platform& platform) {
  // Captured before anything else looks at the command line; the mode it
  // selects never changes.
  captureArguments(argc, argv);
  if (Probe::selected()) Probe::run(platform);
  runServiceMode(platform);
}
