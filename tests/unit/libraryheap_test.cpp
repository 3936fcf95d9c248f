#include "platform/files/libraryheap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <dlfcn.h>

namespace {

bool Aligned(const void* block)
{
    return reinterpret_cast<std::uintptr_t>(block) % 16 == 0;
}

void Fill(void* block, std::size_t size, std::size_t seed)
{
    auto* bytes = static_cast<unsigned char*>(block);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(seed + i * 7);
}

bool Holds(const void* block, std::size_t size, std::size_t seed)
{
    const auto* bytes = static_cast<const unsigned char*>(block);
    for (std::size_t i = 0; i < size; ++i)
        if (bytes[i] != static_cast<unsigned char>(seed + i * 7)) return false;
    return true;
}

// The size and permissions of each mapping of a library, in address order.
std::vector<std::string> Permissions(const char* library)
{
    std::vector<std::string> found;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find(library) == std::string::npos) continue;
        std::istringstream fields(line);
        std::uintptr_t low = 0, high = 0;
        char dash = 0;
        std::string permissions;
        fields >> std::hex >> low >> dash >> high >> permissions;
        found.push_back(std::to_string(high - low) + " " + permissions);
    }
    return found;
}

class LibraryHeap : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(GiveBackLibraryHeap()); }
    void TearDown() override { EXPECT_TRUE(GiveBackLibraryHeap()); }
};

} // namespace

// Sizes on both sides of the class steps and of the large blocks' pages:
// each block is aligned, whole, and keeps its bytes as others come and go,
// grows and shrinks in place or moves with them.
TEST_F(LibraryHeap, BlocksOfEverySizeHoldTheirBytesThroughReallocAndFree)
{
    const std::size_t sizes[] = {0, 1, 15, 16, 17, 128, 129, 160, 161, 1000, 16383, 16384, 70000, 3 << 20};
    std::vector<void*> blocks;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        void* block = LibraryHeapMalloc(sizes[i]);
        ASSERT_NE(block, nullptr) << sizes[i];
        EXPECT_TRUE(Aligned(block)) << sizes[i];
        Fill(block, sizes[i], i);
        blocks.push_back(block);
    }
    EXPECT_EQ(LibraryHeapBlocks(), std::size(sizes));
    for (std::size_t i = 0; i < blocks.size(); ++i) EXPECT_TRUE(Holds(blocks[i], sizes[i], i)) << sizes[i];

    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const std::size_t larger = sizes[i] * 3 + 40;
        blocks[i] = LibraryHeapRealloc(blocks[i], larger);
        ASSERT_NE(blocks[i], nullptr);
        EXPECT_TRUE(Aligned(blocks[i]));
        EXPECT_TRUE(Holds(blocks[i], sizes[i], i)) << sizes[i] << " grown";
        Fill(blocks[i], larger, i + 100);
        void* smaller = LibraryHeapRealloc(blocks[i], sizes[i] / 2 + 1);
        EXPECT_EQ(smaller, blocks[i]) << sizes[i] << " shrunk in place";
        EXPECT_TRUE(Holds(smaller, sizes[i] / 2 + 1, i + 100));
    }
    EXPECT_EQ(LibraryHeapBlocks(), std::size(sizes));
    EXPECT_FALSE(GiveBackLibraryHeap()) << "blocks are still in use";
    EXPECT_TRUE(Holds(blocks.back(), 1000, std::size(sizes) - 1 + 100));

    for (void* block : blocks) LibraryHeapFree(block);
    EXPECT_EQ(LibraryHeapBlocks(), 0U);
    EXPECT_EQ(LibraryHeapRealloc(LibraryHeapMalloc(10), 0), nullptr) << "realloc to 0 frees, as glibc's";
    EXPECT_EQ(LibraryHeapBlocks(), 0U);
}

