#pragma once
// The service-mode core: one per process, created on the main thread and
// never destroyed. It listens on the configured socket, admits peers one at a
// time on the accept thread, serves at most one greeted session, and ends the
// process through finish() (which removes the socket file first).

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "config/launch_config.h"
#include "platform/platform.h"
#include "server/parent_watch.h"
#include "server/session.h"

class Server {
 public:
  // Computes the peer requirement once and opens and checks the socket's
  // directory, which is kept open to bind and remove the socket through.
  // Throws HelperError::unsafeDirectory.
  Server(LaunchConfig config, Platform& platform, RequestHandler handle);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  // Only a server that never started is ever destroyed (in tests).
  ~Server();

  // Listens, starts the accept thread, arms the no-client timer and then the
  // parent watch. Throws HelperError::socket, leaving no thread behind.
  void start();

  // Removes the socket file and ends the process with code. When two threads
  // get here at once the first decides the status; the other never returns.
  [[noreturn]] void finish(int code);

  [[nodiscard]] const std::optional<std::string>& requirement() const { return requirement_; }

 private:
  [[noreturn]] void acceptLoop();
  void armNoClientTimer();
  void watchParent();

  LaunchConfig config_;
  std::optional<std::string> requirement_;
  int directoryFd_ = -1;
  int listenFd_ = -1;
  std::unique_ptr<ParentWatch> parentWatch_;  // held as long as the server
  std::atomic<bool> served_{false};
  std::atomic<bool> finishing_{false};
  SessionSetup setup_;
};
