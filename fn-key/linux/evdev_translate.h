#pragma once
// Pure translation from evdev input records to the listen-only source's tap
// events, and the key-state lookups built on the kernel's key bitmaps. No
// system calls here, so every rule is exercised with records in tests.

#include <linux/input.h>

#include <array>
#include <cstdint>
#include <optional>

#include "tap_event.h"

// One bit per key code, as EVIOCGKEY and EVIOCGBIT(EV_KEY) fill it.
using KeyBits = std::array<std::uint8_t, (KEY_MAX + 1 + 7) / 8>;

// What the translation keeps per device between records.
struct DeviceState {
  // Which of the modifier keys (Fn included) this device holds down, one bit
  // per key, so that releasing left Shift keeps the flag while right Shift
  // is still held.
  std::uint32_t heldModifiers = 0;
  // Events were lost: the records up to the next SYN_REPORT belong to an
  // incomplete frame and are skipped.
  bool dropping = false;

  friend bool operator==(const DeviceState&, const DeviceState&) = default;
};

struct Translation {
  std::optional<TapEvent> event;
  DeviceState state;
};

namespace EvdevTranslate {
// Key codes of keys other than Fn: the evdev code moved above the 16-bit
// virtual key code range, so that no key (KEY_F5 is evdev 63) can pass for
// the Fn key.
inline constexpr std::int64_t otherKeyBase = 0x10000;

// The tap event for one record, if any, and the device's state after it:
// KEY_FN press or release gives "flags changed" with the Fn key code; Shift,
// Control, Alt, Meta and Caps Lock presses and releases give "flags changed"
// with their own key code; other keys' presses and repeats give "key down";
// SYN_DROPPED gives "switched off after a timeout". Releases of other keys,
// modifier repeats, mouse buttons and all other records give nothing.
[[nodiscard]] Translation translate(const input_event& record, DeviceState state);

// The device's state after resynchronisation from its EVIOCGKEY bitmap.
[[nodiscard]] DeviceState stateOf(const KeyBits& held);
// The modifier flags of a device state.
[[nodiscard]] std::uint64_t flagsOf(const DeviceState& state);
// The modifier flags of the keys held down in `held` (an EVIOCGKEY bitmap).
[[nodiscard]] std::uint64_t flagsOf(const KeyBits& held);

// Whether a device with these EV_KEY capabilities is a keyboard: it has the
// Fn key, or letter keys.
[[nodiscard]] bool isKeyboard(const KeyBits& capabilities);

[[nodiscard]] bool hasKey(const KeyBits& bits, unsigned code);
}  // namespace EvdevTranslate
