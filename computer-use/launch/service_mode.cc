#include "launch/service_mode.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "inspect/dispatch.h"
#include "launch/arguments.h"
#include "config/helper_error.h"
#include "config/launch_config.h"
#include "config/own_file.h"
#include "platform/platform_error.h"
#include "common/log.h"
#include "server/server.h"

namespace {

// The one server of the process; it lives until the process ends, and the
// accept thread and the watchdogs refer to it without owning it.
Server* server = nullptr;

// Appends the log to path instead of the inherited standard error. The path
// must name a regular file of the real user's, or nothing (it is then created
// with mode 0600). Returns why it is refused, which ends the start. A path
// that cannot be opened at all (say, its directory is missing) is no error:
// standard error stays in use.
std::optional<std::string> redirectLog(const std::string& path) {
  try {
    OwnFile::Opened file = OwnFile::open(path, O_WRONLY | O_APPEND | O_CREAT, 0600, "the log");
    if (file.fd != 2) {
      ::dup2(file.fd, 2);
      ::close(file.fd);
    }
  } catch (const OwnFile::Refused& error) {
    return error.what();
  } catch (const PlatformError&) {
  }
  return std::nullopt;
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
  std::optional<std::string> logProblem;
  if (std::optional<std::string> logPath = argument("--log")) logProblem = redirectLog(*logPath);

  // A reply to a client that has gone must not end the process.
  ::signal(SIGPIPE, SIG_IGN);

  try {
    LaunchConfig config = LaunchConfig::load(*configPath);
    // Reported only now, so that a failed start never leaves the
    // configuration, and with it the token, behind.
    if (logProblem) couldNotStart(*logProblem);
    std::int32_t parentPid = config.parentPid;
    auto handle = [&platform, parentPid](std::string_view method, const Json::Value& params,
                                         Json::Allocator& allocator) {
      return Dispatch::handle(method, params, parentPid, platform, allocator);
    };
    server = new Server(std::move(config), platform, handle);
    server->start();
  } catch (const HelperError& error) {
    if (logProblem) log("could not start: " + *logProblem);
    couldNotStart(error.description());
  } catch (const PlatformError& error) {
    if (logProblem) log("could not start: " + *logProblem);
    couldNotStart(error.what());
  }

  // Linux has no application event loop to run: the main thread only waits
  // for one of the server's exits to end the process.
  for (;;) ::pause();
}
