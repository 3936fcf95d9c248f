#include "platform/files/debuglog.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// -1 until the environment has been read, then 0 or 1. The log is used from
// the UI thread and from the sound device's thread, hence the atomic access.
int DebugState = -1;

}  // namespace

bool DebugEnabled()
{
    int state = __atomic_load_n(&DebugState, __ATOMIC_RELAXED);
    if (state < 0) {
        const char* value = std::getenv("PLIM_DEBUG");
        state = value && std::strcmp(value, "1") == 0 ? 1 : 0;
        __atomic_store_n(&DebugState, state, __ATOMIC_RELAXED);
    }
    return state == 1;
}

void ResetDebugEnabled()
{
    __atomic_store_n(&DebugState, -1, __ATOMIC_RELAXED);
}

void DebugLog(const char* format, ...)
{
    if (!DebugEnabled())
        return;
    // One buffer on the stack and one write, so that lines from the two
    // threads never interleave and nothing is allocated.
    char line[512];
    const int prefix = std::snprintf(line, sizeof line, "plim: ");
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(line + prefix, sizeof line - static_cast<size_t>(prefix) - 1, format, arguments);
    va_end(arguments);
    size_t end = static_cast<size_t>(prefix);
    if (length > 0)
        end += std::min(static_cast<size_t>(length), sizeof line - static_cast<size_t>(prefix) - 2);
    line[end++] = '\n';
    std::fwrite(line, 1, end, stderr);
    std::fflush(stderr);
}
