#pragma once

// The system's default beep.
class TBeeper {
public:
    virtual ~TBeeper() = default;
    // frequency (Hz) and duration (ms) keep the shape of the call the program
    // was written against; on Linux they are ignored and the beep sounds as
    // the system has it set.
    virtual void Beep(unsigned frequency, unsigned duration) = 0;
};
