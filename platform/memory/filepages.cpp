#include "platform/memory/filepages.h"

#include "platform/base/debuglog.h"
#include "platform/memory/filelines.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

struct TRange {
    std::uintptr_t low;
    std::uintptr_t high;
};

// A mapping's header line in smaps: "low-high perms offset dev inode path".
// It qualifies when it can't be written, is private and maps a file by path.
bool ReadHeader(const char* line, TRange& range, bool& qualifies)
{
    std::uintmax_t low = 0, high = 0, inode = 0;
    char perms[5] = {};
    int pathAt = 0;
    if (std::sscanf(line, "%" SCNxMAX "-%" SCNxMAX " %4s %*s %*s %" SCNuMAX " %n", &low, &high, perms, &inode,
                    &pathAt) < 4)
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

// Far more than a program and its libraries map.
constexpr std::size_t MostMappings = 512;

struct TCleanMappings {
    TRange ranges[MostMappings];
    std::size_t count = 0;
    bool full = false;
    std::size_t unknown = 0; // mappings whose own pages smaps did not tell

    const TRange* begin() const { return ranges; }
    const TRange* end() const { return ranges + count; }
};

// The mappings that qualify and hold no page of their own (nor any locked),
// from the process's map, in address order. A mapping counts as clean only
// where smaps says so in both fields. The heap is left alone, as this may
// run just after it was trimmed.
bool CleanMappings(const char* path, TCleanMappings& clean)
{
    TFileLines smaps(path);
    if (!smaps.Opened()) return false;
    TRange range{};
    bool qualifies = false;
    bool unchanged = false;
    bool anonymousTold = false;
    bool lockedTold = false;
    auto close = [&] {
        if (qualifies && !(anonymousTold && lockedTold)) ++clean.unknown;
        if (qualifies && unchanged && anonymousTold && lockedTold) {
            if (clean.count < MostMappings) clean.ranges[clean.count++] = range;
            else clean.full = true;
        }
        qualifies = false;
    };
    while (const char* line = smaps.Next()) {
        std::uintmax_t kB = 0;
        TRange next{};
        bool nextQualifies = false;
        if (ReadField(line, "Anonymous:", kB)) {
            anonymousTold = true;
            if (kB != 0) unchanged = false;
        } else if (ReadField(line, "Locked:", kB)) {
            lockedTold = true;
            if (kB != 0) unchanged = false;
        } else if (ReadHeader(line, next, nextQualifies)) {
            close();
            range = next;
            qualifies = nextQualifies;
            unchanged = true;
            anonymousTold = lockedTold = false;
        }
    }
    close();
    return !smaps.Failed();
}

// Code the loader relocates in place is written while it loads: such a
// library's pages are never let go, however they looked a moment before.
bool RelocatesItsCode(const dl_phdr_info& object)
{
    for (int i = 0; i < object.dlpi_phnum; ++i) {
        if (object.dlpi_phdr[i].p_type != PT_DYNAMIC) continue;
        const auto* entry = reinterpret_cast<const ElfW(Dyn)*>(object.dlpi_addr + object.dlpi_phdr[i].p_vaddr);
        for (; entry->d_tag != DT_NULL; ++entry)
            if (entry->d_tag == DT_TEXTREL || (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_TEXTREL)))
                return true;
    }
    return false;
}

struct TScan {
    const TCleanMappings* clean;
    std::uintptr_t page;
    std::size_t given;
};

void GiveBack(TScan& scan, std::uintptr_t low, std::uintptr_t high)
{
    const TCleanMappings& clean = *scan.clean;
    auto mapping = std::upper_bound(clean.begin(), clean.end(), low,
                                    [](std::uintptr_t address, const TRange& r) { return address < r.high; });
    for (; mapping != clean.end() && mapping->low < high; ++mapping) {
        const std::uintptr_t from = std::max(low, mapping->low);
        const std::uintptr_t to = std::min(high, mapping->high);
        if (from >= to) continue;
        if (madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED) == 0)
            scan.given += to - from;
        else
            DebugLog("file pages kept at %#" PRIxPTR ": madvise: %s", from, std::strerror(errno));
    }
}

// A program or library has a handful of loadable segments.
constexpr int MostSegments = 16;

// Called by the loader for each program and library, with its list held.
// The segments are all read before any page goes: the program headers lie in
// the first of them, and reading one after it went would map it back.
int EachObject(dl_phdr_info* object, std::size_t, void* data)
{
    auto& scan = *static_cast<TScan*>(data);
    if (RelocatesItsCode(*object)) return 0;
    TRange segments[MostSegments];
    int count = 0;
    for (int i = 0; i < object->dlpi_phnum && count < MostSegments; ++i) {
        const ElfW(Phdr)& segment = object->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) || segment.p_memsz == 0) continue;
        const std::uintptr_t start = object->dlpi_addr + segment.p_vaddr;
        segments[count++] = {start & ~(scan.page - 1), (start + segment.p_memsz + scan.page - 1) & ~(scan.page - 1)};
    }
    for (int i = 0; i < count; ++i) GiveBack(scan, segments[i].low, segments[i].high);
    return 0;
}

} // namespace

std::size_t GiveBackFilePages(const char* smaps)
{
    TCleanMappings clean;
    if (!CleanMappings(smaps, clean)) {
        DebugLog("file pages kept: the process's map could not be read");
        return 0;
    }
    if (clean.unknown != 0)
        DebugLog("file pages kept in %zu mappings: smaps tells no Anonymous: or Locked: for them", clean.unknown);
    if (clean.full) DebugLog("file pages: only the first %zu clean mappings given back", MostMappings);
    TScan scan{&clean, static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)), 0};
    if (scan.page == 0) return 0;
    dl_iterate_phdr(EachObject, &scan);
    DebugLog("file pages given back: %zu kB, from %zu clean mappings", scan.given / 1024, clean.count);
    return scan.given;
}
