#include "platform/bus/logindpowerrequest.h"

#include "platform/bus/busnames.h"
#include "platform/bus/busread.h"
#include "platform/bus/systembus.h"
#include "platform/files/debuglog.h"

#include <systemd/sd-bus.h>

#include <cstring>

namespace {

// Only the log wants logind's answer.
int LogSuspendAnswer(sd_bus_message* m, void*, sd_bus_error*)
{
    if (sd_bus_message_is_method_error(m, nullptr)) {
        DebugLog("logind refused Suspend: %s: %s", ErrorName(m), ErrorText(m));
    }
    return 0;
}

} // namespace

void TLogindPowerRequest::SetSystemPowerState(bool, bool)
{
    sd_bus* bus = FBus.Bus();
    if (!bus) {
        DebugLog("no system bus: Suspend not sent");
        return;
    }
    // No reply handler: the message goes out flagged as expecting none, so
    // neither a refusal nor a missing logind comes back to us. With the log
    // on, the answer is awaited (by a slot the connection owns) to be logged.
    using namespace BusNames;
    const int r = sd_bus_call_method_async(bus, nullptr, Login1::Name, Login1::Path, Login1::ManagerInterface,
                                           Login1::Suspend, DebugEnabled() ? LogSuspendAnswer : nullptr, nullptr,
                                           "b", 0);
    if (r < 0)
        DebugLog("cannot send Suspend: %s", std::strerror(-r));
    FBus.Arm();
}
