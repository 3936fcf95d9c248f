/*
 * Keeps a picture of the power profile daemon under two bus names and answers queries from
 * whichever one has been read. Each end watches its owner and its property changes, reads all
 * properties at once, and then merges later changes into that copy. Queries go through Current(),
 * so they use the last values received and send nothing. Setting a profile only sends a request;
 * the stored active profile moves when the daemon reports the change. News for listeners is posted
 * to the bus queue, so it reaches them after the handler that found it.
 */
#include "platform/bus/powerprofilesdaemon.h"

#include "platform/bus/buscallback.h"
#include "platform/bus/busnames.h"
#include "platform/bus/busread.h"
#include "platform/base/debuglog.h"

#include <cstring>

namespace {

using namespace BusNames;

int ProfileIndex(const std::string& name)
{
    for (int i = 0; i < PowerProfileCount; ++i) {
        if (name == PowerProfileNames[i])
            return i;
    }
    return -1;
}

// Profiles, an aa{sv}: the "Profile" of each entry.
bool ReadOffered(TBusReader& m, unsigned& offered)
{
    if (m.PeekVariant() != "aa{sv}" || !m.EnterVariant())
        return false;
    if (!m.EnterArray("a{sv}"))
        return false;
    unsigned bits = 0;
    while (!m.AtEnd()) {
        const bool read = ReadProperties(m, [&](const char* name, TBusReader& entry) {
            std::string profile;
            if (std::strcmp(name, "Profile") != 0 || !ReadVariant(entry, profile))
                return false;
            const int index = ProfileIndex(profile);
            // A profile missing from the table is skipped without failing the list. Entries at
            // indexes 0 and 2 give 1 | 4 = 5, and a repeated entry sets the same bit again.
            if (index >= 0)
                bits |= 1u << index;
            return true;
        });
        if (!read)
            return false;
    }
    // Leaves the array, then the variant around it, so the caller's reader stands after this
    // property.
    if (!m.Exit() || !m.Exit())
        return false;
    offered = bits;
    return true;
}

} // namespace

TPowerProfilesDaemon::TEnd::TEnd(TPowerProfilesDaemon& daemon, const char* name, const char* path,
                                 const char* interface)
    : Daemon(daemon), Name(name), Path(path), Interface(interface), Owner(name)
{
    // The callback holds this object's address, so an end must stay where it was built; both are
    // direct members of a daemon that can't be copied.
    Owner.OnChanged = [this](const std::string& owner) { OwnerChanged(owner); };
}

void TPowerProfilesDaemon::TEnd::Start()
{
    TBusConnection& bus = Daemon.FBus;
    // Anyone may send a signal straight to us: only the owner's count.
    Owner.Start(bus);
    // Subscribed before the first read, so no change can fall between the answer and the start of
    // listening.
    bus.AddMatch(Match, SignalRule(Name, Path, DBus::PropertiesInterface, DBus::PropertiesChanged, Interface),
                 BusCallback<&TEnd::Changed>(this));
    Read();
}

void TPowerProfilesDaemon::TEnd::Read()
{
    TBusMessage call = TBusMessage::MethodCall(Name, Path, DBus::PropertiesInterface, DBus::GetAll);
    // Asks whoever runs; a daemon that is not running is not started for us.
    call.SetFlags(TBusMessage::NoAutoStart);
    call.Append().String(Interface);
    Daemon.FBus.Call(call, &Call, BusCallback<&TEnd::Answered>(this));
}

void TPowerProfilesDaemon::TEnd::Forget()
{
    Known = false;
    Active.clear();
    Degraded.clear();
    Offered = 0;
}

// Merges the properties present in the message into the stored ones; those it leaves out keep
// their values. A change signal relies on that, while a full answer calls Forget() first.
bool TPowerProfilesDaemon::TEnd::Apply(TBusReader& m)
{
    // Into a copy: a malformed message changes nothing.
    std::string active = Active;
    std::string degraded = Degraded;
    unsigned offered = Offered;
    const bool read = ReadProperties(m, [&](const char* name, TBusReader& value) {
        if (std::strcmp(name, PowerProfiles::ActiveProfile) == 0)
            return ReadVariant(value, active);
        if (std::strcmp(name, PowerProfiles::PerformanceDegraded) == 0)
            return ReadVariant(value, degraded);
        if (std::strcmp(name, PowerProfiles::Profiles) == 0)
            return ReadOffered(value, offered);
        return false;
    });
    if (!read)
        return false;
    Active = active;
    Degraded = degraded;
    Offered = offered;
    return true;
}

void TPowerProfilesDaemon::TEnd::Answered(TBusMessage& m)
{
    if (m.IsError()) {
        DebugLog("%s GetAll failed: %s: %s", Name, ErrorName(m).c_str(), ErrorText(m).c_str());
        Forget();
    } else {
        TBusReader reader(m);
        // Cleared first because Apply() starts from the stored values: a property absent from this
        // answer must end up empty, not left from an earlier reading. If Apply() fails, the end
        // stays blank and unknown.
        Forget();
        Known = Apply(reader);
        if (!Known)
            DebugLog("%s answered GetAll with a malformed message", Name);
    }
    Daemon.Notify();
}

