// The Fn state machine: its whole transition table, then the event sequences
// a user produces.
#include "fn_tap.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_keyboard.h"

namespace {

// Feeds hand-made events to an FnTap and checks the lines it says, the state it ends in and the
// calls it makes on its source. The Harness joins the machine to a FakeKeyboard and records each
// line with the state at that moment. One test puts a fresh machine into a given state and applies
// a single event per table row; the other plays whole event sequences and compares only the lines.
// The fake's `session` value stands for the modifier flags the system reports, which matter when
// the tap was switched off, so it must be set before the event is sent.
constexpr std::int64_t keyA = 0x10000 + 30;
constexpr std::int64_t keyB = 0x10000 + 48;
constexpr std::int64_t keyShift = 0x10000 + 42;

// Press and release of Fn have the same type and key code; only the fn flag tells them apart.
TapEvent fnFlags(bool set) {
  return {TapEventType::flagsChanged, fnKeyCode, set ? ModifierFlag::fn : 0};
}
TapEvent keyDown(std::int64_t code = keyA, std::uint64_t flags = 0) {
  return {TapEventType::keyDown, code, flags};
}
// `more` carries flags of other keys still held: shiftFlags(false, ModifierFlag::fn) is Shift
// released while Fn stays down.
TapEvent shiftFlags(bool set, std::uint64_t more = 0) {
  return {TapEventType::flagsChanged, keyShift, (set ? ModifierFlag::shift : 0) | more};
}
const TapEvent timeoutOff{TapEventType::tapDisabledByTimeout, 0, 0};
const TapEvent userOff{TapEventType::tapDisabledByUserInput, 0, 0};

struct State {
  bool fnIsDown;
  bool chordSaid;
  // The test assertions compare whole states and need this operator.
  friend bool operator==(const State&, const State&) = default;
};
constexpr State up{false, false};
constexpr State upAfterChord{false, true};  // Chorded, then released while the tap was off
constexpr State down{true, false};
constexpr State chorded{true, true};

struct Said {
  std::string line;
  State stateWhenSaid;
};

// A machine with a fake source whose every line is recorded together with
// the state the machine was in while the line was being written.
struct Harness {
  // The order of these members matters: `tap` is built from `source` and its callback fills
  // `said`, so both come first. The callback also captures `this`, so a Harness must stay where it
  // was created.
  FakeKeyboard source;
  std::vector<Said> said;
  FnTap tap{source, [this](std::string_view line) {
              // The text is copied into a string because the view need not outlive the call.
              said.push_back({std::string(line), {tap.fnIsDown(), tap.chordSaid()}});
            }};

  State state() const { return {tap.fnIsDown(), tap.chordSaid()}; }

  // Drives a fresh machine into `target` through ordinary events.
  void enter(State target) {
    // Each target builds on the one before: an Fn press gives `down`, and a key after it gives
    // `chorded`.
    if (target.fnIsDown || target.chordSaid) tap.onEvent(fnFlags(true));
    if (target.chordSaid) tap.onEvent(keyDown());
    // Only the tap-off route leads to `upAfterChord`. An ordinary release from `chorded` clears
    // chordSaid as well, while a tap-off with a clear session reports the release and leaves
    // chordSaid set.
    if (!target.fnIsDown && target.chordSaid) {
      source.session = 0;
      tap.onEvent(timeoutOff);
    }
    ASSERT_EQ(state(), target);
    // Forgets the lines and calls of the preparation, so that a row sees only what its own event
    // caused.
    said.clear();
    source.calls.clear();
  }

  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    for (const Said& s : said) result.push_back(s.line);
    return result;
  }
};

struct Transition {
  const char* name;
  State from;
  TapEvent event;
  std::uint64_t session;  // consulted only for tap-off events
  State to;
  // Empty when the event must not produce a line.
  std::optional<std::string> line;
};

