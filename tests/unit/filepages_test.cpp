#include "platform/memory/filepages.h"

#include "fakes/testfiles.h"
#include "unit/alloccount.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// A library the tests load for themselves, whose pages nothing else touches.
constexpr const char* Library = "libz.so.1";

struct TSegment {
    std::uintptr_t low = 0;
    std::uintptr_t high = 0;
};

// The library's read-only segments, code (executable) or constant data.
class FilePages : public ::testing::Test {
protected:
    void SetUp() override
    {
        FPage = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        FHandle = dlopen(Library, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(FHandle, nullptr) << dlerror();
        link_map* map = nullptr;
        ASSERT_EQ(dlinfo(FHandle, RTLD_DI_LINKMAP, &map), 0);
        FBias = map->l_addr;
        dl_iterate_phdr(
            [](dl_phdr_info* info, std::size_t, void* data) {
                auto* self = static_cast<FilePages*>(data);
                if (info->dlpi_addr != self->FBias) return 0;
                for (int i = 0; i < info->dlpi_phnum; ++i) {
                    const auto& segment = info->dlpi_phdr[i];
                    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W)) continue;
                    const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
                    TSegment s{(start + self->FPage - 1) & ~(self->FPage - 1),
                               (start + segment.p_memsz) & ~(self->FPage - 1)};
                    if (s.high <= s.low) continue;
                    self->FReadOnly.push_back(s);
                    (segment.p_flags & PF_X ? self->FCode : self->FConstants) = s;
                }
                return 1;
            },
            this);
        ASSERT_GT(FCode.high, FCode.low);
        ASSERT_GT(FConstants.high, FConstants.low);
    }
    void TearDown() override
    {
        if (FHandle) dlclose(FHandle);
    }

    void Touch(const TSegment& s) const
    {
        unsigned sum = 0;
        for (std::uintptr_t a = s.low; a < s.high; a += FPage) sum += *reinterpret_cast<volatile unsigned char*>(a);
        (void)sum;
    }

    // From the process's own page table (pagemap): how many of the
    // segment's pages it holds, and whether the page at address is a private
    // copy of its own (not the file's page).
    std::uint64_t Entry(std::uintptr_t address) const
    {
        std::uint64_t entry = 0;
        if (std::FILE* pagemap = std::fopen("/proc/self/pagemap", "re")) {
            if (std::fseek(pagemap, static_cast<long>(address / FPage * sizeof entry), SEEK_SET) != 0 ||
                std::fread(&entry, sizeof entry, 1, pagemap) != 1)
                entry = 0;
            std::fclose(pagemap);
        }
        return entry;
    }
    std::size_t Present(const TSegment& s) const
    {
        std::size_t present = 0;
        for (std::uintptr_t a = s.low; a < s.high; a += FPage) present += Entry(a) >> 63;
        return present;
    }
    bool PrivateCopy(std::uintptr_t address) const
    {
        const std::uint64_t entry = Entry(address);
        return (entry >> 63) && !((entry >> 61) & 1);
    }

    std::uintptr_t FPage = 0;
    void* FHandle = nullptr;
    ElfW(Addr) FBias = 0;
    TSegment FCode;
    TSegment FConstants; // the last read-only segment that is not code
    std::vector<TSegment> FReadOnly;
};

} // namespace

// A library's code and constants go, its headers with them (which the
// loader's list points into), and come back as they were when touched.
TEST_F(FilePages, ReadOnlyPagesOfALibraryGoAndComeBack)
{
    std::vector<unsigned char> before(reinterpret_cast<unsigned char*>(FConstants.low),
                                      reinterpret_cast<unsigned char*>(FConstants.high));
    std::size_t size = 0;
    for (const TSegment& s : FReadOnly) {
        Touch(s);
        size += s.high - s.low;
    }
    ASSERT_GT(Present(FCode), 0u);
    {
        // It runs just after the heap is trimmed, and takes no block of it.
        TAllocCount allocations;
        EXPECT_GE(GiveBackFilePages(), size);
        EXPECT_EQ(allocations.Taken(), 0u);
    }
    for (const TSegment& s : FReadOnly) EXPECT_EQ(Present(s), 0u) << std::hex << s.low;
    EXPECT_EQ(std::vector<unsigned char>(reinterpret_cast<unsigned char*>(FConstants.low),
                                         reinterpret_cast<unsigned char*>(FConstants.high)),
              before);
    auto* version = reinterpret_cast<const char* (*)()>(dlsym(FHandle, "zlibVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version()[0], '1');
}

// A page the process changed (as the loader does relocating, or a debugger
// setting a breakpoint) holds the only copy of the change: it stays.
TEST_F(FilePages, AMappingWithAChangedPageStays)
{
    auto* changed = reinterpret_cast<unsigned char*>(FConstants.low);
    ASSERT_EQ(mprotect(changed, FPage, PROT_READ | PROT_WRITE), 0);
    const unsigned char mark = static_cast<unsigned char>(*changed ^ 0x5a);
    *changed = mark;
    ASSERT_EQ(mprotect(changed, FPage, PROT_READ), 0);
    ASSERT_TRUE(PrivateCopy(FConstants.low));

    GiveBackFilePages();
    EXPECT_TRUE(PrivateCopy(FConstants.low));
    EXPECT_EQ(*changed, mark);
}

namespace {

// The process's smaps now, without the lines that start with field.
std::string SmapsWithout(const char* field)
{
    std::ifstream smaps("/proc/self/smaps");
    std::string kept;
    for (std::string line; std::getline(smaps, line);)
        if (line.rfind(field, 0) != 0) kept += line + "\n";
    return kept;
}

} // namespace

// What the pages' release reads of smaps: every mapping tells its own pages
// (Anonymous:) and its locked ones (Locked:). A smaps that stops telling
// either leaves every mapping alone.
TEST_F(FilePages, SmapsTellsEachMappingsOwnAndLockedPages)
{
    std::ifstream smaps("/proc/self/smaps");
    int mappings = 0, anonymous = 0, locked = 0;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long low = 0, high = 0;
        char after = 0;
        mappings += std::sscanf(line.c_str(), "%lx-%lx%c", &low, &high, &after) == 3 && after == ' ';
        anonymous += line.rfind("Anonymous:", 0) == 0;
        locked += line.rfind("Locked:", 0) == 0;
    }
    ASSERT_GT(mappings, 0);
    EXPECT_EQ(anonymous, mappings);
    EXPECT_EQ(locked, mappings);

    for (const char* field : {"Anonymous:", "Locked:"}) {
        Touch(FCode);
        ASSERT_GT(Present(FCode), 0u);
        const TTempDir folder("plim-smaps");
        const std::string path = (folder.Path() / "smaps").string();
        std::ofstream(path) << SmapsWithout(field);
        EXPECT_EQ(GiveBackFilePages(path.c_str()), 0u) << field;
        EXPECT_GT(Present(FCode), 0u) << field;
    }
}
