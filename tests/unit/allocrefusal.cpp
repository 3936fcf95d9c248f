/*
 * Keeps a size threshold and a refusal count per thread: the constructor arms them, the destructor
 * disarms the threshold, and Refuses tests sizes against it.
 */
#include "unit/allocrefusal.h"

namespace {

thread_local std::size_t GFrom = 0; // 0: nothing refused
thread_local std::size_t GRefused = 0;

} // namespace

TAllocRefusal::TAllocRefusal(std::size_t from)
{
    GRefused = 0;
    GFrom = from;
}

TAllocRefusal::~TAllocRefusal()
{
    GFrom = 0;
}

std::size_t TAllocRefusal::Refused() const
{
    return GRefused;
}

bool TAllocRefusal::Refuses(std::size_t size)
{
    if (GFrom == 0 || size < GFrom)
        return false;
    ++GRefused;
    return true;
}
