#include "server/server.h"

#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "peer/admission.h"
#include "server/connection.h"
#include "server/listener.h"
#include "common/log.h"
#include "server/parent_watch.h"
#include "server/timers.h"

namespace {

// Every session and all method work run on the accept thread, deep
// accessibility walks included.
constexpr std::size_t acceptStackBytes = 8388608;

constexpr auto noClientDelay = std::chrono::seconds(30);
constexpr auto parentInterval = std::chrono::seconds(2);

}  // namespace

Server::Server(LaunchConfig config, Platform& platform, RequestHandler handle)
    : config_(std::move(config)),
      requirement_(Admission::peerRequirement(platform.identity.ownTeamId(), config_.peerCdhashes)),
      setup_{config_.token, served_, platform.system, platform.identity, std::move(handle)} {
  directoryFd_ = Listener::openDirectory(config_.socketPath);
}

Server::~Server() {
  if (directoryFd_ >= 0) ::close(directoryFd_);
}

void Server::start() {
  listenFd_ = Listener::listenOn(directoryFd_, config_.socketPath);

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, acceptStackBytes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  auto body = [](void* server) -> void* { static_cast<Server*>(server)->acceptLoop(); };
  int created = pthread_create(&thread, &attributes, body, this);
  pthread_attr_destroy(&attributes);
  // Without its threads the server cannot do its job; end as a failed accept.
  if (created != 0) finish(4);

  armNoClientTimer();
  watchParent();
}

void Server::finish(int code) {
  if (finishing_.exchange(true)) {
    // The other caller is ending the process with its own status.
    for (;;) ::pause();
  }
  Listener::removeSocket(directoryFd_, config_.socketPath);
  ::_exit(code);
}

void Server::acceptLoop() {
  for (;;) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      finish(4);
    }
    bool greeted = serveConnection(fd, requirement_, setup_);
    ::close(fd);
    if (greeted) finish(0);
  }
}

void Server::armNoClientTimer() {
  bool armed = Timers::after(noClientDelay, [this] {
    if (served_.load()) return;
    log("no client within 30 s; exiting");
    finish(3);
  });
  if (!armed) finish(4);
}

void Server::watchParent() {
  std::int32_t pid = config_.parentPid;
  if (pid < 1) return;
  // Opened at once, not at the first tick, so that the pidfd names the
  // process that has the pid while the launch is fresh.
  parentWatch_ = std::make_unique<ParentWatch>(pid);
  ParentWatch* parent = parentWatch_.get();
  bool armed = Timers::every(parentInterval, parentInterval, [this, pid, parent] {
    if (!parent->gone()) return;
    log("Quenlor (pid " + std::to_string(pid) + ") has gone; exiting");
    finish(0);
  });
  if (!armed) finish(4);
}
