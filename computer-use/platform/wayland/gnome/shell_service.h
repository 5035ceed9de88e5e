#pragma once
// The helper's side of our GNOME Shell extension: one private connection to
// the session bus, on which every call is bounded by a deadline.
//
// The service is trusted only while its well-known name belongs to the same
// connection as org.gnome.Shell and that connection's process runs the
// shell; calls then go to that unique name, so a name taken over between
// the check and the call reaches nobody else. Pixels come back through a
// memory file we create and pass, never through a path.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dbus/link.h"
#include "platform/wayland/compositor_source.h"

class GnomeShellService {
 public:
  using Clock = std::chrono::steady_clock;
  // The base name of the executable a process runs; empty when unknown.
  using ExecutableName = std::function<std::string(std::int32_t pid)>;

  // A PNG of a window's content as the shell wrote it, with the size the
  // shell reported.
  struct Png {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bytes;
  };

  // Largest PNG read back: a 16,384-pixel square compresses far below it.
  static constexpr std::size_t kMaxPngBytes = std::size_t{256} << 20;

  explicit GnomeShellService(std::string sessionAddress, ExecutableName executableName = nullptr);
  ~GnomeShellService();
  GnomeShellService(const GnomeShellService&) = delete;
  GnomeShellService& operator=(const GnomeShellService&) = delete;

  // The request being served ends then; calls without arguments wait no
  // longer than that (and never longer than the answer bound).
  void setDeadline(Clock::time_point deadline);
  [[nodiscard]] Clock::time_point until();

  // Whether org.gnome.Shell has an owner on the bus.
  bool shellPresent(Clock::time_point until);
  // Whether our extension's service answers, from the shell itself.
  bool serviceAnswers(Clock::time_point until);
  // The windows as the extension lists them; nothing when it cannot be
  // asked (absent, not the shell's, not answering in time).
  std::optional<std::vector<CompositorWindow>> windows(Clock::time_point until);
  // One window's content. Throws PlatformError with the reason.
  Png capture(std::uint64_t id, Clock::time_point until);

 private:
  DbusLink* link(Clock::time_point until);
  // The unique name of the trusted service's owner; empty when none.
  std::string trustedOwner(Clock::time_point until);

  std::mutex mutex_;
  std::string address_;
  ExecutableName executableName_;
  std::unique_ptr<DbusLink> link_;
  std::string verified_;  // an owner already found to be the shell
  std::optional<Clock::time_point> deadline_;
};
