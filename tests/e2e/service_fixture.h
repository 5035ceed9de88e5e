#pragma once
// One run of the real quenlor-computer-use in service mode, with this test
// program as its parent and (when the configuration lists its hash) client.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "parent.h"

namespace ServiceE2e {

using namespace std::chrono_literals;

inline std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

inline bool exists(const std::string& path) {
  struct stat entry {};
  return ::lstat(path.c_str(), &entry) == 0;
}

inline std::string ownHash() {
  static const std::string hash = Parent::ownCdhash();
  return hash;
}

inline std::string ownName() {
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
  std::string self(path, n > 0 ? static_cast<std::size_t>(n) : 0);
  return self.substr(self.rfind('/') + 1);
}

constexpr const char* refusal =
    R"({"id":0,"ok":false,"error":"This helper answers Quenlor only."})";

class HelperRun {
  // First, so that it exists before the members that name paths in it.
  Parent::PrivateDir dir_;

 public:
  // The private directory of the run; the socket lives in it unless a test
  // says otherwise.
  [[nodiscard]] std::string dir() const { return dir_.path(); }
  [[nodiscard]] std::string configPath() const { return dir() + "/config.json"; }
  [[nodiscard]] std::string errorPath() const { return dir() + "/stderr"; }
  std::string socketPath = dir_.path() + "/s";
  std::string token = Parent::randomToken();
  Parent::Child child;

  [[nodiscard]] std::string config(std::int32_t parentPid,
                                   const std::vector<std::string>& hashes) const {
    return Parent::configText(socketPath, token, parentPid, hashes);
  }

  // Writes text as the configuration and starts the helper with args (by
  // default --config and the configuration's path).
  void start(const std::string& text, std::vector<std::string> args = {}) {
    ASSERT_TRUE(Parent::writeFile(configPath(), text));
    if (args.empty()) args = {"--config", configPath()};
    child = Parent::Child::start(QUENLOR_HELPER, args, errorPath());
    ASSERT_TRUE(child.valid());
  }
  // The usual launch: this process is the parent and the only admitted peer.
  void start() { start(config(::getpid(), {ownHash()})); }

  Parent::Connection connect() {
    Parent::Connection connection = Parent::Connection::connectWhenReady(socketPath, child, 10s);
    EXPECT_TRUE(connection.valid()) << "no connection; the helper said: " << errors();
    return connection;
  }

  // Connects and completes the hello.
  Parent::Connection greet() {
    Parent::Connection connection = connect();
    if (!connection.valid()) return connection;
    EXPECT_TRUE(connection.send(Parent::helloLine(token)));
    std::optional<std::string> reply = connection.readLine(10s);
    EXPECT_TRUE(reply && reply->starts_with(R"({"id":0,"ok":true,"result":{"pid":)"))
        << reply.value_or("(no reply)");
    return connection;
  }

  // The exit status, or -1 when the helper is still running after timeout.
  int exitStatus(std::chrono::milliseconds timeout = 10s) {
    return child.wait(timeout).value_or(-1);
  }

  // What the helper wrote to its standard error.
  [[nodiscard]] std::string errors() const { return readFile(errorPath()); }
};

}  // namespace ServiceE2e
