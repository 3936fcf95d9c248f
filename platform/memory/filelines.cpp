#include "platform/memory/filelines.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

TFileLines::TFileLines(const char* path) : FFile(::open(path, O_RDONLY | O_CLOEXEC))
{
}

// Moves what is left to the front and reads after it; false at the end of
// the file or on an error.
bool TFileLines::Fill()
{
    std::memmove(FBuffer, FBuffer + FBegin, FEnd - FBegin);
    FEnd -= FBegin;
    FBegin = 0;
    if (FEnded) return false;
    for (;;) {
        const ssize_t got = ::read(FFile.Get(), FBuffer + FEnd, sizeof FBuffer - FEnd);
        if (got > 0) {
            FEnd += static_cast<std::size_t>(got);
            return true;
        }
        if (got < 0 && errno == EINTR) continue;
        FFailed = got < 0;
        FEnded = true;
        return false;
    }
}

const char* TFileLines::Next()
{
    if (!FFile) return nullptr;
    for (;;) {
        char* start = FBuffer + FBegin;
        const std::size_t held = FEnd - FBegin;
        if (auto* newline = static_cast<char*>(std::memchr(start, '\n', held))) {
            FBegin += static_cast<std::size_t>(newline - start) + 1;
            if (FSkipping) {
                FSkipping = false;
                continue;
            }
            *newline = '\0';
            start[std::min<std::size_t>(static_cast<std::size_t>(newline - start), MostLine)] = '\0';
            return start;
        }
        if (FSkipping) {
            FBegin = FEnd; // all of it is the rest of a line that came cut
        } else if (held > MostLine) {
            // Handed out cut; the character the end takes is of the rest.
            start[MostLine] = '\0';
            FBegin += MostLine + 1;
            FSkipping = true;
            return start;
        }
        if (!Fill()) {
            if (FFailed || FSkipping || FBegin == FEnd) return nullptr;
            // A last line without its newline.
            FBuffer[FEnd] = '\0';
            FBegin = FEnd;
            return FBuffer;
        }
    }
}
