#pragma once
// Window facts that only the X server and the window manager know, for the
// accessibility adapter: toolkits' own "iconified" flags lag behind or are
// never set, while the window manager's state is what a person sees.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/x11/app_facts.h"

namespace X11WindowState {

// The window of `pid` that an accessibility window with this title stands
// for: among its ordinary client windows, the ones with this title, else (no
// title, or none has it) the only one it has. Nothing when that leaves no
// window or windows that disagree on `minimised`.
[[nodiscard]] std::optional<bool> minimisedOf(const std::vector<ClientWindow>& windows,
                                              std::int32_t pid,
                                              const std::optional<std::string>& title);

// minimisedOf over the client windows read afresh from the display; nothing
// without a display.
[[nodiscard]] std::optional<bool> minimised(std::int32_t pid,
                                            const std::optional<std::string>& title);

}  // namespace X11WindowState
