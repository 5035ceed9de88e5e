#pragma once
// Heap settings for a process that builds and frees a large reply on every
// request.

namespace Memory {

// Keeps freed memory in the process instead of handing it back to the system
// after each request: faulting the same pages in again costs more than
// building a 1,500-element reply. What is kept is bounded by the largest
// request's peak (at most 64 MiB held back). Call once, from main, before any
// other thread exists.
void keepFreedMemory();

}  // namespace Memory
