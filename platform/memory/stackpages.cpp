#include "platform/memory/stackpages.h"

#include "platform/base/debuglog.h"
#include "platform/memory/filelines.h"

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

// The stack pointer itself. A local's address need not lie on the stack: a
// sanitizer that keeps frames apart puts them on a stack of its own.
__attribute__((always_inline)) inline std::uintptr_t StackPointer()
{
    std::uintptr_t pointer = 0;
#if defined(__x86_64__)
    asm volatile("mov %%rsp, %0" : "=r"(pointer));
#elif defined(__aarch64__)
    asm volatile("mov %0, sp" : "=r"(pointer));
#else
    pointer = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
#endif
    return pointer;
}

// The lowest address of the main thread's stack, when address lies in it:
// the mapping the kernel names [stack] in the process's own map. It grows on
// demand, and the size its limit allows would take in pages never mapped.
// Read without the heap, as this may run just after it was trimmed.
bool StackStart(std::uintptr_t address, std::uintptr_t& start)
{
    TFileLines maps("/proc/self/maps");
    while (const char* line = maps.Next()) {
        std::uintmax_t low = 0, high = 0;
        int pathAt = 0;
        if (std::sscanf(line, "%" SCNxMAX "-%" SCNxMAX " %*s %*s %*s %*s %n", &low, &high, &pathAt) < 2 ||
            address < low || address >= high)
            continue;
        if (pathAt == 0 || std::strcmp(line + pathAt, "[stack]") != 0) return false;
        start = static_cast<std::uintptr_t>(low);
        return true;
    }
    return false;
}

} // namespace

std::size_t GiveBackStackPages()
{
    const std::uintptr_t pointer = StackPointer();
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    std::uintptr_t start = 0;
    if (page == 0 || pointer < Margin || !StackStart(pointer, start)) {
        DebugLog("stack pages kept: the stack pointer lies in no mapping named [stack]");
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
