// Composition root of quenlor-fn-key: builds the evdev keyboard source and
// the monotonic clock and hands them to the helper.
#include <string>
#include <vector>

#include "deadline_clock.h"
#include "fn_key_main.h"
#include "linux/evdev_nodes.h"
#include "linux/evdev_source.h"

int main(int argc, char** argv) {
  // These live until the process ends through _exit, so no destructor races
  // a thread that still uses them.
  auto* nodes = new DevInputNodes();
  auto* source = new EvdevSource(*nodes);
  auto* clock = new MonotonicClock();
  runFnKey(std::vector<std::string>(argv, argv + argc), *source, *clock);
}
