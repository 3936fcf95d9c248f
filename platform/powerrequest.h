#pragma once

// Asks the system to change its power state. The result is not reported.
class TPowerRequest {
public:
    virtual ~TPowerRequest() = default;
    // The arguments keep the shape of the call the program was written
    // against: suspend (false: hibernate) and force (true: ask no one first).
    // On Linux both are ignored and every request is a plain suspend.
    virtual void SetSystemPowerState(bool suspend, bool force) = 0;
};
