// The evdev translation, record by record, and the key-state lookups.
#include "linux/evdev_translate.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>

#include "fn_key_printers.h"

namespace {

// The time stays zero because the record is value-initialised. For EV_KEY, value is 1 for a press,
// 0 for a release and 2 for a repeat. The casts are there because type and code are 16-bit fields.
input_event record(unsigned type, unsigned code, int value) {
  input_event r{};
  r.type = static_cast<std::uint16_t>(type);
  r.code = static_cast<std::uint16_t>(code);
  r.value = value;
  return r;
}

// Packs key codes the way the kernel reports its key bitmaps, one bit per code with the lowest bit
// first. KEY_A is 30, so it sets bit 6 of byte 3 (30 / 8 = 3, 30 % 8 = 6). Repeating a code
// changes nothing, and each code must lie within the range KeyBits covers.
KeyBits bits(std::initializer_list<unsigned> codes) {
  KeyBits result{};
  for (unsigned code : codes) result[code / 8] |= static_cast<std::uint8_t>(1u << (code % 8));
  return result;
}

// Builds the state through stateOf(), so the table's expectations rest on that function too.
// dropping is set afterwards because stateOf() leaves it false; true means the records up to the
// next SYN_REPORT are being skipped.
DeviceState holding(std::initializer_list<unsigned> codes, bool dropping = false) {
  DeviceState state = EvdevTranslate::stateOf(bits(codes));
  state.dropping = dropping;
  return state;
}

// The offset keeps evdev codes apart from the 63 that stands for Fn in tap events; without it F5,
// which is evdev code 63, would look like Fn.
std::int64_t other(unsigned code) { return EvdevTranslate::otherKeyBase + code; }

// flags is the whole set in force after the record, not just what changed. Press and release share
// this event type, so only the flags tell them apart.
TapEvent flagsChanged(std::int64_t keyCode, std::uint64_t flags) {
  return {TapEventType::flagsChanged, keyCode, flags};
}
TapEvent keyDown(std::int64_t keyCode, std::uint64_t flags) {
  return {TapEventType::keyDown, keyCode, flags};
}

// One step of the translation: a record applied to a state, with the event and the state that must
// come out.
struct Row {
  const char* name;
  input_event in;
  DeviceState before;
  // nullopt means the record must produce no event at all.
  std::optional<TapEvent> event;
  DeviceState after;
};

TEST(EvdevTranslate, TurnsRecordsIntoTapEvents) {
  using namespace ModifierFlag;
  // Each row brings its own starting state, so rows can be added or reordered freely. Letters
  // never appear in an expected state, since only modifier keys are tracked there. Releasing right
  // Shift while left Shift is held still expects the shift flag, so the two keys have to be
  // tracked separately.
  const Row table[] = {
      {"Fn press", record(EV_KEY, KEY_FN, 1), {}, flagsChanged(63, fn), holding({KEY_FN})},
      {"Fn release", record(EV_KEY, KEY_FN, 0), holding({KEY_FN}), flagsChanged(63, 0), {}},
      {"Fn release keeps Shift", record(EV_KEY, KEY_FN, 0), holding({KEY_FN, KEY_LEFTSHIFT}),
       flagsChanged(63, shift), holding({KEY_LEFTSHIFT})},
      {"Fn repeat", record(EV_KEY, KEY_FN, 2), holding({KEY_FN}), std::nullopt, holding({KEY_FN})},
      {"left Shift press",
       record(EV_KEY, KEY_LEFTSHIFT, 1),
       {},
       flagsChanged(other(KEY_LEFTSHIFT), shift),
       holding({KEY_LEFTSHIFT})},
      {"Shift press while Fn is held", record(EV_KEY, KEY_RIGHTSHIFT, 1), holding({KEY_FN}),
       flagsChanged(other(KEY_RIGHTSHIFT), shift | fn), holding({KEY_FN, KEY_RIGHTSHIFT})},
      {"right Shift release while left Shift is held", record(EV_KEY, KEY_RIGHTSHIFT, 0),
       holding({KEY_LEFTSHIFT, KEY_RIGHTSHIFT}), flagsChanged(other(KEY_RIGHTSHIFT), shift),
       holding({KEY_LEFTSHIFT})},
      {"Control press",
       record(EV_KEY, KEY_RIGHTCTRL, 1),
       {},
       flagsChanged(other(KEY_RIGHTCTRL), control),
       holding({KEY_RIGHTCTRL})},
      {"Alt press",
       record(EV_KEY, KEY_LEFTALT, 1),
       {},
       flagsChanged(other(KEY_LEFTALT), alternate),
       holding({KEY_LEFTALT})},
      {"Meta release", record(EV_KEY, KEY_RIGHTMETA, 0), holding({KEY_RIGHTMETA, KEY_FN}),
       flagsChanged(other(KEY_RIGHTMETA), fn), holding({KEY_FN})},
      {"Caps Lock press",
       record(EV_KEY, KEY_CAPSLOCK, 1),
       {},
       flagsChanged(other(KEY_CAPSLOCK), capsLock),
       holding({KEY_CAPSLOCK})},
      {"held Shift repeating", record(EV_KEY, KEY_LEFTSHIFT, 2), holding({KEY_LEFTSHIFT}),
       std::nullopt, holding({KEY_LEFTSHIFT})},
      {"letter press with Fn held", record(EV_KEY, KEY_A, 1), holding({KEY_FN}),
       keyDown(other(KEY_A), fn), holding({KEY_FN})},
      {"letter repeat", record(EV_KEY, KEY_A, 2), {}, keyDown(other(KEY_A), 0), {}},
      {"letter release", record(EV_KEY, KEY_A, 0), holding({KEY_FN}), std::nullopt,
       holding({KEY_FN})},
      {"F5 (evdev 63) is not the Fn key",
       record(EV_KEY, KEY_F5, 1),
       {},
       keyDown(other(KEY_F5), 0),
       {}},
      {"key beyond the buttons", record(EV_KEY, KEY_OK, 1), {}, keyDown(other(KEY_OK), 0), {}},
      {"mouse button", record(EV_KEY, BTN_LEFT, 1), {}, std::nullopt, {}},
      {"gamepad trigger", record(EV_KEY, BTN_TRIGGER_HAPPY1, 1), {}, std::nullopt, {}},
      {"reserved code", record(EV_KEY, KEY_RESERVED, 1), {}, std::nullopt, {}},
      {"scan code", record(EV_MSC, MSC_SCAN, 0x70004), {}, std::nullopt, {}},
      {"LED", record(EV_LED, LED_CAPSL, 1), {}, std::nullopt, {}},
      {"frame end", record(EV_SYN, SYN_REPORT, 0), holding({KEY_FN}), std::nullopt,
       holding({KEY_FN})},
      {"events lost", record(EV_SYN, SYN_DROPPED, 0), holding({KEY_FN}),
       TapEvent{TapEventType::tapDisabledByTimeout, 0, 0}, holding({KEY_FN}, true)},
      {"events lost again while skipping", record(EV_SYN, SYN_DROPPED, 0), holding({}, true),
       TapEvent{TapEventType::tapDisabledByTimeout, 0, 0}, holding({}, true)},
      {"Fn press inside the lost frame", record(EV_KEY, KEY_FN, 1), holding({}, true), std::nullopt,
       holding({}, true)},
      {"letter inside the lost frame", record(EV_KEY, KEY_A, 1), holding({KEY_FN}, true),
       std::nullopt, holding({KEY_FN}, true)},
      {"end of the lost frame", record(EV_SYN, SYN_REPORT, 0), holding({KEY_FN}, true),
       std::nullopt, holding({KEY_FN})},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.name);
    Translation out = EvdevTranslate::translate(row.in, row.before);
    EXPECT_EQ(out.event, row.event);
    // Checked for silent records as well: the SYN_REPORT that ends a lost frame yields no event,
    // yet must clear dropping.
    EXPECT_EQ(out.state, row.after);
  }
}

