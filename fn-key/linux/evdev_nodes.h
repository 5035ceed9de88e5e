#pragma once
// Where the evdev source finds its keyboards: the device nodes under
// /dev/input, or, in tests and the benchmark, pipes that carry records.

#include <optional>
#include <string>
#include <vector>

#include "linux/evdev_translate.h"

class EvdevNodes {
 public:
  virtual ~EvdevNodes() = default;
  // The paths of the candidate devices present now.
  [[nodiscard]] virtual std::vector<std::string> list() = 0;
  // A non-blocking read-only descriptor for the keyboard at `path`, or -1
  // when it cannot be opened or is no keyboard. Never grabs the device.
  [[nodiscard]] virtual int openKeyboard(const std::string& path) = 0;
  // The keys `fd` holds down now; nothing when the device cannot tell.
  [[nodiscard]] virtual std::optional<KeyBits> heldKeys(int fd) = 0;
};

// The event devices /dev/input/event* of the running system.
class DevInputNodes final : public EvdevNodes {
 public:
  explicit DevInputNodes(std::string directory = "/dev/input");

  std::vector<std::string> list() override;
  int openKeyboard(const std::string& path) override;
  std::optional<KeyBits> heldKeys(int fd) override;

 private:
  std::string directory_;
};
