// Which bus addresses the adapter accepts, and the check of who serves one.
#include "platform/dbus/address.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

namespace {

struct Case {
  const char* address;
  std::optional<std::string> accepted;  // the rewritten address, or refused
};

TEST(DbusAddress, OnlyUnixSocketsAreAccepted) {
  const Case cases[] = {
      {"unix:path=/tmp/dbus-x1", "unix:path=/tmp/dbus-x1"},
      {"unix:path=/run/user/1000/bus,guid=0123abcd", "unix:path=/run/user/1000/bus,guid=0123abcd"},
      {"unix:abstract=/tmp/dbus-Q2", "unix:abstract=/tmp/dbus-Q2"},
      // Escapes are decoded and written again as libdbus would read them.
      {"unix:path=/tmp/a%20b", "unix:path=/tmp/a%20b"},
      {"unix:path=%2ftmp%2fx", "unix:path=/tmp/x"},
      {"unix:path=/tmp/a;unix:abstract=b", "unix:path=/tmp/a;unix:abstract=b"},
      {"unix:path=/tmp/a;", "unix:path=/tmp/a"},
      // Other transports.
      {"unixexec:path=/bin/sh,argv1=-c,argv2=touch%20/tmp/x", std::nullopt},
      {"tcp:host=127.0.0.1,port=4000", std::nullopt},
      {"nonce-tcp:host=localhost,port=1,noncefile=/tmp/n", std::nullopt},
      {"autolaunch:", std::nullopt},
      {"launchd:env=X", std::nullopt},
      {"systemd:", std::nullopt},
      {"UNIX:path=/tmp/x", std::nullopt},
      // Any alternative that is not a unix socket spoils the whole address.
      {"unix:path=/tmp/a;unixexec:path=/bin/sh", std::nullopt},
      {"unix:path=/tmp/a;;unix:path=/tmp/b", std::nullopt},
      // Keys other than path, abstract and guid, or one of them twice.
      {"unix:path=/tmp/a,argv1=x", std::nullopt},
      {"unix:tmpdir=/tmp", std::nullopt},
      {"unix:dir=/tmp", std::nullopt},
      {"unix:runtime=yes", std::nullopt},
      {"unix:path=/tmp/a,abstract=b", std::nullopt},
      {"unix:path=/tmp/a,path=/tmp/b", std::nullopt},
      {"unix:guid=abc", std::nullopt},
      // Malformed.
      {"", std::nullopt},
      {"unix:", std::nullopt},
      {"unix:path", std::nullopt},
      {"unix:path=", std::nullopt},
      {"unix:=x", std::nullopt},
      {"unix:path=/tmp/a,", std::nullopt},
      {"unix:path=/tmp/%zz", std::nullopt},
      {"unix:path=/tmp/%2", std::nullopt},
      {"unix:path=/tmp/a%00b", std::nullopt},
      {"unix:path=/tmp/a b", std::nullopt},
      {"unix:path=/tmp/a=b", std::nullopt},
      {";", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DbusAddress::localOnly(c.address), c.accepted) << c.address;
  }
  // A raw NUL byte would cut the value short inside libdbus.
  EXPECT_EQ(DbusAddress::localOnly(std::string_view("unix:path=/tmp/a\0b", 18)), std::nullopt);
}

// A listening socket of this process, at a path or an abstract name.
class Listener {
 public:
  explicit Listener(bool abstract) {
    name_ = "/tmp/quenlor-address-test-" + std::to_string(getpid()) + (abstract ? "a" : "p");
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::size_t offset = abstract ? 1 : 0;
    std::memcpy(address.sun_path + offset, name_.data(), name_.size());
    auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + name_.size() +
                                         (abstract ? 0 : 1));
    if (!abstract) unlink(name_.c_str());
    bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
             listen(fd_, 4) == 0;
    abstract_ = abstract;
  }
  ~Listener() {
    if (fd_ >= 0) close(fd_);
    if (!abstract_) unlink(name_.c_str());
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  [[nodiscard]] bool bound() const { return bound_; }
  [[nodiscard]] std::string address() const {
    return (abstract_ ? "unix:abstract=" : "unix:path=") + name_;
  }

 private:
  std::string name_;
  int fd_ = -1;
  bool bound_ = false;
  bool abstract_ = false;
};

TEST(DbusAddress, ServedByChecksTheProcessAtTheOtherEnd) {
  for (bool abstract : {false, true}) {
    Listener listener(abstract);
    ASSERT_TRUE(listener.bound());
    EXPECT_TRUE(DbusAddress::servedBy(listener.address(), getpid())) << listener.address();
    // Another process (the parent here) does not serve it.
    EXPECT_FALSE(DbusAddress::servedBy(listener.address(), getppid())) << listener.address();
    EXPECT_FALSE(DbusAddress::servedBy(listener.address(), 0));
    EXPECT_FALSE(DbusAddress::servedBy(listener.address() + ";unix:path=/x", getpid()));
  }
  EXPECT_FALSE(DbusAddress::servedBy("unix:path=/nonexistent/socket", getpid()));
  EXPECT_FALSE(DbusAddress::servedBy("tcp:host=127.0.0.1,port=1", getpid()));
}

}  // namespace
