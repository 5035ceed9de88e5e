#include "server/parent_watch.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

ParentWatch::ParentWatch(std::int32_t pid, Means preferred) : pid_(pid) {
  if (pid < 1 || preferred != Means::pidfd) return;
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0U));
  if (fd >= 0) {
    pidfd_ = fd;
    means_ = Means::pidfd;
    return;
  }
  // No process has the pid: the parent has already ended and been reaped.
  // Any other failure (no pidfds in this kernel, no descriptor left) leaves
  // the pid as the only way to ask.
  if (errno == ESRCH) {
    means_ = Means::pidfd;
    goneAtStart_ = true;
  }
}

ParentWatch::~ParentWatch() {
  if (pidfd_ >= 0) ::close(pidfd_);
}

bool ParentWatch::gone() const {
  if (goneAtStart_) return true;
  if (means_ == Means::signal) {
    // 0 and below name process groups, never a parent.
    if (pid_ < 1) return false;
    return ::kill(pid_, 0) != 0 && errno == ESRCH;
  }
  pollfd watch{pidfd_, POLLIN, 0};
  int ready = ::poll(&watch, 1, 0);
  // A pidfd is readable once its process has ended; a failing poll on our own
  // descriptor says nothing about the parent.
  return ready > 0 && (watch.revents & (POLLIN | POLLHUP)) != 0;
}
