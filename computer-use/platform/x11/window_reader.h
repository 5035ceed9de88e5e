#pragma once
// Reads the client windows and the input focus of an X display into the plain
// facts that AppFacts works on.

#include <X11/Xlib.h>

#include "platform/x11/app_facts.h"

namespace X11Windows {

// The client windows: _NET_CLIENT_LIST when a window manager sets it, else
// the root's children of class InputOutput that carry WM_CLASS and are
// viewable or iconic. Windows that vanish while being read are skipped; the
// caller has installed an X error handler that returns.
[[nodiscard]] WindowSnapshot read(Display* display);

}  // namespace X11Windows
