#pragma once
#include "platform/powerrequest.h"

class TBusConnection;

// Puts the machine to sleep through logind. The request is sent and not
// waited for: without logind, or without a bus, nothing happens.
class TLogindPowerRequest : public TPowerRequest {
public:
    explicit TLogindPowerRequest(TBusConnection& bus) : FBus(bus) {}

    // Every request is a suspend: the program's one power command always asks
    // for the forced, non-hibernating sleep, and logind's Suspend is exactly
    // that. interactive=false, so logind asks no one for authorisation.
    void SetSystemPowerState(bool suspend, bool force) override;

private:
    TBusConnection& FBus;
};