void TPowerProfilesDaemon::TEnd::Changed(TBusMessage& m)
{
    if (!Owner.Sent(m, "a power profile change"))
        return;
    TBusReader reader(m);
    // The body is read in its order: interface name, changed values, then the names of properties
    // sent without a value.
    std::string interface;
    if (!reader.Read(interface) || interface != Interface)
        return;
    if (!Known) {
        // The reading in flight, or to come, holds it.
        return;
    }
    if (!Apply(reader)) {
        DebugLog("a malformed power profile change was ignored");
        return;
    }
    // A property told only by name is read anew.
    if (reader.EnterArray("s")) {
        bool invalidated = false;
        std::string name;
        while (!reader.AtEnd() && reader.Read(name)) {
            invalidated = invalidated || name == PowerProfiles::ActiveProfile || name == PowerProfiles::Profiles ||
                          name == PowerProfiles::PerformanceDegraded;
        }
        // Known stays true during this reading, so queries go on giving the previous values until
        // the answer replaces them.
        if (invalidated)
            Read();
    }
    Daemon.Notify();
}

void TPowerProfilesDaemon::TEnd::OwnerChanged(const std::string& owner)
{
    // The old owner's state goes with it; a new one is asked afresh.
    Call.Reset();
    Forget();
    // An empty owner means nobody holds the name. Listeners are told even so, since Current() may
    // now give the other end or none.
    if (!owner.empty())
        Read();
    Daemon.Notify();
}

TPowerProfilesDaemon::TPowerProfilesDaemon(TBusConnection& bus)
    : FBus(bus), FNew(*this, PowerProfiles::Name, PowerProfiles::Path, PowerProfiles::Interface),
      FLegacy(*this, PowerProfiles::LegacyName, PowerProfiles::LegacyPath, PowerProfiles::LegacyInterface)
{
}

TPowerProfilesDaemon::~TPowerProfilesDaemon()
{
    // Posted actions capture this object; they are dropped here so none runs after it is gone.
    FBus.Cancel(this);
}

void TPowerProfilesDaemon::Start()
{
    if (!FBus.Connected())
        return;
    FNew.Start();
    FLegacy.Start();
    FBus.Arm();
}

const TPowerProfilesDaemon::TEnd* TPowerProfilesDaemon::Current() const
{
    // Chosen afresh on each query, so losing one end falls back to the other with no switch to
    // record.
    if (FNew.Known)
        return &FNew;
    if (FLegacy.Known)
        return &FLegacy;
    return nullptr;
}

std::string TPowerProfilesDaemon::Source() const
{
    const TEnd* end = Current();
    return end ? end->Name : "";
}

bool TPowerProfilesDaemon::Offered(TPowerProfile profile) const
{
    const TEnd* end = Current();
    // The range is checked before the shift, which is undefined for a negative count. With bits 5,
    // profile 1 tests 5 & 2 = 0 and is not offered.
    return end && profile >= 0 && profile < PowerProfileCount && (end->Offered & (1u << profile)) != 0;
}

int TPowerProfilesDaemon::ActiveProfile() const
{
    const TEnd* end = Current();
    // -1 stands both for no known daemon and for an active profile the table doesn't have.
    return end ? ProfileIndex(end->Active) : -1;
}

std::string TPowerProfilesDaemon::PerformanceDegraded() const
{
    const TEnd* end = Current();
    return end ? end->Degraded : std::string();
}

void TPowerProfilesDaemon::SetActiveProfile(TPowerProfile profile)
{
    const TEnd* end = Current();
    if (!end || profile < 0 || profile >= PowerProfileCount) {
        DebugLog("no power profile daemon to ask for a profile");
        return;
    }
    TBusMessage call = TBusMessage::MethodCall(end->Name, end->Path, DBus::PropertiesInterface, DBus::Set);
    call.Append()
        .String(end->Interface)
        .String(PowerProfiles::ActiveProfile)
        .OpenVariant("s")
        .String(PowerProfileNames[profile])
        .Close();
    // A later choice takes the place of one still unanswered.
    if (!FBus.Call(call, &FSetCall, BusCallback<&TPowerProfilesDaemon::SetAnswered>(this)))
        DebugLog("cannot ask for the power profile %s", PowerProfileNames[profile]);
    FBus.Arm();
}

void TPowerProfilesDaemon::SetAnswered(TBusMessage& m)
{
    // Success changes nothing here: the new profile arrives as a property change.
    if (!m.IsError())
        return;
    DebugLog("the power profile daemon refused a profile: %s: %s", ErrorName(m).c_str(), ErrorText(m).c_str());
    // Outside the bus's round: the handler opens a box.
    const std::string reason = ErrorText(m);
    FBus.Post(this, [this, reason] {
        if (OnRefused)
            OnRefused(reason);
    });
}

void TPowerProfilesDaemon::Notify()
{
    if (FChangePosted)
        return;
    FChangePosted = true;
    FBus.Post(this, [this] {
        // Cleared before the handler runs, so a change it causes posts another round. Two calls of
        // Notify() before this point give one OnChange.
        FChangePosted = false;
        if (OnChange)
            OnChange();
    });
}
