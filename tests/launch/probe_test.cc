// The probe's JSON line and how it is written.
#include "launch/probe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "fake_platform.h"

namespace {

// The line has no blanks and its keys are in alphabetical order, so it can be compared as exact
// text. Facts not set here come from the defaults of the fake.
TEST(Probe, LineIsCompactSortedAndComplete) {
  FakePlatform fake;
  fake.system.version = {14, 5, 0};
  fake.accessibility.isTrusted = false;
  fake.identity.team = std::nullopt;
  Platform ports = fake.platform();
  EXPECT_EQ(Probe::text(ports, std::nullopt),
            R"({"accessibility":false,"bundleId":"com.quenlor.app.computer-use",)"
            R"("macos":"14.5.0","screenRecording":true,"screenshots":true,"team":"",)"
            R"("version":"1.2.3"})");
}

// A fact that cannot be had keeps its key and gets an empty text, so a reader of the line finds
// the same seven keys as before.
TEST(Probe, MissingFactsAreEmptyTexts) {
  FakePlatform fake;
  fake.system.id = std::nullopt;
  fake.system.shortVersionText = std::nullopt;
  fake.identity.team = "ABCDE12345";
  fake.capture.granted = false;
  fake.system.screenshots = false;
  Platform ports = fake.platform();
  EXPECT_EQ(Probe::text(ports, std::nullopt),
            R"({"accessibility":true,"bundleId":"","macos":"6.1.0","screenRecording":false,)"
            R"("screenshots":false,"team":"ABCDE12345","version":""})");
}

TEST(Probe, TextThatIsNotUtf8StillGivesALine) {
  FakePlatform fake;
  fake.system.id = std::string("com.\xff.app");
  Platform ports = fake.platform();
  auto json = Probe::text(ports, std::nullopt);
  ASSERT_TRUE(json.has_value());
  // The one invalid byte is replaced by U+FFFD, which is EF BF BD in UTF-8, and the text around it
  // is kept.
  EXPECT_NE(json->find("\"bundleId\":\"com.\xEF\xBF\xBD.app\""), std::string::npos) << *json;
}

struct AskCase {
  const char* what;
  int prompts;
  int requests;
};

// The status printed is taken after the prompt, so a grant made by the prompt
// shows in the same line.
class GrantingAccessibility : public FakeAccessibility {
 public:
  void promptTrust() override {
    FakeAccessibility::promptTrust();
    isTrusted = true;
  }
};

// An empty name is still a request, unlike nullopt, but it matches no permission and prompts for
// nothing.
TEST(Probe, AskPromptsOnceForNamedPermissionOnly) {
  const AskCase cases[] = {
      {"accessibility", 1, 0},
      {"screenRecording", 0, 1},
      {"Accessibility", 0, 0},
      {"screen-recording", 0, 0},
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    GrantingAccessibility accessibility;
    accessibility.isTrusted = false;
    Platform platform{fake.system, accessibility, fake.apps, fake.capture, fake.identity};
    auto json = Probe::text(platform, std::string_view(c.what));
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ(accessibility.promptCalls, c.prompts);
    EXPECT_EQ(fake.capture.requestCalls, c.requests);
    // The permission starts as denied, so a true in the line shows that the status was read after
    // the prompt.
    bool granted = json->find("\"accessibility\":true") != std::string::npos;
    EXPECT_EQ(granted, c.prompts == 1) << *json;
  }
}

TEST(Probe, NoAskNoPrompt) {
  FakePlatform fake;
  Platform ports = fake.platform();
  (void)Probe::text(ports, std::nullopt);
  EXPECT_EQ(fake.accessibility.promptCalls, 0);
  EXPECT_EQ(fake.capture.requestCalls, 0);
}

// A sequenced-packet socket keeps write boundaries, so each write of emit()
// arrives as one message.
std::vector<std::string> messages(const std::optional<std::string>& json) {
  int fds[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
  // Both writes wait in the socket until they are read below, since nobody is reading yet. The
  // JSON given to this helper must therefore be small.
  Probe::emit(fds[0], json);
  // Closing this end lets recv return 0 once the waiting messages are read, which ends the loop.
  close(fds[0]);
  std::vector<std::string> out;
  // A message longer than the buffer would lose its tail, as this socket type does not keep the
  // rest for the next recv.
  char buffer[4096];
  ssize_t n;
  while ((n = recv(fds[1], buffer, sizeof buffer, 0)) > 0) out.emplace_back(buffer, n);
  close(fds[1]);
  return out;
}

TEST(Probe, EmitWritesJsonThenNewlineSeparately) {
  EXPECT_EQ(messages(std::string(R"({"a":1})")), (std::vector<std::string>{R"({"a":1})", "\n"}));
}

// Even with nothing to report, the reader gets a complete, empty line.
TEST(Probe, EmitWithoutJsonWritesTheNewlineAlone) {
  EXPECT_EQ(messages(std::nullopt), (std::vector<std::string>{"\n"}));
}

TEST(Probe, EmitWritesInFullThroughAFullNonBlockingPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Only the writing end is non-blocking. The reader may wait in read() until data arrives.
  ASSERT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
  // Far more than a pipe holds, so writes come back partial or would block.
  std::string json(1 << 20, 'x');
  std::string received;
  // Must run beside emit: a pipe cannot hold the 1 MiB text, so without a reader emit could not
  // write it in full.
  std::thread reader([&] {
    char buffer[8192];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) received.append(buffer, n);
  });
  Probe::emit(fds[1], json);
  // Must come before the join. The reader stops when read returns 0, which happens only after the
  // writing end is closed.
  close(fds[1]);
  reader.join();
  close(fds[0]);
  // The extra byte is the newline that follows the JSON.
  EXPECT_EQ(received.size(), json.size() + 1);
  EXPECT_EQ(received, json + "\n");
}

}  // namespace
