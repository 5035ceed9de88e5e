#pragma once
// The window screenshot: finds the app's window among the on-screen windows,
// captures it alone and returns its PNG as Base64 text.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_choice.h"
#include "platform/platform.h"

namespace Inspect {

// The processes whose windows may show in a copy of the screen (the apps the
// agent may see).
using MayShow = std::function<std::vector<std::int32_t>()>;

// Runs on the accept thread and blocks it until the capture has finished.
// Throws InspectError ("no-screenshots", "no-screen-recording", "no-window",
// "window-covered", "encode") or PlatformError from the capture service,
// unchanged. A capture refused as covered (WindowCovered) is the client's
// "window-covered" with the service's sentence. mayShow is asked, on the
// calling thread, only when the service copies the screen; without it only
// the app's own windows may show.
[[nodiscard]] std::string shot(std::int32_t pid, const WindowRect& frame,
                               const std::optional<std::string>& title, Platform& platform,
                               const CaptureSize& size = {}, const MayShow& mayShow = nullptr);

}  // namespace Inspect
