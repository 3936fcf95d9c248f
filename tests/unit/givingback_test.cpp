#include "platform/memory/givingback.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

constexpr TMemoryPiece Pieces[] = {TMemoryPiece::Text, TMemoryPiece::Heap, TMemoryPiece::Code,
                                   TMemoryPiece::Stack};

// Which pieces a value keeps, in the order above: "tcHs" keeps text and code.
std::string Kept(const char* value)
{
    if (value) setenv("PLIM_KEEP_MEMORY", value, 1);
    else unsetenv("PLIM_KEEP_MEMORY");
    std::string kept;
    for (int i = 0; i < 4; ++i) kept += KeepMemory(Pieces[i]) ? "THCS"[i] : "thcs"[i];
    unsetenv("PLIM_KEEP_MEMORY");
    return kept;
}

} // namespace

// The switch for a bug report: 1 keeps everything, a list of names keeps
// those, anything else nothing.
TEST(KeepMemory, OneKeepsAllAndAListKeepsItsPieces)
{
    const struct {
        const char* value;
        const char* kept;
    } cases[] = {
        {nullptr, "thcs"},      {"", "thcs"},         {"0", "thcs"},     {"1", "THCS"},
        {"text", "Thcs"},       {"heap", "tHcs"},     {"code", "thCs"},  {"stack", "thcS"},
        {"code,stack", "thCS"}, {"stack,text", "ThcS"}, {"stacks", "thcs"}, {"cod", "thcs"},
        {",code,", "thCs"},     {"text,,heap", "THcs"},
    };
    for (const auto& c : cases) EXPECT_EQ(Kept(c.value), c.kept) << (c.value ? c.value : "(unset)");
}
