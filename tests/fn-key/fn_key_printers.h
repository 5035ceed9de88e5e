/*
 * Lets GoogleTest print these values when an assertion fails; it finds each PrintTo by its
 * argument's type.
 */
#pragma once
// Readable failure messages for the Fn key helper's values.

#include <ostream>

#include "linux/evdev_translate.h"
#include "tap_event.h"

// std::hex sticks to the stream, hence the std::dec afterwards.
inline void PrintTo(const TapEvent& event, std::ostream* out) {
  *out << "{type " << event.type << ", key " << event.keyCode << ", flags 0x" << std::hex
       << event.flags << std::dec << "}";
}

inline void PrintTo(const DeviceState& state, std::ostream* out) {
  *out << "{held 0x" << std::hex << state.heldModifiers << std::dec
       << (state.dropping ? ", dropping}" : "}");
}
