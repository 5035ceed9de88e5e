#pragma once
// A client of sway's IPC socket: one request, one reply, then the connection
// is closed. The socket's path comes from the environment (SWAYSOCK) and the
// reply from another process: the path is checked, and the whole exchange is
// bounded in time and in size.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/wayland/compositor_source.h"

namespace SwayIpc {

enum class Request : std::uint32_t { GetTree = 4, GetVersion = 7 };

inline constexpr std::chrono::milliseconds defaultTimeout{1000};

// Whether a text can be the IPC socket's path: absolute, no NUL, fits a
// Unix socket address.
[[nodiscard]] bool usablePath(std::string_view path);

// The payload of the reply to request, or nothing on any failure: no such
// socket, one served by another user than ours or root, a reply that is late,
// larger than maxReply, of another type or cut short.
[[nodiscard]] std::optional<std::string> ask(const std::string& socketPath, Request request,
                                             std::chrono::milliseconds timeout,
                                             std::size_t maxReply);

// The header sway's IPC puts before every payload.
[[nodiscard]] std::string header(std::uint32_t length, std::uint32_t type);

}  // namespace SwayIpc

// The windows of a sway session, asked afresh on every call.
class SwaySource final : public CompositorSource {
 public:
  explicit SwaySource(std::string socketPath,
                      std::chrono::milliseconds timeout = SwayIpc::defaultTimeout)
      : path_(std::move(socketPath)), timeout_(timeout) {}

  // Whether the socket answers get_version with a JSON object.
  [[nodiscard]] bool reachable() const;

  std::optional<std::vector<CompositorWindow>> windows() override;

 private:
  std::string path_;
  std::chrono::milliseconds timeout_;
};
