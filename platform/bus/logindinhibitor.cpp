#include "platform/bus/logindinhibitor.h"

#include "platform/bus/buscallback.h"
#include "platform/bus/busnames.h"
#include "platform/bus/busread.h"
#include "platform/bus/busconnection.h"
#include "platform/base/debuglog.h"

#include <utility>

namespace {

// Neither sleeping nor going idle (the screen saver, an idle action) while
// the lock is held; "block" rather than "delay": for as long as it is held.
constexpr const char* What = "sleep:idle";
constexpr const char* Mode = "block";

} // namespace

TLogindInhibitor::TLogindInhibitor(TBusConnection& bus, std::string who, std::string why)
    : FBus(bus), FWho(std::move(who)), FWhy(std::move(why)), FLogind(BusNames::Login1::Name)
{
    FLogind.OnChanged = [this](const std::string& owner) { OwnerChanged(owner); };
}

TLogindInhibitor::~TLogindInhibitor()
{
    // The lock closes with its member.
    FBus.Cancel(this);
}

void TLogindInhibitor::Start()
{
    FLogind.Start(FBus);
    FBus.Arm();
}

void TLogindInhibitor::SetActive(bool active)
{
    if (active == FWanted)
        return;
    FWanted = active;
    if (active) {
        Ask();
        FBus.Arm();
        return;
    }
    // An answer still on its way is dropped, and its descriptor closed.
    FCall.Reset();
    FLock.Reset();
}

void TLogindInhibitor::Ask()
{
    using namespace BusNames;
    TBusMessage call = TBusMessage::MethodCall(Login1::Name, Login1::Path, Login1::ManagerInterface, Login1::Inhibit);
    call.Append().String(What).String(FWho).String(FWhy).String(Mode);
    if (!FBus.Call(call, &FCall, BusCallback<&TLogindInhibitor::Answered>(this))) {
        DebugLog("cannot ask logind to keep the machine awake");
        FWanted = false;
    }
}

void TLogindInhibitor::Answered(TBusMessage& m)
{
    if (m.IsError()) {
        DebugLog("logind refused Inhibit: %s: %s", ErrorName(m).c_str(), ErrorText(m).c_str());
        Refused(ErrorText(m));
        return;
    }
    TBusReader reader(m);
    std::uint32_t index = 0;
    const int fd = reader.ReadUnixFd(index) ? m.TakeUnixFd(index) : -1;
    if (fd < 0) {
        DebugLog("logind answered Inhibit without a descriptor");
        Refused("logind handed over no lock");
        return;
    }
    FLock.Reset(fd);
}

void TLogindInhibitor::Refused(const std::string& reason)
{
    FWanted = false;
    FLock.Reset();
    // Outside the bus's round: the handler opens a box.
    FBus.Post(this, [this, reason] {
        if (OnRefused)
            OnRefused(reason);
    });
}

void TLogindInhibitor::OwnerChanged(const std::string& owner)
{
    // The lock was the old logind's, and went with it.
    FCall.Reset();
    FLock.Reset();
    if (FWanted && !owner.empty())
        Ask();
}
