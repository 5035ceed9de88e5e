#pragma once
// Apps' own connections kept from one walk to the next. Opening them (the
// app's address, its owner, four sockets, a ping on each) took a few
// milliseconds of every walk. Kept by the app's unique bus name, which the
// bus never gives to another connection: a restarted app has a new name and
// is connected afresh. Only connections still open are kept or handed out;
// one that failed since makes the walk fall back to the bus.

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/dbus/link.h"

class AtspiPeerPool {
 public:
  // Apps whose connections are kept; the least recently walked goes first.
  static constexpr std::size_t keptApps = 4;

  // The connections kept for the app, taken out of the pool; none when there
  // are none or any of them has closed.
  std::vector<std::unique_ptr<DbusLink>> take(const std::string& app);
  // Keeps the app's connections when all of them are still open.
  void give(const std::string& app, std::vector<std::unique_ptr<DbusLink>> links);
  // Drops every kept connection (the bus they were found through is gone).
  void clear() { kept_.clear(); }

 private:
  std::vector<std::pair<std::string, std::vector<std::unique_ptr<DbusLink>>>> kept_;
};
