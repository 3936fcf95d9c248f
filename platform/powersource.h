#pragma once
#include "platform/powerdetail.h"

#include <functional>

// The system's power state, and the broadcast that tells of a change.
class TPowerSource {
public:
    virtual ~TPowerSource() = default;
    // Fills snapshot with the latest reading; never waits. False when the
    // source has no reading (the status then holds the undetermined values).
    virtual bool GetSystemPowerStatus(TPowerSnapshot& snapshot) = 0;
    // Called once for every power broadcast, on the UI thread, with the
    // snapshot it tells of.
    std::function<void(const TPowerSnapshot&)> OnPowerBroadcast;
};
