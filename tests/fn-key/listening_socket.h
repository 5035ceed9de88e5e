#pragma once
// The parent's side of the Fn key helper's output: a listening Unix-domain
// socket for --connect, and reading what the helper wrote.

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

// Everything readable from fd until its end (or a failed read).
inline std::string readAll(int fd) {
  std::string text;
  char buffer[256];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof(buffer))) > 0) text.append(buffer, got);
  return text;
}

// A listening Unix-domain socket at a path of exactly `length` bytes, in a
// fresh directory that goes away with it.
class ListeningSocket {
 public:
  explicit ListeningSocket(std::size_t length = 60) {
    char base[] = "/tmp/qfk-XXXXXX";
    directory_ = ::mkdtemp(base);
    path_ = directory_ + "/";
    path_.append(length - path_.size(), 's');
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path_.data(), path_.size());
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
  }
  ~ListeningSocket() {
    ::close(fd_);
    ::unlink(path_.c_str());
    ::rmdir(directory_.c_str());
  }
  ListeningSocket(const ListeningSocket&) = delete;
  ListeningSocket& operator=(const ListeningSocket&) = delete;

  const std::string& path() const { return path_; }
  // Whether a connection is waiting to be accepted.
  bool pending() { return wait(0); }
  // The next connection, or -1 when none comes within the bound.
  int accept(int milliseconds = 10'000) {
    if (!wait(milliseconds)) return -1;
    return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  }

 private:
  bool wait(int milliseconds) {
    pollfd waiting{fd_, POLLIN, 0};
    return ::poll(&waiting, 1, milliseconds) == 1;
  }

  std::string directory_;
  std::string path_;
  int fd_ = -1;
};
