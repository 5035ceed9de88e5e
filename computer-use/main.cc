// Composition root of quenlor-computer-use: builds the Linux adapters and
// hands them to the entry point.
#include "common/memory.h"
#include "launch/entry.h"
#include "platform/linux/linux_platform.h"

int main(int argc, char** argv) {
  Memory::keepFreedMemory();
  // Lives until the process ends through _exit, so no destructor races a
  // thread that still uses an adapter.
  auto* linux = new LinuxPlatform();
  Platform platform = linux->platform();
  runHelper(argc, argv, platform);
}
