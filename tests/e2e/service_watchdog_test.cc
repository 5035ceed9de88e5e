// The watchdogs of the real helper: no hello within 30 s, and the parent's end.
#include <signal.h>

#include <thread>

#include "service_fixture.h"

namespace ServiceE2e {
namespace {

TEST(ServiceWatchdog, AClientThatNeverSaysHelloIsCutOffWith3) {
  HelperRun run;
  run.start();
  // Admitted, but silent: being connected does not keep the process alive.
  Parent::Connection silent = run.connect();
  ASSERT_TRUE(silent.valid());
  EXPECT_EQ(run.exitStatus(45s), 3);
  EXPECT_NE(run.errors().find("quenlor-computer-use: no client within 30 s; exiting\n"),
            std::string::npos)
      << run.errors();
  EXPECT_FALSE(exists(run.socketPath));
  EXPECT_TRUE(silent.closedByPeer(5s));
}

TEST(ServiceWatchdog, TheParentsEndEndsTheHelperWith0) {
  Parent::Child parent = Parent::Child::start("/bin/sleep", {"60"});
  ASSERT_TRUE(parent.valid());
  HelperRun run;
  run.start(run.config(parent.pid(), {ownHash()}));
  // Even in the middle of a session.
  Parent::Connection connection = run.greet();
  parent.kill(SIGKILL);
  ASSERT_TRUE(parent.wait(5s).has_value());  // reaped, so the pid names nothing
  EXPECT_EQ(run.exitStatus(10s), 0);
  EXPECT_NE(run.errors().find("quenlor-computer-use: Quenlor (pid " + std::to_string(parent.pid()) +
                              ") has gone; exiting\n"),
            std::string::npos)
      << run.errors();
  EXPECT_FALSE(exists(run.socketPath));
  EXPECT_TRUE(connection.closedByPeer(5s));
}

char processState(pid_t pid) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

TEST(ServiceWatchdog, AParentWhosePidIsStillTakenAfterItsEndEndsTheHelper) {
  // The parent ends but is not reaped: its pid stays taken, as it would once
  // another process had been given it, and kill(pid, 0) still succeeds.
  Parent::Child parent = Parent::Child::start("/bin/sleep", {"60"});
  ASSERT_TRUE(parent.valid());
  HelperRun run;
  run.start(run.config(parent.pid(), {ownHash()}));
  Parent::Connection connection = run.greet();
  ASSERT_GT(parent.pid(), 0);
  ASSERT_EQ(::kill(parent.pid(), SIGKILL), 0);
  for (int i = 0; i < 500 && processState(parent.pid()) != 'Z'; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(processState(parent.pid()), 'Z');
  ASSERT_EQ(::kill(parent.pid(), 0), 0);

  EXPECT_EQ(run.exitStatus(10s), 0);
  EXPECT_NE(run.errors().find("quenlor-computer-use: Quenlor (pid " + std::to_string(parent.pid()) +
                              ") has gone; exiting\n"),
            std::string::npos)
      << run.errors();
  EXPECT_FALSE(exists(run.socketPath));
  EXPECT_TRUE(connection.closedByPeer(5s));
}

}  // namespace
}  // namespace ServiceE2e
