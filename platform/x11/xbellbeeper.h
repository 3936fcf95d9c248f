#pragma once
#include "platform/beeper.h"

// The X server's bell. Frequency and duration are the server's own; without
// a display there is nothing to ring.
class TXBellBeeper : public TBeeper {
public:
    void Beep(unsigned frequency, unsigned duration) override;
};
