#include "common/memory.h"

#include <malloc.h>

namespace Memory {

void keepFreedMemory() {
  // Large blocks (a screenshot's pixels, a long reply) come from the heap and
  // are reused, rather than mapped and unmapped each time.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

}  // namespace Memory
