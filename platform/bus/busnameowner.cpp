#include "platform/bus/busnameowner.h"

#include "platform/bus/buscallback.h"
#include "platform/bus/busnames.h"
#include "platform/files/debuglog.h"

#include <systemd/sd-bus.h>

#include <cstring>

using namespace BusNames;

namespace {

// AddMatch failing (a strict bus policy) only costs us that signal; without
// an install callback sd-bus would drop the whole connection instead.
int IgnoreInstallResult(sd_bus_message*, void*, sd_bus_error*)
{
    return 0;
}

const char* Text(const char* s)
{
    return s ? s : "(none)";
}

} // namespace

TBusNameOwner::TBusNameOwner(const char* name) : FName(name) {}

void TBusNameOwner::Start(sd_bus* bus)
{
    Stop();
    if (!bus)
        return;
    // Following first, then asking: the bus answers in order, so a change
    // that comes before the answer is one the answer already holds.
    sd_bus_add_match_async(bus, FMatch.Receive(),
                           SignalRule(DBus::Name, DBus::Path, DBus::Interface, DBus::NameOwnerChanged, FName).c_str(),
                           BusCallback<&TBusNameOwner::Changed>, IgnoreInstallResult, this);
    sd_bus_call_method_async(bus, FCall.Receive(), DBus::Name, DBus::Path, DBus::Interface, "GetNameOwner",
                             BusCallback<&TBusNameOwner::Answer>, this, "s", FName);
}

void TBusNameOwner::Stop()
{
    FMatch.Reset();
    FCall.Reset();
    FOwner.clear();
}

bool TBusNameOwner::FromBus(sd_bus_message* m)
{
    const char* sender = sd_bus_message_get_sender(m);
    return sender && std::strcmp(sender, DBus::Name) == 0;
}

bool TBusNameOwner::Sent(sd_bus_message* m, const char* what) const
{
    const char* sender = sd_bus_message_get_sender(m);
    if (sender && !FOwner.empty() && FOwner == sender)
        return true;
    DebugLog("%s ignored: sent by %s, while %s is %s", what, Text(sender), FName,
             FOwner.empty() ? "not owned" : FOwner.c_str());
    return false;
}

void TBusNameOwner::Changed(sd_bus_message* m)
{
    if (!FromBus(m)) {
        DebugLog("NameOwnerChanged ignored: sent by %s, not by the bus", Text(sd_bus_message_get_sender(m)));
        return;
    }
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &oldOwner, &newOwner) < 0 || std::strcmp(name, FName) != 0)
        return;
    // An answer still on its way was given after this change, and will hold.
    FOwner = newOwner;
    if (OnChanged)
        OnChanged(FOwner);
}

void TBusNameOwner::Answer(sd_bus_message* m)
{
    FCall.Reset();
    const char* owner = nullptr;
    if (sd_bus_message_is_method_error(m, nullptr) || sd_bus_message_read(m, "s", &owner) < 0 || !owner) {
        // Nobody owns it yet: its NameOwnerChanged will tell.
        FOwner.clear();
        return;
    }
    FOwner = owner;
}
