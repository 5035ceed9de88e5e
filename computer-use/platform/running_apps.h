#pragma once
// Port: the running applications and their facts.
// Exists so that it can be replaced by a fake in tests. Every call asks the
// system afresh; nothing is cached between calls.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class ActivationPolicy : int { Regular = 0, Accessory = 1, Prohibited = 2 };

struct RunningApp {
  std::int32_t pid = 0;
  ActivationPolicy policy = ActivationPolicy::Prohibited;
  std::optional<std::string> bundleId;  // absent when the app has none
  std::optional<std::string> name;      // localised display name, absent when none
  bool active = false;
  bool hidden = false;
  // Every name its windows give it (application ids, window classes, desktop
  // entry ids), for the deny list: one deny-listed identity refuses the app.
  std::vector<std::string> identities;
};

class RunningApps {
 public:
  virtual ~RunningApps() = default;

  // The running applications in the system's order.
  virtual std::vector<RunningApp> list() = 0;
  // The running application with this process id, or nothing.
  virtual std::optional<RunningApp> find(std::int32_t pid) = 0;
};
