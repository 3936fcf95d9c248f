#include "platform/bus/upowersource.h"

#include "platform/bus/buscallback.h"
#include "platform/bus/busnames.h"
#include "platform/bus/busread.h"
#include "platform/base/debuglog.h"
#include "platform/base/exception.h"
#include "platform/bus/upowerproperties.h"
#include "platform/bus/busconnection.h"

#include <limits>
#include <tuple>

namespace {

using namespace BusNames;

// The signals the source follows. Subscribing narrows each to UPower's own
// objects (or logind's, or the bus's for UPower's name).
std::string ManagerChangedRule()
{
    return SignalRule(UPower::Name, UPower::Path, DBus::PropertiesInterface, DBus::PropertiesChanged,
                      UPower::Interface);
}
std::string PrepareForSleepRule()
{
    return SignalRule(Login1::Name, Login1::Path, Login1::ManagerInterface, Login1::PrepareForSleep);
}
std::string DeviceListRule(const char* member)
{
    return SignalRule(UPower::Name, UPower::Path, UPower::Interface, member);
}

} // namespace

// What a broadcast is about: the fields the status shows, plus the battery's
// state and warning level.
struct TUPowerSource::TKey {
    std::uint8_t ACLineStatus;
    std::uint8_t BatteryLifePercent;
    std::uint32_t State;
    std::uint32_t WarningLevel;

    bool operator!=(const TKey& other) const
    {
        return std::tie(ACLineStatus, BatteryLifePercent, State, WarningLevel) !=
               std::tie(other.ACLineStatus, other.BatteryLifePercent, other.State, other.WarningLevel);
    }
};

TUPowerSource::TUPowerSource(TBusConnection& bus)
    : FBus(bus), FDisplay(bus), FBatteries(bus, BusCallback<&TUPowerSource::DeviceChanged>(this)),
      FUPowerOwner(UPower::Name), FLogindOwner(Login1::Name)
{
    FUPowerOwner.OnChanged = [this](const std::string& owner) { OwnerChanged(owner); };
    FDisplay.OnRead = [this] { ReadDone(); };
    FBatteries.OnChanged = [this] { DetailChanged(); };
}

TUPowerSource::~TUPowerSource()
{
    // The slots and the subscription let go with the members.
    FBus.Cancel(this);
}

TUPowerSource::TKey TUPowerSource::Key() const
{
    const TUPowerDisplayDevice::TReading& reading = FDisplay.Reading();
    const TSystemPowerStatus status = FDisplay.Status();
    const bool known = reading.Reachable;
    return TKey{status.ACLineStatus, status.BatteryLifePercent,
                known ? reading.State : std::numeric_limits<std::uint32_t>::max(),
                known ? reading.WarningLevel : std::numeric_limits<std::uint32_t>::max()};
}

bool TUPowerSource::GetSystemPowerStatus(TPowerSnapshot& snapshot)
{
    snapshot = Snapshot();
    return FDisplay.Reading().Reachable;
}

bool TUPowerSource::GetSystemPowerStatus(TSystemPowerStatus& status)
{
    status = FDisplay.Status();
    return FDisplay.Reading().Reachable;
}

TPowerSnapshot TUPowerSource::Snapshot() const
{
    return TPowerSnapshot{FDisplay.Status(), GetPowerDetail()};
}

TPowerDetail TUPowerSource::GetPowerDetail() const
{
    const TUPowerDisplayDevice::TReading& reading = FDisplay.Reading();
    TPowerDetail detail;
    detail.LastSleep = FSleep.Last();
    detail.Reachable = reading.Reachable;
    if (!reading.Reachable)
        return detail;
    detail.OnBattery = reading.OnBattery;
    detail.Present = reading.IsPresent && reading.Type == UPower::dtBattery;
    detail.State = reading.State;
    detail.Percentage = reading.Percentage;
    detail.TimeToEmpty = reading.TimeToEmpty;
    detail.TimeToFull = reading.TimeToFull;
    detail.EnergyRate = reading.EnergyRate;
    detail.Energy = reading.Energy;
    detail.Capacity = reading.Capacity;
    detail.WarningLevel = reading.WarningLevel;
    FBatteries.Fill(detail);
    return detail;
}

void TUPowerSource::Start(std::chrono::milliseconds limit)
{
    if (FStarted)
        return;
    if (!FBus.Connected()) {
        FStarted = true;
        return;
    }

    FDisconnect = FBus.SubscribeDisconnect([this] {
        DropSlots();
        // A daemon that shuts down in order tells us of UPower leaving first;
        // that broadcast has already said it all.
        const bool wasReachable = FDisplay.Reading().Reachable;
        FDisplay.Forget();
        if (FStarted && wasReachable)
            Broadcast();
    });
    // Joined again after a fault: the matches are still held; who owns the
    // names, and what UPower says, is asked anew, and broadcast when read.
    FRejoin = FBus.SubscribeRejoin([this] {
        FUPowerOwner.Start(FBus);
        FLogindOwner.Start(FBus);
        Read();
    });

    // Subscribing first: the bus handles our requests in order, so no change
    // can fall between the reading and the subscriptions.
    Subscribe();
    Read();
    FBus.RunUntil([this] { return !FDisplay.Pending(); }, limit);
    if (FDisplay.Pending())
        DebugLog("UPower has not answered within %lld ms; its answer is awaited on the event loop",
                 static_cast<long long>(limit.count()));
    // Whatever answered in time counts now. A late answer is still awaited, on
    // the event loop, and broadcast when it comes: a busy UPower stays on the
    // bus, so no NameOwnerChanged would ever ask again.
    FDisplay.CountAnswers();
    FStarted = true;
}

