#include "platform/atspi/toolkit.h"

#include <charconv>

namespace AtspiToolkit {
namespace {

// The leading number of a version text; -1 when it has none.
int major(std::string_view version) {
  int value = -1;
  auto [end, error] = std::from_chars(version.data(), version.data() + version.size(), value);
  (void)end;
  return error == std::errc() ? value : -1;
}

}  // namespace

AtspiQuirks quirks(std::string_view name, std::string_view version) {
  AtspiQuirks q;
  if ((name == "GTK" || name == "gtk") && major(version) == 4) {
    q.enabledFromSensitive = true;
    q.showingOnlyOnWindows = true;
    q.windowRelativeExtents = true;
    q.probeHiddenText = true;
  }
  return q;
}

}  // namespace AtspiToolkit
