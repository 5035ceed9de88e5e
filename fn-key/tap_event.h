#pragma once
// One keyboard event as the listen-only source delivers it, with the type
// values, key code and flag bits that the Fn state machine relies on. Every
// platform adapter translates its own events into these values unchanged.

#include <cstdint>

// The Fn key's virtual key code.
inline constexpr std::int64_t fnKeyCode = 63;

namespace TapEventType {
inline constexpr std::uint32_t keyDown = 10;
inline constexpr std::uint32_t flagsChanged = 12;
// The source was switched off by the system: after a timeout (events were
// lost) or by user input (a device went away).
inline constexpr std::uint32_t tapDisabledByTimeout = 0xFFFFFFFE;
inline constexpr std::uint32_t tapDisabledByUserInput = 0xFFFFFFFF;
}  // namespace TapEventType

// Bits of the 64-bit modifier flags.
namespace ModifierFlag {
inline constexpr std::uint64_t capsLock = 0x10000;
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t alternate = 0x80000;
inline constexpr std::uint64_t command = 0x100000;
inline constexpr std::uint64_t fn = 0x800000;
}  // namespace ModifierFlag

struct TapEvent {
  std::uint32_t type = 0;
  std::int64_t keyCode = 0;
  std::uint64_t flags = 0;

  friend bool operator==(const TapEvent&, const TapEvent&) = default;

  // Whether the event reports the source switched off.
  [[nodiscard]] bool switchesOff() const { return type >= TapEventType::tapDisabledByTimeout; }
};

// Receives the source's events, one call per event, on the thread that runs
// the source's loop: the loop takes a batch from the source and hands it on.
class TapEventSink {
 public:
  virtual ~TapEventSink() = default;
  virtual void onEvent(const TapEvent& event) = 0;
};
