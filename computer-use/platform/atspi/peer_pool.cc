#include "platform/atspi/peer_pool.h"

#include <algorithm>

namespace {

bool allOpen(const std::vector<std::unique_ptr<DbusLink>>& links) {
  return !links.empty() && std::all_of(links.begin(), links.end(),
                                       [](const auto& link) { return link && link->connected(); });
}

}  // namespace

std::vector<std::unique_ptr<DbusLink>> AtspiPeerPool::take(const std::string& app) {
  auto it = std::find_if(kept_.begin(), kept_.end(),
                         [&](const auto& entry) { return entry.first == app; });
  if (it == kept_.end()) return {};
  std::vector<std::unique_ptr<DbusLink>> links = std::move(it->second);
  kept_.erase(it);
  if (!allOpen(links)) return {};
  return links;
}

void AtspiPeerPool::give(const std::string& app, std::vector<std::unique_ptr<DbusLink>> links) {
  std::erase_if(kept_, [&](const auto& entry) { return entry.first == app; });
  if (app.empty() || !allOpen(links)) return;
  kept_.emplace_back(app, std::move(links));
  if (kept_.size() > keptApps) kept_.erase(kept_.begin());
}
