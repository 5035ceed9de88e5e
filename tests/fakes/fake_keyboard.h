#pragma once
// A keyboard source for the Fn key helper's tests: programmed with its
// access answers, the session's flags and the events it delivers; records the
// calls made to it in order.

#include <unistd.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "keyboard_source.h"

class FakeKeyboard final : public KeyboardSource {
 public:
  bool access = false;
  bool startSucceeds = true;
  std::uint64_t session = 0;
  // One batch per nextEvents() call; with none left, nextEvents() blocks
  // for good, as a real source does while no key is touched.
  std::deque<std::vector<TapEvent>> batches;
  std::vector<std::string> calls;

  bool accessGranted() override {
    calls.push_back("accessGranted");
    return access;
  }
  bool requestAccess() override {
    calls.push_back("requestAccess");
    return access;
  }
  bool start() override {
    calls.push_back("start");
    return startSucceeds;
  }
  void reenable() override { calls.push_back("reenable"); }
  std::uint64_t sessionFlags() override {
    calls.push_back("sessionFlags");
    return session;
  }
  std::vector<TapEvent> nextEvents() override {
    if (batches.empty()) {
      for (;;) {
        ::pause();
      }
    }
    std::vector<TapEvent> batch = std::move(batches.front());
    batches.pop_front();
    return batch;
  }
};
