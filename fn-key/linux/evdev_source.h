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
  void deliver(TapEventSink& sink) override;

 private:
  struct Device {
    std::string path;
    int fd = -1;  // -1 once the device has gone away
    DeviceState state;
    // The start of a record cut by a short read; evdev never cuts records,
    // a pipe standing in for a device may.
    std::array<char, sizeof(input_event)> partial{};
    std::size_t partialSize = 0;
  };

  void openNewKeyboards();
  void resynchronise(Device& device);
  // Reads what device `index` has and hands its events on. Devices are
  // addressed by index because the sink may add devices meanwhile.
  void readDevice(std::size_t index, TapEventSink& sink);
  void drop(std::size_t index, TapEventSink& sink);

  EvdevNodes& nodes_;
  std::vector<Device> devices_;
};
