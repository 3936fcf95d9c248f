#pragma once
#include <cstddef>

// While a TAllocRefusal lives, the heap refuses the calling thread every
// block of at least the given size (malloc and realloc return null, so new
// throws std::bad_alloc), as a machine out of memory would: the unit tests'
// binary carries its own malloc (alloccount.cpp), which asks here.
// AddressSanitizer brings an allocator of its own, which no test can make
// refuse a block: there the tests that need a refusal skip.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool AllocRefusalWorks = false;
#else
constexpr bool AllocRefusalWorks = true;
#endif

class TAllocRefusal {
public:
    explicit TAllocRefusal(std::size_t from);
    ~TAllocRefusal();
    TAllocRefusal(const TAllocRefusal&) = delete;
    TAllocRefusal& operator=(const TAllocRefusal&) = delete;

    // How many blocks were refused so far.
    std::size_t Refused() const;

    // Whether a block of size is to be refused now (counting it if so).
    static bool Refuses(std::size_t size);
};
