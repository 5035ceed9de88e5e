#pragma once
// A Unix socket that a process of another user listens on, for tests of who
// serves a socket. Only root can listen as another user, so available() is
// false for anyone else. The listener is a child process: it answers the
// first connection with the given bytes once it has read readFirst bytes, and
// is stopped (by its pid) with this object.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

class ForeignSocket {
 public:
  static constexpr uid_t kUser = 65534;  // nobody

  ForeignSocket(std::string reply, std::size_t readFirst) {
    if (geteuid() != 0) return;
    char pattern[] = "/tmp/foreign-socket-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    dir_ = pattern;
    path_ = dir_ + "/socket";
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path_.data(), path_.size());
    int ready[2] = {-1, -1};
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        pipe2(ready, O_CLOEXEC) != 0) {
      if (fd >= 0) close(fd);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      // The kernel records the listener's credentials when it listens.
      if (setresgid(kUser, kUser, kUser) != 0 || setresuid(kUser, kUser, kUser) != 0 ||
          listen(fd, 4) != 0) {
        _exit(1);
      }
      const char byte = 1;
      if (write(ready[1], &byte, 1) != 1) _exit(1);
      const int client = accept(fd, nullptr, nullptr);
      if (client < 0) _exit(1);
      char buffer[256];
      std::size_t got = 0;
      while (got < readFirst) {
        const ssize_t n = read(client, buffer, std::min(sizeof buffer, readFirst - got));
        if (n <= 0) _exit(0);
        got += static_cast<std::size_t>(n);
      }
      std::size_t sent = 0;
      while (sent < reply.size()) {
        const ssize_t n = send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) _exit(0);
        sent += static_cast<std::size_t>(n);
      }
      while (read(client, buffer, sizeof buffer) > 0) {
      }
      _exit(0);
    }
    close(fd);
    close(ready[1]);
    char byte = 0;
    listening_ = pid_ > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
  }
  ~ForeignSocket() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (!path_.empty()) unlink(path_.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
  }
  ForeignSocket(const ForeignSocket&) = delete;
  ForeignSocket& operator=(const ForeignSocket&) = delete;

  [[nodiscard]] bool available() const { return listening_; }
  [[nodiscard]] const std::string& dir() const { return dir_; }
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
  pid_t pid_ = -1;
  bool listening_ = false;
};
