#include "runtime/Heap.h"

#include <cstddef>
#include <dlfcn.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
// For mimalloc's types only (it is not linked here).
#if __has_include(<mimalloc.h>)
#include <mimalloc.h>
#endif
#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's own count (its runtime exports it; GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace qav::heap {

namespace {

// mimalloc's functions are looked up in the running process rather than linked: the
// libraries do not depend on the allocator the program is linked with, and a foreign host
// of one of them keeps its own.
struct Mimalloc {
    bool servesMalloc = false;
#if __has_include(<mimalloc.h>)
    decltype(&mi_collect) collect = nullptr;
    decltype(&mi_heap_get_default) defaultHeap = nullptr;
    decltype(&mi_heap_visit_blocks) visitBlocks = nullptr;
#endif

    Mimalloc()
    {
        void* miMalloc = dlsym(RTLD_DEFAULT, "mi_malloc");
        // Linked as the process's allocator, its malloc is mi_malloc itself; merely loaded
        // by some library, the C library's malloc still comes first.
        servesMalloc = miMalloc && dlsym(RTLD_DEFAULT, "malloc") == miMalloc;
#if __has_include(<mimalloc.h>)
        if (!servesMalloc)
            return;
        collect = reinterpret_cast<decltype(collect)>(dlsym(RTLD_DEFAULT, "mi_collect"));
        defaultHeap = reinterpret_cast<decltype(defaultHeap)>(dlsym(RTLD_DEFAULT, "mi_heap_get_default"));
        visitBlocks = reinterpret_cast<decltype(visitBlocks)>(dlsym(RTLD_DEFAULT, "mi_heap_visit_blocks"));
#endif
    }
};

const Mimalloc& mimalloc()
{
    static const Mimalloc m;
    return m;
}

} // namespace

bool onMimalloc()
{
    return mimalloc().servesMalloc;
}

void returnFreedMemory()
{
    const Mimalloc& m = mimalloc();
    if (m.servesMalloc) {
#if __has_include(<mimalloc.h>)
        if (m.collect)
            m.collect(true);
#endif
        return;
    }
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

int64_t bytesInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator serves malloc; the C library's statistics stay empty.
    return int64_t(__sanitizer_get_current_allocated_bytes());
#endif
    const Mimalloc& m = mimalloc();
    if (m.servesMalloc) {
        int64_t bytes = 0;
#if __has_include(<mimalloc.h>)
        if (!m.defaultHeap || !m.visitBlocks)
            return 0;
        // Called once for each area of blocks of one size (block null); the blocks
        // themselves are not visited.
        m.visitBlocks(m.defaultHeap(), false,
                      [](const mi_heap_t*, const mi_heap_area_t* area, void* block, size_t, void* arg) {
                          if (!block && area)
                              *static_cast<int64_t*>(arg) += int64_t(area->used * area->block_size);
                          return true;
                      },
                      &bytes);
#endif
        return bytes;
    }
#if defined(__GLIBC__)
    struct mallinfo2 info = mallinfo2();
    return int64_t(info.uordblks + info.hblkhd);
#else
    return 0;
#endif
}

} // namespace qav::heap