// A freed block comes back for the next of its class: calloc must clear it,
// and a large block's pages, given back as it was freed, read as zero.
TEST_F(LibraryHeap, CallocClearsAReusedBlock)
{
    for (std::size_t size : {std::size_t{48}, std::size_t{20000}, std::size_t{300000}}) {
        void* first = LibraryHeapMalloc(size);
        std::memset(first, 0xaa, size);
        LibraryHeapFree(first);
        auto* again = static_cast<unsigned char*>(LibraryHeapCalloc(1, size));
        EXPECT_EQ(again, first) << size << ": the freed block is reused";
        std::size_t nonzero = 0;
        for (std::size_t i = 0; i < size; ++i) nonzero += again[i] != 0;
        EXPECT_EQ(nonzero, 0U) << size;
        LibraryHeapFree(again);
    }
    std::size_t huge = ~std::size_t{0} / 2;
    EXPECT_EQ(LibraryHeapCalloc(huge, 4), nullptr) << "an overflowing count";
}

// Blocks libc made (strdup inside a library) are freed and resized by libc.
TEST_F(LibraryHeap, BlocksItDidNotMakeGoToLibc)
{
    char* text = strdup("made by libc");
    char* longer = static_cast<char*>(LibraryHeapRealloc(text, 5000));
    ASSERT_NE(longer, nullptr);
    EXPECT_STREQ(longer, "made by libc");
    EXPECT_EQ(LibraryHeapBlocks(), 0U);
    LibraryHeapFree(longer);
    LibraryHeapFree(nullptr);
    EXPECT_EQ(LibraryHeapBlocks(), 0U);
}

// A library loaded for the test (expat, which also takes malloc's address
// for its parsers) allocates on the heap while it works, frees it all, and
// works as it would anyway. Its read-only part, written for the moment, is
// read-only again.
TEST_F(LibraryHeap, ALibraryLoadedOnItAllocatesThereAndWorks)
{
    void* plain = dlopen("libexpat.so.1", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(plain, nullptr) << dlerror();
    const std::vector<std::string> loaded = Permissions("libexpat.so");
    dlclose(plain);
    // FLTK 1.4's pango links fontconfig, which links expat.
    if (!Permissions("libexpat.so").empty()) GTEST_SKIP() << "expat stays loaded: the test can't load it anew";

    void* expat = DlopenOnLibraryHeap("libexpat.so.1");
    ASSERT_NE(expat, nullptr) << dlerror();
    EXPECT_EQ(Permissions("libexpat.so"), loaded);
    using TCreate = void* (*)(const char*);
    using TParse = int (*)(void*, const char*, int, int);
    using TFree = void (*)(void*);
    using TStart = void (*)(void*, void (*)(void*, const char*, const char**),
                            void (*)(void*, const char*));
    using TUserData = void (*)(void*, void*);
    auto create = reinterpret_cast<TCreate>(dlsym(expat, "XML_ParserCreate"));
    auto parse = reinterpret_cast<TParse>(dlsym(expat, "XML_Parse"));
    auto release = reinterpret_cast<TFree>(dlsym(expat, "XML_ParserFree"));
    auto handlers = reinterpret_cast<TStart>(dlsym(expat, "XML_SetElementHandler"));
    auto userData = reinterpret_cast<TUserData>(dlsym(expat, "XML_SetUserData"));
    ASSERT_TRUE(create && parse && release && handlers && userData);

    const std::size_t before = LibraryHeapBlocks();
    void* parser = create(nullptr);
    ASSERT_NE(parser, nullptr);
    EXPECT_GT(LibraryHeapBlocks(), before) << "the parser is on the library heap";
    std::vector<std::string> elements;
    userData(parser, &elements);
    handlers(
        parser,
        [](void* data, const char* name, const char**) { static_cast<std::vector<std::string>*>(data)->push_back(name); },
        [](void*, const char*) {});
    std::string document = "<fontconfig>";
    for (int i = 0; i < 500; ++i) document += "<dir prefix=\"xdg\">fonts" + std::to_string(i) + "</dir>";
    document += "</fontconfig>";
    EXPECT_EQ(parse(parser, document.data(), static_cast<int>(document.size()), 1), 1);
    EXPECT_EQ(elements.size(), 501U);
    release(parser);
    EXPECT_EQ(LibraryHeapBlocks(), before);
    dlclose(expat);
}
