// Placeholder until service mode lands; replace this file then.
#include "launch/service_mode.h"

#include <unistd.h>

#include "server/log.h"

void runServiceMode(Platform&) {
  log("usage: quenlor-computer-use --config <file> | --probe");
  _exit(64);
}
