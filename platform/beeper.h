#pragma once

// The system's default beep.
class TBeeper {
public:
    virtual ~TBeeper() = default;
    virtual void Beep(unsigned frequency, unsigned duration) = 0;
};