// Left and right variants must give the same flag, while letters, function keys and mouse buttons
// add none.
TEST(EvdevTranslate, ReadsModifierFlagsFromKeyState) {
  using namespace ModifierFlag;
  struct Case {
    KeyBits held;
    std::uint64_t flags;
  };
  const Case cases[] = {
      {bits({}), 0},
      {bits({KEY_A, KEY_F5, BTN_LEFT}), 0},
      {bits({KEY_FN}), fn},
      {bits({KEY_LEFTSHIFT, KEY_RIGHTSHIFT}), shift},
      {bits({KEY_LEFTCTRL, KEY_RIGHTALT, KEY_LEFTMETA, KEY_CAPSLOCK, KEY_FN, KEY_A}),
       control | alternate | command | capsLock | fn},
      {bits({KEY_RIGHTCTRL, KEY_LEFTALT, KEY_RIGHTMETA}), control | alternate | command},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EvdevTranslate::flagsOf(c.held), c.flags);
    EXPECT_FALSE(EvdevTranslate::stateOf(c.held).dropping);
  }
}

// Some ordinary keys are not enough: KEY_A beside volume keys is refused, whereas KEY_FN alone is
// accepted.
TEST(EvdevTranslate, RecognisesKeyboards) {
  EXPECT_TRUE(EvdevTranslate::isKeyboard(bits({KEY_A, KEY_Z, KEY_SPACE, KEY_LEFTSHIFT})));
  EXPECT_TRUE(EvdevTranslate::isKeyboard(bits({KEY_FN})));
  EXPECT_FALSE(EvdevTranslate::isKeyboard(bits({KEY_POWER})));
  EXPECT_FALSE(EvdevTranslate::isKeyboard(bits({BTN_LEFT, BTN_RIGHT})));
  EXPECT_FALSE(EvdevTranslate::isKeyboard(bits({KEY_VOLUMEUP, KEY_VOLUMEDOWN, KEY_A})));
  EXPECT_FALSE(EvdevTranslate::isKeyboard(bits({})));
}

}  // namespace
