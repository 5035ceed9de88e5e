// The helper's modes run as the parent sees them: lines on the output side,
// the exit code, and the end of the input side. Each run happens in a forked
// child because every mode ends the process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "fake_clock.h"
#include "fake_keyboard.h"
#include "fn_key_main.h"
#include "linux/evdev_source.h"
#include "pipe_nodes.h"

namespace {

// Runs runFnKey in a child process against a fake keyboard or piped device records, and compares
// the lines and the exit code with what each mode promises. The keyboard and clock are set up
// before the child starts, since changes made in either process after the fork do not reach the
// other. Most tests use a clock whose deadline never comes, so a mode that ends must do so for
// another reason. The tests that stay in conversation with the child read one line at a time,
// close its input and then expect silence and exit code 0.
const std::vector<std::string> check{"fn", "--check"};
const std::vector<std::string> request{"fn", "--request"};
const std::vector<std::string> listening{"fn"};

struct Outcome {
  std::string output;
  int exitCode;
};

// Runs the helper with the input side held open until it has ended.
Outcome run(const std::vector<std::string>& arguments, FakeKeyboard& keyboard,
            DeadlineClock& clock) {
  // Reading to the end comes first: it returns once the child has closed its output, and wait()
  // then collects the exit code.
  Child child = startChild([&] { runFnKey(arguments, keyboard, clock); });
  std::string output = child.readAll();
  return {output, child.wait()};
}

TEST(FnKeyModes, AnswersOneLineForTheAccessAndEnds) {
  struct Case {
    std::vector<std::string> arguments;
    bool access;
    Outcome expected;
  };
  // --check wins over --request: a denied request would stay until its input ended, and run()
  // holds that open. In the last row access is granted and still no line appears, so the
  // connection is attempted before the answer is given.
  const Case cases[] = {
      {check, true, {"granted\n", 0}},
      {check, false, {"denied\n", 0}},
      {{"fn", "--request", "--check"}, false, {"denied\n", 0}},
      {request, true, {"granted\n", 0}},
      {listening, false, {"NO_ACCESS\n", 3}},
      // Options are whole arguments: this is listening mode.
      {{"fn", "--check=yes"}, false, {"NO_ACCESS\n", 3}},
      // Without a path, --connect leaves the lines on standard output.
      {{"fn", "--check", "--connect"}, true, {"granted\n", 0}},
      // A failed connection: exit code 2 before any line.
      {{"fn", "--check", "--connect", "/nonexistent/qfk.sock"}, true, {"", 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    FakeKeyboard keyboard;
    keyboard.access = c.access;
    // Since this deadline never comes, a run that waited for it would hang rather than pass by
    // accident.
    StoppedClock clock;
    Outcome outcome = run(c.arguments, keyboard, clock);
    EXPECT_EQ(outcome.output, c.expected.output);
    EXPECT_EQ(outcome.exitCode, c.expected.exitCode);
  }
}

// Access is granted here but starting the source fails; the parent sees the same line and exit
// code as for a denial.
TEST(FnKeyModes, RefusesWhenTheSourceCannotBeCreated) {
  FakeKeyboard keyboard;
  keyboard.access = true;
  keyboard.startSucceeds = false;
  StoppedClock clock;
  Outcome outcome = run(listening, keyboard, clock);
  EXPECT_EQ(outcome.output, "NO_ACCESS\n");
  EXPECT_EQ(outcome.exitCode, 3);
}

TEST(FnKeyModes, EndsWithZeroWhenEvenNoAccessCannotBeWritten) {
  FakeKeyboard keyboard;
  StoppedClock clock;
  // The parent has let go of the output before the line comes.
  Child child = startChild([&] { runFnKey(listening, keyboard, clock); }, /*outputClosed=*/true);
  EXPECT_EQ(child.wait(), 0);
}

TEST(FnKeyModes, DeniedRequestStaysUntilTheInputSideEnds) {
  FakeKeyboard keyboard;
  StoppedClock clock;  // the deadline never comes
  Child child = startChild([&] { runFnKey(request, keyboard, clock); });
  EXPECT_EQ(child.readLine(), "denied");
  // Whatever the parent sends is read and dropped; the helper stays.
  ASSERT_EQ(::write(child.stdinWrite, "hello\n", 6), 6);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // A result of 0 means still running. Nothing is reaped in that case, so the wait() below can
  // still collect the exit code.
  EXPECT_EQ(::waitpid(child.pid, nullptr, WNOHANG), 0) << "ended before its input did";
  child.closeInput();
  EXPECT_EQ(child.readAll(), "");
  EXPECT_EQ(child.wait(), 0);
}

// InstantClock reports the distance to the deadline on standard error, which EXPECT_EXIT matches,
// so the 60 seconds are checked without being waited out: 60 s gives 60000 ms. The test keeps
// in[1] open, so the end of input cannot be what ends the child.
TEST(FnKeyModesDeathTest, DeniedRequestEndsAfterSixtySecondsWithInputOpen) {
  FakeKeyboard keyboard;
  InstantClock clock;
  int in[2];
  int out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  EXPECT_EXIT(
      {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        runFnKey(request, keyboard, clock);
      },
      testing::ExitedWithCode(0), "deadline after 60000 ms");
  ::close(out[1]);
  // The write end was closed above, so if the child wrote nothing the read returns 0 instead of
  // blocking. The zeroed rest of the buffer terminates the 7 bytes of "denied\n".
  char line[16] = {};
  EXPECT_EQ(::read(out[0], line, sizeof(line)), 7);
  EXPECT_STREQ(line, "denied\n");
  for (int fd : {in[0], in[1], out[0]}) ::close(fd);
}

TEST(FnKeyModes, ListensUntilTheInputSideEnds) {
  FakeKeyboard keyboard;
  keyboard.access = true;
  // Four events give three lines: the second key down belongs to the same Fn press, and a press
  // reports its chord once.
  keyboard.batches = {
      {{TapEventType::flagsChanged, fnKeyCode, ModifierFlag::fn}},
      {{TapEventType::keyDown, 0x10000 + KEY_A, ModifierFlag::fn},
       {TapEventType::keyDown, 0x10000 + KEY_A, ModifierFlag::fn}},
      {{TapEventType::flagsChanged, fnKeyCode, 0}},
  };
  StoppedClock clock;
  Child child = startChild([&] { runFnKey(listening, keyboard, clock); });
  EXPECT_EQ(child.readLine(), "READY");
  EXPECT_EQ(child.readLine(), "FN_DOWN");
  EXPECT_EQ(child.readLine(), "FN_CHORD");
  EXPECT_EQ(child.readLine(), "FN_UP");
  child.closeInput();
  // An empty result shows both that no further line came and that the child has closed its output.
  EXPECT_EQ(child.readAll(), "");
  EXPECT_EQ(child.wait(), 0);
}

TEST(FnKeyModes, ListeningEndsWithZeroWhenTheInputSideIsAlreadyAtItsEnd) {
  FakeKeyboard keyboard;
  keyboard.access = true;
  StoppedClock clock;
  Child child = startChild([&] { runFnKey(listening, keyboard, clock); });
  child.closeInput();
  std::string output = child.readAll();
  // The child may notice the end of its input before or after it writes READY, so both outcomes
  // are right.
  EXPECT_TRUE(output == "" || output == "READY\n") << output;
  EXPECT_EQ(child.wait(), 0);
}

TEST(FnKeyModes, ListensToKeyboardRecordsThroughTheEvdevReader) {
  PipeNodes nodes;
  ASSERT_TRUE(nodes.add("kbd0"));
  EvdevSource source(nodes);
  StoppedClock clock;
  // The child inherits the pipes behind the nodes, so records that the test writes afterwards
  // reach the reader there.
  Child child = startChild([&] { runFnKey(listening, source, clock); });
  ASSERT_EQ(child.readLine(), "READY");

  const input_event report = record(EV_SYN, SYN_REPORT, 0);
  // Shift goes down while Fn is up and yields no line, so the first line after READY is FN_DOWN.
  ASSERT_TRUE(nodes.write("kbd0", {key(KEY_LEFTSHIFT, 1), report, key(KEY_FN, 1), report}));
  EXPECT_EQ(child.readLine(), "FN_DOWN");
  // Value 2 is an autorepeat and 0 a release. Both concern Shift while Fn is held, and together
  // they give a single FN_CHORD.
  ASSERT_TRUE(nodes.write("kbd0", {key(KEY_LEFTSHIFT, 2), report, key(KEY_LEFTSHIFT, 0), report}));
  EXPECT_EQ(child.readLine(), "FN_CHORD");
  // The chord has already been reported, so pressing A adds nothing and the next line is FN_UP.
  ASSERT_TRUE(
      nodes.write("kbd0", {key(KEY_A, 1), report, key(KEY_A, 0), report, key(KEY_FN, 0), report}));
  EXPECT_EQ(child.readLine(), "FN_UP");
  child.closeInput();
  EXPECT_EQ(child.readAll(), "");
  EXPECT_EQ(child.wait(), 0);
}

}  // namespace
