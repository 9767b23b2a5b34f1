#pragma once
// The heap of this process, whichever allocator serves malloc: the C library's, or mimalloc
// where the program is linked with it.
#include <cstdint>

namespace qav::heap {

// True when mimalloc serves malloc and free in this process.
bool onMimalloc();

// Gives the memory freed so far back to the system, as far as the allocator can: many small
// blocks freed leave whole free pages that it would otherwise keep.
void returnFreedMemory();

// Bytes in blocks allocated and not yet freed: with the C library's malloc those of every
// arena and of blocks mapped on their own, with mimalloc those of the calling thread's heap,
// under the address sanitizer those of its allocator.
int64_t bytesInUse();

} // namespace qav::heap
