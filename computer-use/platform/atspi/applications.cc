// The apps on the accessibility bus, for the running-apps adapter of a
// session where no X server knows every window (Wayland): each app's process
// from the bus, its name, and whether one of its windows is shown or ACTIVE.
#include <atspi/atspi.h>

#include "platform/atspi/accessibility.h"
#include "platform/atspi/names.h"
#include "platform/atspi/reads.h"
#include "platform/atspi/session.h"
#include "platform/dbus/link.h"

std::vector<AccessibleApp> AtspiAccessibility::applications() {
  std::vector<AccessibleApp> out;
  auto link = bus();
  if (!link) return out;
  auto session =
      std::make_shared<AtspiSession>(link, options_.timeoutMs, options_.window, deadline_);
  auto apps = AtspiWire::references(
      AtspiRead::reply(session->askOne(AtspiWire::registryName, AtspiWire::registryChildren())));
  if (!apps) return out;
  std::vector<std::uint32_t> pids = owners(*session, *apps);
  for (std::size_t i = 0; i < apps->size(); ++i) {
    const std::uint32_t pid = pids[i];
    if (pid == 0 || pid > INT32_MAX) continue;
    const AtspiRef& ref = (*apps)[i];
    AccessibleApp app;
    app.pid = static_cast<std::int32_t>(pid);
    app.name =
        AtspiWire::stringProperty(AtspiRead::reply(session->askOne(ref.bus, AtspiWire::name(ref))));
    if (app.name && app.name->empty()) app.name.reset();
    if (auto windows = AtspiRead::windows(*session, ref)) {
      app.windowed = !windows->empty();
      std::vector<DbusMessagePtr> states;
      for (const AtspiRef& window : *windows) states.push_back(AtspiWire::state(window));
      for (const auto& answer : session->ask(ref.bus, std::move(states))) {
        auto bits = AtspiWire::states(AtspiRead::reply(answer));
        if (bits && AtspiNames::hasState(*bits, ATSPI_STATE_ACTIVE)) app.active = true;
      }
    }
    out.push_back(std::move(app));
  }
  return out;
}
