/*
 * Checks how a Server is built against a fake platform: which requirement it derives for its
 * peers, and when its constructor throws instead. Each test starts from a new temporary directory
 * and a launch config naming one accepted hash. No client connects; only the requirement text or
 * the error is looked at.
 */
#include "server/server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "common/hex.h"
#include "fake_platform.h"
#include "config/helper_error.h"

namespace {

const std::string hash = "0123456789abcdef0123456789abcdef01234567";

class ServerCreation : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array; the directory
    // it makes has mode 0700.
    char pattern[] = "/tmp/server-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    config_.socketPath = dir_ + "/s";
    config_.token = std::string(32, 'k');
    config_.peerCdhashes = {hash};
  }
  void TearDown() override { ::rmdir(dir_.c_str()); }

  RequestHandler handler = [](std::string_view, const Json::Value&, Json::Allocator&) {
    return Json::Value();
  };
  std::string dir_;
  LaunchConfig config_;
  FakePlatform fake;
};

TEST_F(ServerCreation, TheRequirementComesFromTheTeamOrTheHashes) {
  Platform platform = fake.platform();
  EXPECT_EQ(Server(config_, platform, handler).requirement(), "cdhash H\"" + hash + "\"");

  // The hash is still configured here, so this also shows that a team takes precedence over
  // hashes.
  fake.identity.team = "ABCDE12345";
  EXPECT_EQ(Server(config_, platform, handler).requirement(),
            "anchor apple generic and identifier \"com.quenlor.app\" and certificate "
            "leaf[subject.OU] = \"ABCDE12345\"");

  // With neither a team nor a hash there is nothing to require, and the result is nullopt rather
  // than an empty string.
  fake.identity.team = std::nullopt;
  config_.peerCdhashes.clear();
  EXPECT_EQ(Server(config_, platform, handler).requirement(), std::nullopt);
}

TEST_F(ServerCreation, AnUnsafeDirectoryMeansNoServer) {
  Platform platform = fake.platform();
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  try {
    Server server(config_, platform, handler);
    ADD_FAILURE() << "created a server in a shared directory";
  } catch (const HelperError& error) {
    EXPECT_EQ(error.description(),
              "unsafeDirectory(\"" + dir_ + " is not a 0700 directory owned by this user\")");
  }
}

}  // namespace