TEST(FnTap, FollowsEveryRowOfTheTransitionTable) {
  // While Fn is down, any key down makes a chord, even one with Fn's own key code, and so does any
  // change of another modifier, including a release. While Fn is up, these events change nothing,
  // whatever flags they carry.
  const Transition table[] = {
      {"up, Fn pressed", up, fnFlags(true), 0, down, "FN_DOWN"},
      {"up, Fn event without the flag", up, fnFlags(false), 0, up, std::nullopt},
      {"up, key down", up, keyDown(), 0, up, std::nullopt},
      {"up, key down carrying the Fn flag", up, keyDown(keyA, ModifierFlag::fn), 0, up,
       std::nullopt},
      {"up, another modifier", up, shiftFlags(true), 0, up, std::nullopt},
      {"up, tap off by timeout", up, timeoutOff, 0, up, std::nullopt},
      {"up, tap off while the session shows Fn", up, userOff, ModifierFlag::fn, up, std::nullopt},
      {"up after a chord, Fn pressed clears the chord", upAfterChord, fnFlags(true), 0, down,
       "FN_DOWN"},
      {"up after a chord, key down", upAfterChord, keyDown(), 0, upAfterChord, std::nullopt},
      {"down, Fn released", down, fnFlags(false), 0, up, "FN_UP"},
      {"down, Fn event with the flag", down, fnFlags(true), 0, down, std::nullopt},
      {"down, key down", down, keyDown(), 0, chorded, "FN_CHORD"},
      {"down, key down with the Fn key code", down, keyDown(fnKeyCode, ModifierFlag::fn), 0,
       chorded, "FN_CHORD"},
      {"down, another modifier", down, shiftFlags(true, ModifierFlag::fn), 0, chorded, "FN_CHORD"},
      {"down, another modifier without the Fn flag", down, shiftFlags(false), 0, chorded,
       "FN_CHORD"},
      {"down, tap off by timeout, session clear", down, timeoutOff, 0, up, "FN_UP"},
      {"down, tap off by user input, session clear", down, userOff, ModifierFlag::shift, up,
       "FN_UP"},
      {"down, tap off, session shows Fn", down, timeoutOff, ModifierFlag::fn, down, std::nullopt},
      {"down, an ignored type (key up)", down, {11, keyA, 0}, 0, down, std::nullopt},
      {"chorded, Fn released", chorded, fnFlags(false), 0, up, "FN_UP"},
      {"chorded, Fn event with the flag", chorded, fnFlags(true), 0, chorded, std::nullopt},
      {"chorded, key down", chorded, keyDown(keyB), 0, chorded, std::nullopt},
      {"chorded, another modifier", chorded, shiftFlags(true), 0, chorded, std::nullopt},
      {"chorded, tap off, session clear", chorded, userOff, 0, upAfterChord, "FN_UP"},
      {"chorded, tap off, session shows Fn", chorded, timeoutOff, ModifierFlag::fn, chorded,
       std::nullopt},
  };
  for (const Transition& row : table) {
    SCOPED_TRACE(row.name);
    Harness h;
    h.enter(row.from);
    // Set after enter(), which may itself have changed the session's flags.
    h.source.session = row.session;

    h.tap.onEvent(row.event);

    EXPECT_EQ(h.state(), row.to);
    if (row.line) {
      ASSERT_EQ(h.said.size(), 1u);
      EXPECT_EQ(h.said[0].line, *row.line);
      // The callback took this state while the line was being written, so a machine that speaks
      // first and updates afterwards fails here even though its final state is right.
      EXPECT_EQ(h.said[0].stateWhenSaid, row.to) << "state must be updated before the line";
    } else {
      // The message is evaluated only on failure, when there is at least one entry to show.
      EXPECT_TRUE(h.said.empty()) << h.said[0].line;
    }
    bool tapOff = row.event.type == TapEventType::tapDisabledByTimeout ||
                  row.event.type == TapEventType::tapDisabledByUserInput;
    if (!tapOff) {
      // Ordinary events are judged by their own content and must not touch the source.
      EXPECT_TRUE(h.source.calls.empty());
    } else if (row.from.fnIsDown) {
      // The order counts: if the flags were read first, an Fn release between the two calls would
      // be in neither the flags nor the events.
      EXPECT_EQ(h.source.calls, (std::vector<std::string>{"reenable", "sessionFlags"}));
    } else {
      // Switched on again even when nothing needs the session's state.
      ASSERT_FALSE(h.source.calls.empty());
      EXPECT_EQ(h.source.calls.front(), "reenable");
    }
  }
}

