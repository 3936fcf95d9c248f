#pragma once
#include "platform/files/filedescriptor.h"

#include <cstddef>

// Reads a file line by line into a buffer of its own, without the heap. What
// gives memory back reads the process's own map (/proc/self/maps, smaps)
// once the heap has been trimmed: a block taken and freed then would stay in
// the thread's cache of small blocks and hold a page of the trimmed heap.
class TFileLines {
public:
    explicit TFileLines(const char* path);
    TFileLines(const TFileLines&) = delete;
    TFileLines& operator=(const TFileLines&) = delete;

    bool Opened() const { return static_cast<bool>(FFile); }

    // The next line, without its newline, valid until the next call; a line
    // longer than MostLine comes cut to that length, and its rest is skipped.
    // Null at the end, and on a read error (then Failed()).
    const char* Next();
    bool Failed() const { return FFailed; }

    static constexpr std::size_t MostLine = 1023;

private:
    bool Fill();

    TFileDescriptor FFile;
    bool FFailed = false;
    bool FEnded = false;
    bool FSkipping = false; // the rest of a line that came cut
    char FBuffer[2 * (MostLine + 1)];
    std::size_t FBegin = 0;
    std::size_t FEnd = 0;
};
