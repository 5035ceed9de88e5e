#pragma once
// Screen capture in a Wayland session whose compositor offers no capture
// path that works without a person's consent: there is none, and it says why.

#include <memory>

#include "platform/screen_capture.h"

[[nodiscard]] std::unique_ptr<ScreenCapture> makeWaylandNoCapture();