struct Step {
  TapEvent event;
  // Defaults to no modifiers held. It is reset at every step, so a step that needs Fn shown as
  // held must say so itself.
  std::uint64_t session = 0;  // the session's flags from this event on
};

struct Sequence {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> lines;
};

TEST(FnTap, TurnsUserSequencesIntoLines) {
  const std::uint64_t fn = ModifierFlag::fn;
  const std::uint64_t shift = ModifierFlag::shift;
  // In "released meanwhile", the timeout finds the session clear and says FN_UP, so the real
  // release that follows and the second tap-off add nothing. In the row that chords again,
  // chordSaid is still set after the tap-off; the new press clears it, which is why the next key
  // gives a second FN_CHORD.
  const Sequence sequences[] = {
      {"Fn alone", {{fnFlags(true)}, {fnFlags(false)}}, {"FN_DOWN", "FN_UP"}},
      {"Fn with A (repeating) and B: one chord per press",
       {{fnFlags(true)},
        {keyDown(keyA, fn)},
        {keyDown(keyA, fn)},
        {keyDown(keyA, fn)},
        {keyDown(keyB, fn)},
        {fnFlags(false)}},
       {"FN_DOWN", "FN_CHORD", "FN_UP"}},
      {"Shift while Fn is held",
       {{fnFlags(true)}, {shiftFlags(true, fn)}},
       {"FN_DOWN", "FN_CHORD"}},
      {"Shift, then Fn, then Shift released, then Fn released",
       {{shiftFlags(true)},
        {{TapEventType::flagsChanged, fnKeyCode, shift | fn}},
        {shiftFlags(false, fn)},
        {fnFlags(false)}},
       {"FN_DOWN", "FN_CHORD", "FN_UP"}},
      {"two presses, each with its own chord",
       {{fnFlags(true)},
        {keyDown()},
        {fnFlags(false)},
        {fnFlags(true)},
        {keyDown(keyB)},
        {keyDown(keyA)},
        {fnFlags(false)}},
       {"FN_DOWN", "FN_CHORD", "FN_UP", "FN_DOWN", "FN_CHORD", "FN_UP"}},
      {"Fn events that repeat the current state",
       {{fnFlags(false)}, {fnFlags(true)}, {fnFlags(true)}, {fnFlags(false)}, {fnFlags(false)}},
       {"FN_DOWN", "FN_UP"}},
      {"keys while Fn is up", {{keyDown(keyA, fn)}, {shiftFlags(true)}, {keyDown()}}, {}},
      {"tap off while held, Fn released meanwhile: one FN_UP",
       {{fnFlags(true), fn}, {timeoutOff, 0}, {fnFlags(false)}, {userOff}},
       {"FN_DOWN", "FN_UP"}},
      {"tap off while held and still held: the later release reports",
       {{fnFlags(true), fn}, {timeoutOff, fn}, {fnFlags(false), 0}},
       {"FN_DOWN", "FN_UP"}},
      {"tap off while chorded and released meanwhile, then a new press chords again",
       {{fnFlags(true), fn}, {keyDown()}, {userOff, 0}, {fnFlags(true), fn}, {keyDown()}},
       {"FN_DOWN", "FN_CHORD", "FN_UP", "FN_DOWN", "FN_CHORD"}},
      {"tap off while up", {{timeoutOff}, {userOff, fn}}, {}},
  };
  for (const Sequence& sequence : sequences) {
    SCOPED_TRACE(sequence.name);
    Harness h;
    for (const Step& step : sequence.steps) {
      // Comes before the event because onEvent may ask for the flags during the call.
      h.source.session = step.session;
      h.tap.onEvent(step.event);
    }
    // Compares the complete list, so an extra or repeated line fails just as a missing one does.
    EXPECT_EQ(h.lines(), sequence.lines);
  }
}

}  // namespace
