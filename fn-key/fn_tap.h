#pragma once
// The Fn state machine of listening mode: turns key-down and modifier-change
// events into "FN_DOWN", "FN_UP" and "FN_CHORD" lines.
//
// States: Up (fnIsDown false), Down (fnIsDown true, chordSaid false) and
// Chorded (both true). Runs on the thread that delivers the source's events.

#include <functional>
#include <string_view>

#include "keyboard_source.h"
#include "tap_event.h"

class FnTap final : public TapEventSink {
 public:
  using Say = std::function<void(std::string_view line)>;

  // `source` is switched on again and asked for the session's flags when it
  // reports itself switched off; `say` writes one line. Both must outlive
  // this object.
  FnTap(KeyboardSource& source, Say say);

  // Exactly one transition per event; the state is updated before the line
  // is handed to `say`, so a `say` that ends the process leaves nothing
  // half done.
  void onEvent(const TapEvent& event) override;

  [[nodiscard]] bool fnIsDown() const { return fnIsDown_; }
  [[nodiscard]] bool chordSaid() const { return chordSaid_; }

 private:
  KeyboardSource& source_;
  Say say_;
  bool fnIsDown_ = false;
  bool chordSaid_ = false;
};
