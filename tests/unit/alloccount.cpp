#include "unit/alloccount.h"

#include "unit/allocrefusal.h"

#include <cstdlib>

namespace {

thread_local bool GCounting = false;
thread_local std::size_t GTaken = 0;

void Count()
{
    if (GCounting) ++GTaken;
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)

// AddressSanitizer has malloc and its kin: it tells of each block through a
// hook instead.
// The sanitizers' runtime has it; GCC installs no header for it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc)(const volatile void*, std::size_t),
                                                         void (*free)(const volatile void*));

namespace {

void Taken(const volatile void*, std::size_t)
{
    Count();
}

const int GHooked = __sanitizer_install_malloc_and_free_hooks(Taken, nullptr);

} // namespace

#else

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
}

extern "C" {

void* malloc(std::size_t size) noexcept
{
    Count();
    return TAllocRefusal::Refuses(size) ? nullptr : __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) noexcept
{
    Count();
    return size != 0 && TAllocRefusal::Refuses(count * size) ? nullptr : __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size) noexcept
{
    Count();
    return TAllocRefusal::Refuses(size) ? nullptr : __libc_realloc(block, size);
}

} // extern "C"

#endif

TAllocCount::TAllocCount()
{
    GTaken = 0;
    GCounting = true;
}

TAllocCount::~TAllocCount()
{
    GCounting = false;
}

std::size_t TAllocCount::Taken() const
{
    return GTaken;
}
