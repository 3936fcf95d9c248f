#include "platform/files/filepages.h"

#include "platform/files/debuglog.h"

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <sys/mman.h>

namespace {

struct TRange {
    std::uintptr_t low;
    std::uintptr_t high;
};

// A mapping's header line in smaps: "low-high perms offset dev inode path".
// It qualifies when it can't be written, is private and maps a file by path.
bool ReadHeader(const char* line, TRange& range, bool& qualifies)
{
    std::uintmax_t low = 0, high = 0, offset = 0, inode = 0;
    char perms[5] = {};
    int pathAt = 0;
    if (std::sscanf(line, "%" SCNxMAX "-%" SCNxMAX " %4s %" SCNxMAX " %*s %" SCNuMAX " %n", &low, &high, perms, &offset,
                    &inode, &pathAt) < 5)
        return false;
    range = {static_cast<std::uintptr_t>(low), static_cast<std::uintptr_t>(high)};
    qualifies = perms[1] != 'w' && perms[3] == 'p' && inode != 0 && pathAt > 0 && line[pathAt] == '/';
    return true;
}

// A field line: "Name:   value kB".
bool ReadField(const char* line, const char* name, std::uintmax_t& value)
{
    const std::size_t length = std::strlen(name);
    return std::strncmp(line, name, length) == 0 && std::sscanf(line + length, " %" SCNuMAX, &value) == 1;
}

// The mappings that qualify and hold no page of their own, from the
// process's own map. All of it is read before any page goes: madvise on a
// page of this function's own code while the map is open would only fault it
// back, but the ranges are settled first either way.
bool Candidates(std::vector<TRange>& ranges)
{
    std::FILE* smaps = std::fopen("/proc/self/smaps", "re");
    if (!smaps) return false;
    char line[512];
    TRange range{};
    bool qualifies = false;
    bool clean = false;
    auto close = [&] {
        if (qualifies && clean) ranges.push_back(range);
        qualifies = false;
    };
    while (std::fgets(line, sizeof line, smaps)) {
        // A line longer than the buffer is a long path: its rest never parses.
        std::uintmax_t kB = 0;
        TRange next{};
        bool nextQualifies = false;
        if (ReadField(line, "Anonymous:", kB) || ReadField(line, "Locked:", kB)) {
            if (kB != 0) clean = false;
        } else if (ReadHeader(line, next, nextQualifies)) {
            close();
            range = next;
            qualifies = nextQualifies;
            clean = true;
        }
    }
    close();
    const bool read = !std::ferror(smaps);
    std::fclose(smaps);
    return read;
}

} // namespace

std::size_t GiveBackFilePages()
{
    std::vector<TRange> ranges;
    try {
        ranges.reserve(256);
        if (!Candidates(ranges)) {
            DebugLog("file pages kept: the process's map could not be read");
            return 0;
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    std::size_t given = 0;
    for (const TRange& range : ranges) {
        if (madvise(reinterpret_cast<void*>(range.low), range.high - range.low, MADV_DONTNEED) == 0)
            given += range.high - range.low;
        else
            DebugLog("file pages kept at %#" PRIxPTR ": madvise: %s", range.low, std::strerror(errno));
    }
    return given;
}
