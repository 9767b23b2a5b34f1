// The heap as the program sees it, on the allocator the test program was linked with.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/Heap.h"

using namespace qav;

namespace {

#if defined(QAV_LINKED_WITH_MIMALLOC)
constexpr bool kLinkedWithMimalloc = true;
#else
constexpr bool kLinkedWithMimalloc = false;
#endif

// Resident bytes of this process that the system cannot take back at will: pages an
// allocator gave back lazily (MADV_FREE) stay resident until the system needs them.
int64_t residentBytes()
{
    std::ifstream rollup("/proc/self/smaps_rollup");
    int64_t rss = 0, lazyFree = 0;
    for (std::string line; std::getline(rollup, line);) {
        std::istringstream fields(line);
        std::string key;
        int64_t kib = 0;
        fields >> key >> kib;
        if (key == "Rss:")
            rss = kib;
        else if (key == "LazyFree:")
            lazyFree = kib;
    }
    return (rss - lazyFree) * 1024;
}

} // namespace

TEST(HeapTest, MallocIsServedByTheAllocatorTheProgramWasLinkedWith)
{
    EXPECT_EQ(heap::onMimalloc(), kLinkedWithMimalloc);
}

TEST(HeapTest, BlocksCountWhileAllocatedAndNoLongerOnceFreed)
{
    struct Case {
        const char* what;
        size_t count, size;
        bool viaNew;
    };
    const Case cases[] = {
        {"many small blocks by malloc", 20000, 48, false},
        {"many small blocks by new", 20000, 48, true},
        {"middle-sized blocks", 200, 20000, false},
        {"one block larger than any size class", 1, 16 << 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int64_t before = heap::bytesInUse();
        std::vector<void*> blocks;
        for (size_t i = 0; i < c.count; ++i) {
            void* p = c.viaNew ? static_cast<void*>(new char[c.size]) : std::malloc(c.size);
            std::memset(p, 1, c.size);
            blocks.push_back(p);
        }
        const int64_t bytes = int64_t(c.count * c.size);
        const int64_t during = heap::bytesInUse() - before;
        EXPECT_GE(during, bytes);
        EXPECT_LT(during, 2 * bytes + (1 << 20));
        for (void* p : blocks) {
            if (c.viaNew)
                delete[] static_cast<char*>(p);
            else
                std::free(p);
        }
        std::vector<void*>().swap(blocks);
        EXPECT_LT(heap::bytesInUse() - before, int64_t(256 << 10));
    }
}

TEST(HeapTest, FreedSmallBlocksGoBackToTheSystem)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer keeps freed blocks in quarantine";
#endif
    // 128 MiB in small blocks, written to so that they are resident, then freed: without
    // being asked, an allocator may keep all of such pages for later. Asked, it keeps at
    // most a bounded cache (mimalloc a few tens of MiB, whatever was freed).
    constexpr size_t kBlocks = 128 * 1024, kSize = 1024;
    heap::returnFreedMemory();
    const int64_t before = residentBytes();
    {
        std::vector<std::unique_ptr<char[]>> blocks(kBlocks);
        for (auto& b : blocks) {
            b.reset(new char[kSize]);
            std::memset(b.get(), 1, kSize);
        }
        ASSERT_GT(residentBytes() - before, int64_t(kBlocks * kSize / 2));
    }
    heap::returnFreedMemory();
    EXPECT_LT(residentBytes() - before, int64_t(kBlocks * kSize / 2));
}
