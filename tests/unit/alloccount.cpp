#include "unit/alloccount.h"

#include "unit/allocrefusal.h"

#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
}

namespace {

thread_local bool GCounting = false;
thread_local std::size_t GTaken = 0;

void Count()
{
    if (GCounting) ++GTaken;
}

} // namespace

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
