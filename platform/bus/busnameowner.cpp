#include "platform/bus/busnameowner.h"

#include "platform/bus/buscallback.h"
#include "platform/bus/busnames.h"
#include "platform/bus/busreader.h"
#include "platform/base/debuglog.h"

using namespace BusNames;

namespace {

const char* Text(const std::string& s)
{
    return s.empty() ? "(none)" : s.c_str();
}

} // namespace

TBusNameOwner::TBusNameOwner(const char* name) : FName(name) {}

void TBusNameOwner::Start(TBusConnection& bus)
{
    Stop();
    if (!bus.Connected())
        return;
    // Following first, then asking: the bus answers in order, so a change
    // that comes before the answer is one the answer already holds.
    bus.AddMatch(FMatch, SignalRule(DBus::Name, DBus::Path, DBus::Interface, DBus::NameOwnerChanged, FName),
                 BusCallback<&TBusNameOwner::Changed>(this));
    TBusMessage call = TBusMessage::MethodCall(DBus::Name, DBus::Path, DBus::Interface, "GetNameOwner");
    call.Append().String(FName);
    bus.Call(call, &FCall, BusCallback<&TBusNameOwner::Answer>(this));
}

void TBusNameOwner::Stop()
{
    FMatch.Reset();
    FCall.Reset();
    FOwner.clear();
}

bool TBusNameOwner::FromBus(const TBusMessage& m)
{
    return m.Sender() == DBus::Name;
}

bool TBusNameOwner::Sent(const TBusMessage& m, const char* what) const
{
    if (!m.Sender().empty() && !FOwner.empty() && FOwner == m.Sender())
        return true;
    DebugLog("%s ignored: sent by %s, while %s is %s", what, Text(m.Sender()), FName,
             FOwner.empty() ? "not owned" : FOwner.c_str());
    return false;
}

void TBusNameOwner::Changed(TBusMessage& m)
{
    if (!FromBus(m)) {
        DebugLog("NameOwnerChanged ignored: sent by %s, not by the bus", Text(m.Sender()));
        return;
    }
    TBusReader reader(m);
    std::string name;
    std::string oldOwner;
    std::string newOwner;
    if (!reader.Read(name) || !reader.Read(oldOwner) || !reader.Read(newOwner) || name != FName)
        return;
    // An answer still on its way was given after this change, and will hold.
    FOwner = newOwner;
    if (OnChanged)
        OnChanged(FOwner);
}

void TBusNameOwner::Answer(TBusMessage& m)
{
    FCall.Reset();
    std::string owner;
    if (m.IsError() || !TBusReader(m).Read(owner)) {
        // Nobody owns it yet: its NameOwnerChanged will tell.
        FOwner.clear();
        return;
    }
    FOwner = owner;
}
