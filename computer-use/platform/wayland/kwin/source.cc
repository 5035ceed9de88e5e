/*
 * Joins the script run, the parser and a filter on the owning program into one window listing.
 * Each call sets its own deadline from timeout_, and a failed run or parse gives nullopt, so an
 * empty list is a real answer.
 */
#include "platform/wayland/kwin/source.h"

#include <unistd.h>

#include <algorithm>

#include "platform/atspi/bus_address.h"
#include "platform/wayland/kwin/script_file.h"
#include "platform/wayland/kwin/window_list.h"

KWinSource::KWinSource(std::shared_ptr<KWinBus> bus, std::string scriptTemplate,
                       std::chrono::milliseconds timeout)
    : bus_(std::move(bus)), scripting_(*bus_, std::move(scriptTemplate)), timeout_(timeout) {}

// Takes the bus mutex here, whereas windows() leaves that to listWindows.
bool KWinSource::reachable() {
  const std::lock_guard lock(bus_->mutex());
  return bus_->kwin(KWinBus::Clock::now() + timeout_).has_value();
}

std::optional<std::vector<CompositorWindow>> KWinSource::windows() {
  auto text = scripting_.listWindows(KWinBus::Clock::now() + timeout_);
  if (!text) return std::nullopt;
  auto windows = KWinWindowList::parse(*text);
  if (!windows) return std::nullopt;
  // A window whose pid is unknown (0) stays, as there is no program to look up for it.
  std::erase_if(*windows, [](const CompositorWindow& window) {
    return window.pid > 0 && KWinProgram::isDesktopPart(KWinProgram::of(window.pid));
  });
  return windows;
}

std::unique_ptr<KWinSource> makeKWinSource() {
  return std::make_unique<KWinSource>(std::make_shared<KWinBus>(AtspiBus::sessionAddress()),
                                      KWinScriptFile::locate(KWinProgram::of(getpid())));
}
