#include "launch/service_mode.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "inspect/dispatch.h"
#include "launch/arguments.h"
#include "launch/helper_error.h"
#include "launch/launch_config.h"
#include "platform/platform_error.h"
#include "server/log.h"
#include "server/server.h"

namespace {

// The one server of the process; it lives until the process ends, and the
// accept thread and the watchdogs refer to it without owning it.
Server* server = nullptr;

// Appends the log to path instead of the inherited standard error. A path
// that cannot be opened leaves standard error in use, without a word.
void redirectLog(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (fd != 2) {
    ::dup2(fd, 2);
    ::close(fd);
  }
}

[[noreturn]] void couldNotStart(const std::string& description) {
  log("could not start: " + description);
  ::_exit(2);
}

}  // namespace

void runServiceMode(Platform& platform) {
  std::optional<std::string> configPath = argument("--config");
  if (!configPath) {
    log("usage: quenlor-computer-use --config <file> | --probe");
    ::_exit(64);
  }
  if (std::optional<std::string> logPath = argument("--log")) redirectLog(*logPath);

  // A reply to a client that has gone must not end the process.
  ::signal(SIGPIPE, SIG_IGN);

  try {
    LaunchConfig config = LaunchConfig::load(*configPath);
    std::int32_t parentPid = config.parentPid;
    auto handle = [&platform, parentPid](std::string_view method, const Json::Value& params,
                                         Json::Allocator& allocator) {
      return Dispatch::handle(method, params, parentPid, platform, allocator);
    };
    server = new Server(std::move(config), platform, handle);
    server->start();
  } catch (const HelperError& error) {
    couldNotStart(error.description());
  } catch (const PlatformError& error) {
    couldNotStart(error.what());
  }

  // Linux has no application event loop to run: the main thread only waits
  // for one of the server's exits to end the process.
  for (;;) ::pause();
}
