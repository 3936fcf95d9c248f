#include "platform/files/filepages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::size_t Pages = 16;

// A file of Pages pages, each filled with its own number.
class FilePages : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/plim-filepages-XXXXXX";
        FFile = mkstemp(name);
        ASSERT_GE(FFile, 0);
        unlink(name);
        FPage = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        std::string page(FPage, '\0');
        for (std::size_t i = 0; i < Pages; ++i) {
            std::memset(page.data(), static_cast<int>('a' + i), FPage);
            ASSERT_EQ(write(FFile, page.data(), FPage), static_cast<ssize_t>(FPage));
        }
    }
    void TearDown() override
    {
        if (FMap && FMap != MAP_FAILED) munmap(FMap, Pages * FPage);
        if (FFile >= 0) close(FFile);
    }

    // Maps the file privately with prot, reads every page, and, with
    // changed, writes one byte of page 3 first (made read-only after).
    unsigned char* Map(int prot, bool changed)
    {
        FMap = mmap(nullptr, Pages * FPage, changed ? PROT_READ | PROT_WRITE : prot, MAP_PRIVATE, FFile, 0);
        if (FMap == MAP_FAILED) return nullptr;
        auto* bytes = static_cast<unsigned char*>(FMap);
        if (changed) {
            bytes[3 * FPage] = 'Z';
            mprotect(FMap, Pages * FPage, prot);
        }
        unsigned sum = 0;
        for (std::size_t i = 0; i < Pages; ++i) sum += bytes[i * FPage + 1];
        EXPECT_NE(sum, 0u);
        return bytes;
    }

    // How many of the mapping's pages the process holds, from its own
    // page table (pagemap's present bit).
    std::size_t Present() const
    {
        std::FILE* pagemap = std::fopen("/proc/self/pagemap", "re");
        if (!pagemap) return ~std::size_t{0};
        std::size_t present = 0;
        const auto first = reinterpret_cast<std::uintptr_t>(FMap) / FPage;
        for (std::size_t i = 0; i < Pages; ++i) {
            std::uint64_t entry = 0;
            if (std::fseek(pagemap, static_cast<long>((first + i) * sizeof entry), SEEK_SET) != 0 ||
                std::fread(&entry, sizeof entry, 1, pagemap) != 1)
                break;
            if (entry >> 63) ++present;
        }
        std::fclose(pagemap);
        return present;
    }

    int FFile = -1;
    std::size_t FPage = 0;
    void* FMap = nullptr;
};

} // namespace

// Read-only pages of a file go, and come back with the file's content when
// touched; so does the code this test runs on.
TEST_F(FilePages, ReadOnlyFilePagesGoAndComeBack)
{
    for (int prot : {PROT_READ, PROT_READ | PROT_EXEC}) {
        SCOPED_TRACE(prot);
        unsigned char* bytes = Map(prot, false);
        ASSERT_NE(bytes, nullptr);
        ASSERT_EQ(Present(), Pages);
        EXPECT_GE(GiveBackFilePages(), Pages * FPage);
        EXPECT_EQ(Present(), 0u);
        for (std::size_t i = 0; i < Pages; ++i) EXPECT_EQ(bytes[i * FPage + FPage - 1], 'a' + i);
        munmap(FMap, Pages * FPage);
        FMap = nullptr;
    }
}

// A mapping the process changed holds the only copy of the change: it stays
// whole, writable or not.
TEST_F(FilePages, ChangedAndWritableMappingsStay)
{
    for (int prot : {PROT_READ, PROT_READ | PROT_WRITE}) {
        SCOPED_TRACE(prot);
        unsigned char* bytes = Map(prot, true);
        ASSERT_NE(bytes, nullptr);
        GiveBackFilePages();
        EXPECT_EQ(Present(), Pages);
        EXPECT_EQ(bytes[3 * FPage], 'Z');
        EXPECT_EQ(bytes[3 * FPage + 1], 'a' + 3);
        munmap(FMap, Pages * FPage);
        FMap = nullptr;
    }
}
