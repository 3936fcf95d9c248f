#include "platform/memory/filelines.h"

#include "fakes/testfiles.h"
#include "unit/alloccount.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> ReadAll(const std::string& path)
{
    TFileLines lines(path.c_str());
    std::vector<std::string> read;
    while (const char* line = lines.Next()) read.emplace_back(line);
    EXPECT_FALSE(lines.Failed());
    return read;
}

} // namespace

// Lines come whole across the reader's buffer, however they fall on it; one
// longer than the most comes cut, and the line after it comes whole.
TEST(FileLines, LinesComeAsWrittenAndALongOneCut)
{
    const std::string most(TFileLines::MostLine, 'm');
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"empty", "", {}},
        {"empty lines", "\n\n", {"", ""}},
        {"no newline at the end", "a\nb", {"a", "b"}},
        {"the most", most + "\nx\n", {most, "x"}},
        {"one over the most", most + "+\nx\n", {most, "x"}},
        {"far over the most", most + std::string(5000, '+') + "\nx\n", {most, "x"}},
        {"cut, at the end", "x\n" + most + std::string(3000, '+'), {"x", most}},
    };
    TTempDir folder("filelines");
    for (const auto& c : cases) {
        const std::string path = (folder.Path() / "file").string();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        EXPECT_EQ(ReadAll(path), c.lines) << c.name;
    }

    // Many lines of every length up to twice the buffer: none is lost or joined.
    std::string text;
    std::vector<std::string> expected;
    for (std::size_t length = 0; length < TFileLines::MostLine; length += 7) {
        expected.emplace_back(length, static_cast<char>('a' + length % 26));
        text += expected.back() + "\n";
    }
    const std::string path = (folder.Path() / "many").string();
    std::ofstream(path, std::ios::binary) << text;
    EXPECT_EQ(ReadAll(path), expected);
}

TEST(FileLines, AMissingFileHasNoLines)
{
    TFileLines lines("/nonexistent/file");
    EXPECT_FALSE(lines.Opened());
    EXPECT_EQ(lines.Next(), nullptr);
}

// What the process's map says is read without a block of the heap.
TEST(FileLines, TheProcessMapIsReadWithoutTheHeap)
{
    std::size_t count = 0;
    std::size_t taken = 0;
    {
        TAllocCount allocations;
        TFileLines maps("/proc/self/smaps");
        while (maps.Next()) ++count;
        taken = allocations.Taken();
    }
    EXPECT_GT(count, 100U);
    EXPECT_EQ(taken, 0U);
}
