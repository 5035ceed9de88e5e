#pragma once
// The windows of a KDE Plasma session on Wayland, read afresh on every call
// through a script run in KWin. The desktop's own parts (KWin, the Plasma
// shell, Xwayland) are left out.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/wayland/compositor_source.h"
#include "platform/wayland/kwin/bus.h"
#include "platform/wayland/kwin/scripting.h"

class KWinSource final : public CompositorSource {
 public:
  // A list took 8 to 20 ms on an idle machine; a busy one may take much longer.
  static constexpr std::chrono::milliseconds defaultTimeout{3000};

  KWinSource(std::shared_ptr<KWinBus> bus, std::string scriptTemplate,
             std::chrono::milliseconds timeout = defaultTimeout);

  // Whether org.kde.KWin on the session bus is KWin (no script is run).
  [[nodiscard]] bool reachable();

  std::optional<std::vector<CompositorWindow>> windows() override;

  [[nodiscard]] const std::shared_ptr<KWinBus>& bus() const { return bus_; }

 private:
  std::shared_ptr<KWinBus> bus_;
  KWinScripting scripting_;
  std::chrono::milliseconds timeout_;
};

// The session bus link and the script template of this helper: the template
// beside the running program (KWinScriptFile::locate).
[[nodiscard]] std::unique_ptr<KWinSource> makeKWinSource();
