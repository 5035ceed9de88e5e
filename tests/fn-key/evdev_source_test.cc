// The evdev reader with pipes standing in for keyboard devices: records in,
// tap events out, with lost events, vanished devices and the session's key
// state.
#include "linux/evdev_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "fn_key_printers.h"
#include "fn_tap.h"
#include "pipe_nodes.h"

namespace {

const input_event report = record(EV_SYN, SYN_REPORT, 0);
const input_event dropped = record(EV_SYN, SYN_DROPPED, 0);

std::int64_t other(unsigned code) { return EvdevTranslate::otherKeyBase + code; }

// Records events and, like the Fn state machine, switches the source on again
// whenever it reports itself off (unless told not to).
struct Recorder final : TapEventSink {
  explicit Recorder(KeyboardSource& source, bool reenables = true)
      : source(source), reenables(reenables) {}
  void onEvent(const TapEvent& event) override {
    events.push_back(event);
    if (reenables && event.type >= TapEventType::tapDisabledByTimeout) source.reenable();
  }
  KeyboardSource& source;
  bool reenables;
  std::vector<TapEvent> events;
};

// Takes one batch from the source and hands it on, as the listening loop does.
void deliver(KeyboardSource& source, TapEventSink& sink) {
  for (const TapEvent& event : source.nextEvents()) sink.onEvent(event);
}

// Delivers until `count` events have arrived; every call of nextEvents() has
// something to read because the records were written beforehand.
void deliverUntil(EvdevSource& source, Recorder& sink, std::size_t count) {
  for (int round = 0; round < 16 && sink.events.size() < count; ++round) {
    deliver(source, sink);
  }
}

TEST(EvdevSource, AccessNeedsAKeyboardThatOpens) {
  PipeNodes nodes;
  EvdevSource source(nodes);
  EXPECT_FALSE(source.accessGranted());
  EXPECT_FALSE(source.requestAccess());
  ASSERT_TRUE(nodes.add("/dev/input/event0", /*keyboard=*/false));
  EXPECT_FALSE(source.accessGranted());
  EXPECT_FALSE(source.start());
  ASSERT_TRUE(nodes.add("/dev/input/event1"));
  EXPECT_TRUE(source.accessGranted());
  // The access check leaves nothing open behind.
  EXPECT_EQ(::fcntl(nodes.opened.rbegin()->first, F_GETFD), -1);
  EXPECT_TRUE(source.start());
}

TEST(EvdevSource, DeliversEveryKeyboardsRecordsAsTapEvents) {
  PipeNodes nodes;
  ASSERT_TRUE(nodes.add("kbd0"));
  ASSERT_TRUE(nodes.add("kbd1"));
  EvdevSource source(nodes);
  ASSERT_TRUE(source.start());
  Recorder sink(source);

  ASSERT_TRUE(
      nodes.write("kbd0", {record(EV_MSC, MSC_SCAN, 1), key(KEY_FN, 1), report, key(KEY_A, 1),
                           report, key(KEY_A, 2), report, key(KEY_A, 0), report}));
  ASSERT_TRUE(nodes.write("kbd1", {key(KEY_LEFTSHIFT, 1), report}));
  deliverUntil(source, sink, 4);

  const std::uint64_t fn = ModifierFlag::fn;
  EXPECT_EQ(sink.events,
            (std::vector<TapEvent>{
                {TapEventType::flagsChanged, fnKeyCode, fn},
                {TapEventType::keyDown, other(KEY_A), fn},
                {TapEventType::keyDown, other(KEY_A), fn},
                // Each device's flags are its own keys'.
                {TapEventType::flagsChanged, other(KEY_LEFTSHIFT), ModifierFlag::shift},
            }));
}

TEST(EvdevSource, PutsRecordsCutAcrossReadsBackTogether) {
  PipeNodes nodes;
  ASSERT_TRUE(nodes.add("kbd0"));
  EvdevSource source(nodes);
  ASSERT_TRUE(source.start());
  Recorder sink(source);

  input_event press = key(KEY_FN, 1);
  const char* bytes = reinterpret_cast<const char*>(&press);
  int writeFd = nodes.nodes.at("kbd0").writeFd;
  ASSERT_EQ(::write(writeFd, bytes, 10), 10);
  deliver(source, sink);
  EXPECT_TRUE(sink.events.empty());
  ASSERT_EQ(::write(writeFd, bytes + 10, sizeof(press) - 10), ssize_t(sizeof(press) - 10));
  deliverUntil(source, sink, 1);
  EXPECT_EQ(sink.events,
            (std::vector<TapEvent>{{TapEventType::flagsChanged, fnKeyCode, ModifierFlag::fn}}));
}

TEST(EvdevSource, ABatchEndsWhereTheSourceSwitchesOff) {
  PipeNodes nodes;
  ASSERT_TRUE(nodes.add("kbd0"));
  EvdevSource source(nodes);
  ASSERT_TRUE(source.start());
  nodes.nodes.at("kbd0").held = bits({});
  // One read holds a key, the loss and a key after it: the caller gets to act
  // on the loss before the later key is taken in.
  ASSERT_TRUE(nodes.write("kbd0", {key(KEY_B, 1), report, dropped, report, key(KEY_A, 1), report}));
  EXPECT_EQ(source.nextEvents(), (std::vector<TapEvent>{
                                     {TapEventType::keyDown, other(KEY_B), 0},
                                     {TapEventType::tapDisabledByTimeout, 0, 0},
                                 }));
  EXPECT_EQ(source.nextEvents(),
            (std::vector<TapEvent>{{TapEventType::keyDown, other(KEY_A), 0}}));
}

TEST(EvdevSource, ResynchronisesAfterLostEventsAndSkipsTheLostFrame) {
  PipeNodes nodes;
  ASSERT_TRUE(nodes.add("kbd0"));
  EvdevSource source(nodes);
  ASSERT_TRUE(source.start());
  // The device resynchronises itself, without waiting to be switched on.
  Recorder sink(source, /*reenables=*/false);

  // Meanwhile the user pressed Fn and Shift; the device's key state knows.
  nodes.nodes.at("kbd0").held = bits({KEY_FN, KEY_LEFTSHIFT});
  ASSERT_TRUE(nodes.write("kbd0", {dropped, key(KEY_B, 1), report, key(KEY_A, 1), report}));
  deliverUntil(source, sink, 2);

  EXPECT_EQ(sink.events,
            (std::vector<TapEvent>{
                {TapEventType::tapDisabledByTimeout, 0, 0},
                {TapEventType::keyDown, other(KEY_A), ModifierFlag::fn | ModifierFlag::shift},
            }));
}

TEST(EvdevSource, ReportsAVanishedDeviceAndFindsNewOnesWhenSwitchedOnAgain) {
  PipeNodes nodes;
  ASSERT_TRUE(nodes.add("kbd0"));
  EvdevSource source(nodes);
  ASSERT_TRUE(source.start());
  Recorder sink(source);

  nodes.remove("kbd0");
  ASSERT_TRUE(nodes.add("kbd1"));
  deliverUntil(source, sink, 1);
  EXPECT_EQ(sink.events, (std::vector<TapEvent>{{TapEventType::tapDisabledByUserInput, 0, 0}}));

  ASSERT_TRUE(nodes.write("kbd1", {key(KEY_FN, 1), report}));
  deliverUntil(source, sink, 2);
  EXPECT_EQ(sink.events.back(),
            (TapEvent{TapEventType::flagsChanged, fnKeyCode, ModifierFlag::fn}));
}

TEST(EvdevSource, SessionFlagsCombineEveryDevicesKeyState) {
  PipeNodes nodes;
  ASSERT_TRUE(nodes.add("kbd0"));
  ASSERT_TRUE(nodes.add("kbd1"));
  ASSERT_TRUE(nodes.add("kbd2"));
  EvdevSource source(nodes);
  ASSERT_TRUE(source.start());
  EXPECT_EQ(source.sessionFlags(), 0u);

  nodes.nodes.at("kbd1").held = bits({KEY_FN});
  EXPECT_EQ(source.sessionFlags(), ModifierFlag::fn);
  nodes.nodes.at("kbd0").held = bits({KEY_RIGHTCTRL});
  EXPECT_EQ(source.sessionFlags(), ModifierFlag::fn | ModifierFlag::control);
  nodes.nodes.at("kbd1").held = bits({});
  EXPECT_EQ(source.sessionFlags(), ModifierFlag::control);

  // A device that cannot tell counts with what its own records said.
  nodes.nodes.at("kbd2").held = std::nullopt;
  Recorder sink(source);
  ASSERT_TRUE(nodes.write("kbd2", {key(KEY_FN, 1), report}));
  deliverUntil(source, sink, 1);
  EXPECT_EQ(source.sessionFlags(), ModifierFlag::fn | ModifierFlag::control);
}

struct LostRelease {
  const char* name;
  KeyBits heldAfterLoss;
  std::vector<std::string> linesAfterLoss;
  std::vector<std::string> linesAtRelease;
};

TEST(EvdevSource, FnReleasedWhileEventsWereLostIsMadeUpOnce) {
  const LostRelease cases[] = {
      {"released meanwhile", bits({}), {"FN_UP"}, {}},
      {"still held", bits({KEY_FN}), {}, {"FN_UP"}},
  };
  for (const LostRelease& c : cases) {
    SCOPED_TRACE(c.name);
    PipeNodes nodes;
    ASSERT_TRUE(nodes.add("kbd0"));
    EvdevSource source(nodes);
    ASSERT_TRUE(source.start());
    std::vector<std::string> lines;
    FnTap tap(source, [&](std::string_view line) { lines.emplace_back(line); });

    ASSERT_TRUE(nodes.write("kbd0", {key(KEY_FN, 1), report}));
    deliver(source, tap);
    ASSERT_EQ(lines, std::vector<std::string>{"FN_DOWN"});

    lines.clear();
    nodes.nodes.at("kbd0").held = c.heldAfterLoss;
    ASSERT_TRUE(nodes.write("kbd0", {dropped, report}));
    deliver(source, tap);
    EXPECT_EQ(lines, c.linesAfterLoss);

    lines.clear();
    nodes.nodes.at("kbd0").held = bits({});
    ASSERT_TRUE(nodes.write("kbd0", {key(KEY_FN, 0), report}));
    deliver(source, tap);
    EXPECT_EQ(lines, c.linesAtRelease);
  }
}

}  // namespace
