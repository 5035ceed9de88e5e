// Placeholder until the real adapter lands; delete this file then.
#include "platform/linux/linux_platform.h"

std::unique_ptr<SystemFacts> makeLinuxSystemFacts() { return nullptr; }
