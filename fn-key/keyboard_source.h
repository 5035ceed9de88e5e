#pragma once
// Port: the listen-only keyboard event source of listening mode and the Input
// Monitoring permission behind it. A port so that the Fn state machine, the
// listening loop and the modes can run against a fake in tests.
//
// Used from the main thread only. A source never changes, delays or swallows
// the events it observes for anybody else.

#include <cstdint>
#include <vector>

#include "tap_event.h"

class KeyboardSource {
 public:
  virtual ~KeyboardSource() = default;

  // Whether the process may observe keyboard events. Never prompts.
  [[nodiscard]] virtual bool accessGranted() = 0;
  // Asks the system for access (where it has a prompt) and answers as
  // accessGranted() does afterwards.
  [[nodiscard]] virtual bool requestAccess() = 0;
  // Creates and switches on the listen-only source; false when none could be
  // created. Called once.
  [[nodiscard]] virtual bool start() = 0;
  // Switches the source on again after it reported itself switched off, and
  // brings its view of the keyboards up to date.
  virtual void reenable() = 0;
  // The modifier flags of the session's keyboard state right now.
  [[nodiscard]] virtual std::uint64_t sessionFlags() = 0;
  // Waits until events arrive and returns them in order. A batch ends with
  // the first event that reports the source switched off, so that the caller
  // can reenable() and read sessionFlags() before anything later is taken in.
  [[nodiscard]] virtual std::vector<TapEvent> nextEvents() = 0;
};
