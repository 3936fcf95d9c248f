#include "platform/bus/logindpowerrequest.h"

#include "platform/bus/systembus.h"

#include <systemd/sd-bus.h>

void TLogindPowerRequest::SetSystemPowerState(bool, bool)
{
    sd_bus* bus = FBus.Bus();
    if (!bus)
        return;
    // No reply handler: the message goes out flagged as expecting none, so
    // neither a refusal nor a missing logind comes back to us.
    sd_bus_call_method_async(bus, nullptr, "org.freedesktop.login1", "/org/freedesktop/login1",
                             "org.freedesktop.login1.Manager", "Suspend", nullptr, nullptr, "b", 0);
    FBus.Arm();
}
