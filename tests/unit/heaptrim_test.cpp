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

// Small blocks freed last, each alone on its pages amid freed spacers, as
// a library's shutdown leaves them: the allocator's cache keeps them.
struct TScatteredBlocks {
    std::vector<std::uintptr_t> pages;

    TScatteredBlocks()
    {
        std::vector<void*> small, spacers;
        for (std::size_t size = 24; size <= 1032; size += 16)
            for (int i = 0; i < 7; ++i) {
                spacers.push_back(std::malloc(3 * 4096));
                small.push_back(std::malloc(size));
                spacers.push_back(std::malloc(3 * 4096));
            }
        const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        for (void* block : small) pages.push_back(reinterpret_cast<std::uintptr_t>(block) & ~(page - 1));
        for (void* spacer : spacers) std::free(spacer);
        for (void* block : small) std::free(block);
    }

    std::size_t Resident() const
    {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        std::size_t count = 0;
        for (std::uintptr_t address : pages) {
            unsigned char in = 0;
            if (mincore(reinterpret_cast<void*>(address), page, &in) == 0 && (in & 1)) ++count;
        }
        return count;
    }
};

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

} // namespace

// The job runs once, away from the caller's cache, and the pages the cached
// blocks kept go back, where a plain trim leaves them.
TEST(HeapTrim, CachedBlocksNoLongerKeepTheirPages)
{
    TScatteredBlocks plain;
    malloc_trim(0);
    const std::size_t keptByPlainTrim = plain.Resident();
    if (keptByPlainTrim < plain.pages.size() / 2)
        GTEST_SKIP() << "this malloc caches no small blocks per thread (" << keptByPlainTrim << " of "
                     << plain.pages.size() << " pages kept)";

    TScatteredBlocks scattered;
    TJobRecord record;
    RunAndTrimHeap(Job, &record);
    EXPECT_EQ(record.runs, 1);
    EXPECT_TRUE(record.otherThread);
    // Measured: a plain trim keeps nearly all of them, this one about one in
    // eight (pages that also hold a free run's header or live blocks).
    EXPECT_LT(scattered.Resident(), scattered.pages.size() / 4);
}
