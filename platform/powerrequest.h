#pragma once

// Asks the system to change its power state. The result is not reported.
class TPowerRequest {
public:
    virtual ~TPowerRequest() = default;
    virtual void SetSystemPowerState(bool suspend, bool force) = 0;
};
