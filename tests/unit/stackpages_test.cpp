#include "platform/memory/stackpages.h"

#include "unit/alloccount.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::size_t Depth = 256 * 1024;

// Dirties Depth bytes of stack below the caller, writing a pattern it checks
// on the way back, and notes the deepest address it reached. Its frames lie
// on the stack itself also in a sanitizer's build, which would keep them on
// a stack of its own.
__attribute__((noinline, no_sanitize("address"))) unsigned RunDeep(std::size_t left, std::uintptr_t& deepest)
{
    volatile unsigned char frame[4096];
    for (std::size_t i = 0; i < sizeof frame; ++i) frame[i] = static_cast<unsigned char>(i + left);
    deepest = reinterpret_cast<std::uintptr_t>(&frame[0]);
    unsigned sum = left > sizeof frame ? RunDeep(left - sizeof frame, deepest) : 0;
    for (std::size_t i = 0; i < sizeof frame; ++i)
        if (frame[i] != static_cast<unsigned char>(i + left)) return ~0u;
    return sum + 1;
}

bool Resident(std::uintptr_t address)
{
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    unsigned char in = 0;
    if (mincore(reinterpret_cast<void*>(address & ~(page - 1)), page, &in) != 0) return false;
    return in & 1;
}

} // namespace

// The pages a deep call left behind go, the frames in use stay, and the next
// deep call runs as the first did.
TEST(StackPages, TheDeepPagesGoAndTheStackStillWorks)
{
    std::uintptr_t deepest = 0;
    const unsigned frames = RunDeep(Depth, deepest);
    ASSERT_NE(frames, ~0u);
    ASSERT_TRUE(Resident(deepest));

    volatile int mine = 42;
    {
        // It runs just after the heap is trimmed, and takes no block of it.
        TAllocCount allocations;
        EXPECT_GE(GiveBackStackPages(), Depth - 64 * 1024);
        EXPECT_EQ(allocations.Taken(), 0u);
    }
    EXPECT_FALSE(Resident(deepest));
    EXPECT_EQ(mine, 42);
    EXPECT_TRUE(Resident(reinterpret_cast<std::uintptr_t>(&mine)));

    std::uintptr_t again = 0;
    EXPECT_EQ(RunDeep(Depth, again), frames);
}
