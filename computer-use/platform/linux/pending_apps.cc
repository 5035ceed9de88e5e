// Placeholder until the real adapter lands; delete this file then.
#include "platform/linux/linux_platform.h"

namespace {
class PendingApps : public RunningApps {
  std::vector<RunningApp> list() override { return {}; }
  std::optional<RunningApp> find(std::int32_t) override { return std::nullopt; }
};
}  // namespace

std::unique_ptr<RunningApps> makeLinuxRunningApps() { return std::make_unique<PendingApps>(); }
