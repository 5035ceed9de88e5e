// Placeholder until the capture lands; replace this file then.
#include "capture/shot.h"

#include "inspect/inspect_error.h"

namespace Inspect {

std::string shot(std::int32_t, const WindowRect&, const std::optional<std::string>&, Platform&) {
  throw InspectError("no-screenshots", "Screenshots need macOS 14 or later.");
}

}  // namespace Inspect