void TUPowerSource::Subscribe()
{
    if (!FBus.Connected())
        return;
    // Anyone may send a signal straight to us, past the rules' senders: the
    // handlers take it only from the name's owner of the moment.
    FUPowerOwner.Start(FBus);
    FLogindOwner.Start(FBus);
    FBus.AddMatch(FMatchManager, ManagerChangedRule(), BusCallback<&TUPowerSource::ManagerChanged>(this));
    FBus.AddMatch(FMatchDevice, UPowerProperties::DeviceChangedRule(UPower::DisplayDevicePath),
                  BusCallback<&TUPowerSource::DisplayDeviceChanged>(this));
    FBus.AddMatch(FMatchSleep, PrepareForSleepRule(), BusCallback<&TUPowerSource::PrepareForSleep>(this));
    FBus.AddMatch(FMatchAdded, DeviceListRule(UPower::DeviceAdded), BusCallback<&TUPowerSource::DeviceAdded>(this));
    FBus.AddMatch(FMatchRemoved, DeviceListRule(UPower::DeviceRemoved),
                  BusCallback<&TUPowerSource::DeviceRemoved>(this));
}

void TUPowerSource::Read()
{
    CancelRead();
    FDisplay.Read();
    // The batteries are not waited for, at start-up or later: they are only
    // detail, and make no broadcast.
    FBatteries.Enumerate();
    if (!FDisplay.Pending())
        ReadDone();
}

void TUPowerSource::CancelRead()
{
    FDisplay.CancelRead();
    FBatteries.Clear();
}

void TUPowerSource::DropSlots()
{
    CancelRead();
    FMatchManager.Reset();
    FMatchDevice.Reset();
    FUPowerOwner.Stop();
    FLogindOwner.Stop();
    FMatchSleep.Reset();
    FMatchAdded.Reset();
    FMatchRemoved.Reset();
}

void TUPowerSource::ReadDone()
{
    FDisplay.CountAnswers();
    // A reading that ends after start-up (UPower joining the bus, or a first
    // answer that came late): one broadcast, sent once the new values are in.
    if (FStarted)
        Broadcast();
}

void TUPowerSource::Broadcast()
{
    DetailChanged();
    FBus.Post(this, [this] {
        if (OnPowerBroadcast)
            OnPowerBroadcast(Snapshot());
    });
}

void TUPowerSource::DetailChanged()
{
    // Real UPower sends several signals for one event: one call for them all.
    if (FDetailPosted)
        return;
    FDetailPosted = true;
    FBus.Post(this, [this] {
        FDetailPosted = false;
        if (OnDetailChange)
            OnDetailChange(Snapshot());
    });
}

void TUPowerSource::Lost()
{
    CancelRead();
    FDisplay.Forget();
    if (FStarted)
        Broadcast();
}

void TUPowerSource::Changed(TBusMessage& message, bool device)
{
    const TKey before = Key();
    TUPowerDisplayDevice::TChange change;
    if (!FDisplay.Change(message, device, change))
        return;
    FSleep.Changed(change.MainsChanged, change.NewCharge, FDisplay.Reading().Percentage);
    if (FStarted && Key() != before)
        Broadcast();
    else if (FStarted)
        DetailChanged();
}

void TUPowerSource::ManagerChanged(TBusMessage& m)
{
    if (FUPowerOwner.Sent(m, "UPower's PropertiesChanged"))
        Changed(m, false);
}

void TUPowerSource::DisplayDeviceChanged(TBusMessage& m)
{
    if (FUPowerOwner.Sent(m, "The display device's PropertiesChanged"))
        Changed(m, true);
}

void TUPowerSource::DeviceChanged(TBusMessage& m)
{
    if (FUPowerOwner.Sent(m, "A battery's PropertiesChanged"))
        FBatteries.Changed(m);
}

void TUPowerSource::OwnerChanged(const std::string& owner)
{
    if (owner.empty()) {
        Lost();
    } else {
        // A new owner knows nothing of the old one's values.
        FDisplay.Forget();
        Read();
    }
}

void TUPowerSource::PrepareForSleep(TBusMessage& m)
{
    if (!FLogindOwner.Sent(m, "PrepareForSleep"))
        return;
    bool sleeping = false;
    if (!TBusReader(m).Read(sleeping))
        return;
    FSleep.Sleeping(sleeping, FDisplay.HasCharge(), FDisplay.Reading().Percentage);
    if (!sleeping && FStarted)
        Broadcast();
}

void TUPowerSource::DeviceAdded(TBusMessage& m)
{
    if (!FUPowerOwner.Sent(m, "DeviceAdded"))
        return;
    std::string path;
    if (TBusReader(m).ReadObjectPath(path))
        FBatteries.Add(path);
}

void TUPowerSource::DeviceRemoved(TBusMessage& m)
{
    if (!FUPowerOwner.Sent(m, "DeviceRemoved"))
        return;
    std::string path;
    if (TBusReader(m).ReadObjectPath(path))
        FBatteries.Remove(path);
}
