#include "platform/base/debuglog.h"

#include "platform/base/programname.h"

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
    constexpr std::size_t room = sizeof line - 1; // the last byte is the line's end
    int n = std::snprintf(line, room, "%s: ", ProgramName());
    std::size_t end = n > 0 ? std::min<std::size_t>(static_cast<std::size_t>(n), room - 1) : 0;
    va_list arguments;
    va_start(arguments, format);
    n = std::vsnprintf(line + end, room - end, format, arguments);
    va_end(arguments);
    if (n > 0)
        end += std::min<std::size_t>(static_cast<std::size_t>(n), room - end - 1);
    line[end++] = '\n';
    std::fwrite(line, 1, end, stderr);
    std::fflush(stderr);
}
