#include "fn_tap.h"

#include <utility>

FnTap::FnTap(KeyboardSource& source, Say say) : source_(source), say_(std::move(say)) {}

void FnTap::onEvent(const TapEvent& event) {
  if (event.type == TapEventType::tapDisabledByTimeout ||
      event.type == TapEventType::tapDisabledByUserInput) {
    source_.reenable();
    // A release missed while the source was off is made up from the
    // session's state; one it does not show yet arrives as its own event.
    if (fnIsDown_ && (source_.sessionFlags() & ModifierFlag::fn) == 0) {
      fnIsDown_ = false;
      say_("FN_UP");
    }
    return;
  }
  if (event.type == TapEventType::flagsChanged && event.keyCode == fnKeyCode) {
    bool down = (event.flags & ModifierFlag::fn) != 0;
    if (down == fnIsDown_) {
      return;
    }
    fnIsDown_ = down;
    chordSaid_ = false;
    say_(down ? "FN_DOWN" : "FN_UP");
    return;
  }
  if (event.type == TapEventType::keyDown || event.type == TapEventType::flagsChanged) {
    if (fnIsDown_ && !chordSaid_) {
      chordSaid_ = true;
      say_("FN_CHORD");
    }
  }
}
