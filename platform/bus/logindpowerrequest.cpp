#include "platform/bus/logindpowerrequest.h"

#include "platform/bus/busnames.h"
#include "platform/bus/busread.h"
#include "platform/bus/busconnection.h"
#include "platform/base/debuglog.h"

namespace {

// Only the log wants logind's answer.
void LogSuspendAnswer(TBusMessage& m)
{
    if (m.IsError())
        DebugLog("logind refused Suspend: %s: %s", ErrorName(m).c_str(), ErrorText(m).c_str());
}

} // namespace

void TLogindPowerRequest::SetSystemPowerState(bool, bool)
{
    if (!FBus.Connected()) {
        DebugLog("no system bus: Suspend not sent");
        return;
    }
    using namespace BusNames;
    TBusMessage call = TBusMessage::MethodCall(Login1::Name, Login1::Path, Login1::ManagerInterface, Login1::Suspend);
    call.Append().Bool(false);
    // Flagged as expecting no answer, so neither a refusal nor a missing
    // logind comes back to us. With the log on, the answer is awaited (by a
    // call the connection keeps) to be logged.
    const bool sent = DebugEnabled() ? FBus.Call(call, nullptr, LogSuspendAnswer) : FBus.Send(call);
    if (!sent)
        DebugLog("cannot send Suspend");
    FBus.Arm();
}
