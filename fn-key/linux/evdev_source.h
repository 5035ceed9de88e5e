#pragma once
// The listen-only keyboard source on Linux: every keyboard's evdev device,
// opened read-only and never grabbed, read on the calling thread's loop.
//
// Input Monitoring access means that at least one keyboard can be opened for
// reading; Linux has no prompt, so a request is a query. Lost events
// (SYN_DROPPED) report the source as switched off after a timeout and
// resynchronise the device; a device that goes away reports it as switched
// off by user input, and reenable() looks for keyboards again.
//
// Not thread-safe: one thread calls everything.

#include <array>
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "keyboard_source.h"
#include "linux/evdev_nodes.h"
#include "linux/evdev_translate.h"

class EvdevSource final : public KeyboardSource {
 public:
  // `nodes` must outlive the source.
  explicit EvdevSource(EvdevNodes& nodes);
  ~EvdevSource() override;
  EvdevSource(const EvdevSource&) = delete;
  EvdevSource& operator=(const EvdevSource&) = delete;

  bool accessGranted() override;
  bool requestAccess() override;
  bool start() override;
  void reenable() override;
  std::uint64_t sessionFlags() override;
  // Waits for the open devices with poll(); with none left it waits for good.
  std::vector<TapEvent> nextEvents() override;

 private:
  struct Device {
    std::string path;
    int fd = -1;  // -1 once the device has gone away
    DeviceState state;
    // The start of a record cut by a short read; evdev never cuts records,
    // a pipe standing in for a device may.
    std::array<char, sizeof(input_event)> partial{};
    std::size_t partialSize = 0;
    // Records read but not yet translated: a batch stops at an event that
    // switches the source off, and the rest waits for the next call.
    std::deque<input_event> pending;
  };

  void openNewKeyboards();
  void resynchronise(Device& device);
  // Reads what device `index` has and translates it into `events`; true
  // when the batch has to end (the source switched off).
  bool readDevice(std::size_t index, std::vector<TapEvent>& events);
  bool translatePending(Device& device, std::vector<TapEvent>& events);
  bool drop(Device& device, std::vector<TapEvent>& events);

  EvdevNodes& nodes_;
  std::vector<Device> devices_;
};
