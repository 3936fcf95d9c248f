#include "platform/memory/heaptrim.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Blocks of every small size, taken and freed at once, as a library's
// shutdown leaves them: the allocator's per-thread cache keeps them (glibc
// up to 2.41 seven of a size, from 2.42 sixteen), and counts them as in use,
// so that a trim leaves their pages alone.
struct TCachedBlocks {
    std::size_t bytes = 0;

    TCachedBlocks()
    {
        std::vector<void*> blocks;
        for (std::size_t size = 24; size <= 1032; size += 16)
            for (int i = 0; i < 16; ++i) {
                blocks.push_back(std::malloc(size));
                bytes += size;
            }
        for (void* block : blocks) std::free(block);
    }
};

std::size_t InUse()
{
    return mallinfo2().uordblks;
}

struct TJobRecord {
    int runs = 0;
    bool otherThread = false;
    pthread_t caller = pthread_self();
};

void Job(void* data)
{
    auto* record = static_cast<TJobRecord*>(data);
    ++record->runs;
    record->otherThread = !pthread_equal(pthread_self(), record->caller);
}

void Nothing(void*) {}

} // namespace

// The job runs once, away from the caller's cache, and the blocks that cache
// held are free again for the trim, where a plain trim leaves them in use.
// Counted in bytes, not pages: where the blocks lie depends on what ran
// before in the process.
TEST(HeapTrim, CachedBlocksNoLongerCountAsInUse)
{
    // What the cache held before is let go first.
    RunAndTrimHeap(Nothing, nullptr);
    const std::size_t before = InUse();
    const TCachedBlocks cached;
    malloc_trim(0);
    const std::size_t held = InUse() - before;
    if (held < cached.bytes / 4)
        GTEST_SKIP() << "this malloc caches no small blocks per thread (" << held << " of " << cached.bytes
                     << " bytes held)";

    TJobRecord record;
    RunAndTrimHeap(Job, &record);
    EXPECT_EQ(record.runs, 1);
    EXPECT_TRUE(record.otherThread);
    EXPECT_LT(InUse(), before + cached.bytes / 8) << "held " << held << " of " << cached.bytes;
}
