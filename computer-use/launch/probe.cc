#include "launch/probe.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "common/json.h"
#include "inspect/status.h"
#include "launch/arguments.h"
#include "launch/hold.h"

namespace Probe {
namespace {

// Sets key to a text, replacing an entry of the same key.
void setText(Json::Value& record, const char* key, std::string_view text,
             Json::Allocator& allocator) {
  Json::Value value = Json::text(text, allocator);
  if (record.HasMember(key)) {
    record[key] = value;
  } else {
    record.AddMember(rapidjson::StringRef(key), value, allocator);
  }
}

// Writes all bytes, resuming after partial writes, signals and a descriptor
// that was handed over in non-blocking mode. Gives up on any other error.
void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd, POLLOUT, 0};
      if (poll(&ready, 1, -1) < 0 && errno != EINTR) return;
    } else {
      return;
    }
  }
}

}  // namespace

bool selected() { return hasArgument("--probe") || argument("--ask").has_value(); }

std::optional<std::string> text(Platform& platform, std::optional<std::string_view> ask) {
  Json::Document document;
  auto& allocator = document.GetAllocator();
  if (ask) {
    // Only the prompt matters here; the status printed is taken afresh below.
    (void)Inspect::request(*ask, platform, allocator);
  }
  Json::Value record = Inspect::status(platform, allocator);
  setText(record, "bundleId", platform.system.bundleId().value_or(""), allocator);
  setText(record, "version", platform.system.shortVersion().value_or(""), allocator);
  setText(record, "team", platform.identity.ownTeamId().value_or(""), allocator);
  return Json::writeSorted(record);
}

void emit(int fd, const std::optional<std::string>& json) {
  if (json) writeAll(fd, json->data(), json->size());
  writeAll(fd, "\n", 1);
}

void run(Platform& platform) {
  // A reader that has gone away must not turn the probe into a death by
  // signal: the probe always ends with status 0.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);

  std::optional<std::string> ask = argument("--ask");
  std::optional<std::string> json =
      text(platform, ask ? std::optional<std::string_view>(*ask) : std::nullopt);
  emit(STDOUT_FILENO, json);
  if (std::optional<std::string> hold = argument("--hold")) Hold::sleep(Hold::seconds(*hold));
  _exit(0);
}

}  // namespace Probe
