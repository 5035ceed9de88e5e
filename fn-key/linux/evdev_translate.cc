/*
 * Maps single evdev records to tap events without side effects: translate() takes the device's
 * state by value and returns the next state with the event, if there is one. The modifier table
 * ties the functions together, as a key's position there is its bit in heldModifiers and flagsOf()
 * folds the held bits into flags. stateOf() builds the same state from a key bitmap, so a queried
 * state can replace a tracked one.
 */
#include "linux/evdev_translate.h"

#include <iterator>

namespace EvdevTranslate {
namespace {

struct Modifier {
  unsigned code;
  std::uint64_t flag;
};

// Left Shift is bit 0 and right Shift bit 1: with both held the mask is 3, and releasing the left
// one leaves 2, which still gives the shift flag. The mask has 32 bits, which limits the table's
// length.
constexpr Modifier modifiers[] = {
    {KEY_LEFTSHIFT, ModifierFlag::shift},   {KEY_RIGHTSHIFT, ModifierFlag::shift},
    {KEY_LEFTCTRL, ModifierFlag::control},  {KEY_RIGHTCTRL, ModifierFlag::control},
    {KEY_LEFTALT, ModifierFlag::alternate}, {KEY_RIGHTALT, ModifierFlag::alternate},
    {KEY_LEFTMETA, ModifierFlag::command},  {KEY_RIGHTMETA, ModifierFlag::command},
    {KEY_CAPSLOCK, ModifierFlag::capsLock}, {KEY_FN, ModifierFlag::fn},
};

// The modifier's bit in DeviceState::heldModifiers.
constexpr std::optional<std::uint32_t> modifierBit(unsigned code) {
  for (std::uint32_t i = 0; i < std::size(modifiers); ++i) {
    if (modifiers[i].code == code) {
      return std::uint32_t{1} << i;
    }
  }
  return std::nullopt;
}

// Pointer, joystick and gamepad buttons share the EV_KEY code space but are
// not keys.
constexpr bool isButton(unsigned code) {
  // KEY_OK is itself a key, so the first range stops short of it; the other two include their last
  // code.
  return (code >= BTN_MISC && code < KEY_OK) || (code >= BTN_DPAD_UP && code <= BTN_DPAD_RIGHT) ||
         (code >= BTN_TRIGGER_HAPPY && code <= BTN_TRIGGER_HAPPY40);
}

constexpr int released = 0;
constexpr int pressed = 1;
constexpr int repeated = 2;

}  // namespace

bool hasKey(const KeyBits& bits, unsigned code) {
  // Code 30 is bit 6 of byte 3. The range check has to come first, as it guards the array access.
  return code <= KEY_MAX && (bits[code / 8] >> (code % 8) & 1) != 0;
}

Translation translate(const input_event& record, DeviceState state) {
  if (record.type == EV_SYN) {
    if (record.code == SYN_DROPPED) {
      state.dropping = true;
      return {TapEvent{TapEventType::tapDisabledByTimeout, 0, 0}, state};
    }
    if (record.code == SYN_REPORT) {
      state.dropping = false;
    }
    return {std::nullopt, state};
  }
  // SYN records are dealt with above this test, so a SYN_REPORT can still end the dropping.
  if (state.dropping || record.type != EV_KEY || record.code == KEY_RESERVED ||
      record.code > KEY_MAX || isButton(record.code)) {
    return {std::nullopt, state};
  }

  if (std::optional<std::uint32_t> bit = modifierBit(record.code)) {
    // A held modifier's auto-repeat changes no flag.
    if (record.value == pressed) {
      state.heldModifiers |= *bit;
    } else if (record.value == released) {
      state.heldModifiers &= ~*bit;
    } else {
      return {std::nullopt, state};
    }
    // Left Shift, evdev code 42, becomes 65536 + 42 = 65578.
    std::int64_t keyCode = record.code == KEY_FN ? fnKeyCode : otherKeyBase + record.code;
    return {TapEvent{TapEventType::flagsChanged, keyCode, flagsOf(state)}, state};
  }
  if (record.value == pressed || record.value == repeated) {
    return {TapEvent{TapEventType::keyDown, otherKeyBase + record.code, flagsOf(state)}, state};
  }
  return {std::nullopt, state};
}

DeviceState stateOf(const KeyBits& held) {
  DeviceState state;
  for (std::uint32_t i = 0; i < std::size(modifiers); ++i) {
    if (hasKey(held, modifiers[i].code)) {
      state.heldModifiers |= std::uint32_t{1} << i;
    }
  }
  return state;
}

std::uint64_t flagsOf(const DeviceState& state) {
  std::uint64_t flags = 0;
  for (std::uint32_t i = 0; i < std::size(modifiers); ++i) {
    if ((state.heldModifiers >> i & 1) != 0) {
      flags |= modifiers[i].flag;
    }
  }
  return flags;
}

std::uint64_t flagsOf(const KeyBits& held) { return flagsOf(stateOf(held)); }

bool isKeyboard(const KeyBits& capabilities) {
  return hasKey(capabilities, KEY_FN) ||
         (hasKey(capabilities, KEY_A) && hasKey(capabilities, KEY_Z));
}

}  // namespace EvdevTranslate
