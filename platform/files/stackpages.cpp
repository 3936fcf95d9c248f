#include "platform/files/stackpages.h"

#include "platform/files/debuglog.h"
#include "platform/files/filelines.h"

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// Kept below the stack pointer: the 128-byte red zone that leaf functions may
// use without moving the pointer, and room for the calls still to come in this
// function (madvise, the log) without faulting a page straight back in. What
// the caller runs afterwards maps back what it needs; more kept here would
// stay below what the clock's second reaches.
constexpr std::uintptr_t Margin = 4 * 1024;

// The lowest address of the mapping that holds address, from the process's
// own map: the main thread's stack grows on demand, and the size its limit
// allows would take in pages that were never mapped. Read without the heap,
// as this may run just after it was trimmed.
bool MappingStart(std::uintptr_t address, std::uintptr_t& start)
{
    TFileLines maps("/proc/self/maps");
    while (const char* line = maps.Next()) {
        std::uintmax_t low = 0, high = 0;
        if (std::sscanf(line, "%" SCNxMAX "-%" SCNxMAX, &low, &high) == 2 && low <= address && address < high) {
            start = static_cast<std::uintptr_t>(low);
            return true;
        }
    }
    return false;
}

} // namespace

std::size_t GiveBackStackPages()
{
    volatile char here = 0;
    const auto pointer = reinterpret_cast<std::uintptr_t>(&here);
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    std::uintptr_t start = 0;
    if (page == 0 || pointer < Margin || !MappingStart(pointer, start)) {
        DebugLog("stack pages kept: the stack's mapping was not found");
        return 0;
    }
    const std::uintptr_t end = (pointer - Margin) & ~(page - 1);
    if (end <= start) return 0;
    if (madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED) != 0) {
        DebugLog("stack pages kept: madvise: %s", std::strerror(errno));
        return 0;
    }
    return end - start;
}
