#pragma once
// One run of the window-listing script in KWin: load the filled copy under a
// plugin name of this run's own (org.kde.kwin.Scripting.loadScript), run it
// (org.kde.kwin.Script.run on /<id> in Plasma 5, /Scripting/Script<id> in
// Plasma 6), take the list it calls back with, and unload it again.
//
// The call back is accepted only from KWin's connection (KWinBus::kwin),
// with this run's token; everything waits at most until the deadline, and
// the list is bounded by the bus's message size.

#include <chrono>
#include <optional>
#include <string>

#include "platform/wayland/kwin/bus.h"

class KWinScripting {
 public:
  // scriptTemplate: the installed windows.js.
  KWinScripting(KWinBus& bus, std::string scriptTemplate)
      : bus_(bus), template_(std::move(scriptTemplate)) {}

  // The JSON text the script handed back; none on any failure.
  std::optional<std::string> listWindows(KWinBus::Clock::time_point until);

 private:
  KWinBus& bus_;
  std::string template_;
  std::optional<std::string> text_;  // the template's text, read on first need
  unsigned long runs_ = 0;
  bool plasma6Paths_ = false;  // the script objects live under /Scripting/
};
