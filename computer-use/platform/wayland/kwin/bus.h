#pragma once
// The helper's own connection to the session bus for talking to KWin, and who
// KWin is on it: the owner of org.kde.KWin, believed only when that
// connection's process runs KWin's program. Everything KWin says is taken only
// from that connection.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dbus/link.h"

namespace KWinProgram {

// The program file a /proc/<pid>/exe link names, without the " (deleted)"
// the kernel adds once the file was replaced.
[[nodiscard]] std::string_view withoutDeleted(std::string_view path);

// Whether a program path is KWin's Wayland compositor (named kwin_wayland,
// wherever it lies: tests run a copy of it).
[[nodiscard]] bool isKWin(std::string_view path);

// Whether a program path is part of the desktop rather than an app: KWin,
// the Plasma shell, or the X server of Xwayland.
[[nodiscard]] bool isDesktopPart(std::string_view path);

// /proc/<pid>/exe's target; empty when unreadable.
[[nodiscard]] std::string of(pid_t pid);

}  // namespace KWinProgram

class KWinBus {
 public:
  using Clock = std::chrono::steady_clock;

  // address: the session bus's (checked to be a local socket); empty: none.
  explicit KWinBus(std::string address) : address_(std::move(address)) {}

  // Callers take this for the whole of an exchange with KWin: the source and
  // the capture share the connection.
  std::mutex& mutex() { return mutex_; }

  // The connection, opened on first need and again once it was lost; null
  // when the bus cannot be reached by until.
  DbusLink* link(Clock::time_point until);

  // The unique name of KWin's connection, asked afresh; none when
  // org.kde.KWin has no owner, or its owner's process is not KWin.
  std::optional<std::string> kwin(Clock::time_point until);

 private:
  std::string address_;
  std::mutex mutex_;
  std::unique_ptr<DbusLink> link_;
};

// Milliseconds left until a deadline, at least 1.
[[nodiscard]] int millisecondsUntil(KWinBus::Clock::time_point until);
