#pragma once
#include <cstddef>

// Counts the blocks the calling thread takes from the heap (malloc, calloc,
// realloc) while a TAllocCount lives: the unit tests' binary carries its own
// malloc, calloc and realloc, which count and pass on to glibc's.
class TAllocCount {
public:
    TAllocCount();
    ~TAllocCount();
    TAllocCount(const TAllocCount&) = delete;
    TAllocCount& operator=(const TAllocCount&) = delete;

    std::size_t Taken() const;
};
