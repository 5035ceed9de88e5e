// Placeholder until the real adapter lands; delete this file then.
#include "platform/linux/linux_platform.h"

namespace {
class PendingSystem : public SystemFacts {
  OsVersion osVersion() override { return {}; }
  bool screenshotsSupported() override { return false; }
  std::optional<std::string> bundleId() override { return std::nullopt; }
  std::optional<std::string> shortVersion() override { return std::nullopt; }
};
}  // namespace

std::unique_ptr<SystemFacts> makeLinuxSystemFacts() { return std::make_unique<PendingSystem>(); }
