#pragma once
// What some toolkits do differently over AT-SPI, as far as the attributes go,
// told by the toolkit name and version that the application object reports.
// Both come from the app: one that claims another toolkit only gets its own
// elements read by another toolkit's rules.

#include <string_view>

struct AtspiQuirks {
  // GTK 4 sets SENSITIVE and never ENABLED.
  bool enabledFromSensitive = false;
  // GTK 4 marks only windows SHOWING; below them, what is presented is VISIBLE.
  bool showingOnlyOnWindows = false;
  // GTK 4 gives extents relative to the window, also for screen coordinates.
  bool windowRelativeExtents = false;
  // GTK 4 gives an entry whose visibility is off the role "text", so that its
  // single-line text fields must be probed before their text is read.
  bool probeHiddenText = false;
};

namespace AtspiToolkit {

// The quirks of a toolkit by its name ("GTK", "Qt") and version ("4.8.3").
[[nodiscard]] AtspiQuirks quirks(std::string_view name, std::string_view version);

}  // namespace AtspiToolkit
