#include "platform/bus/upowersource.h"

#include "platform/bus/buscallback.h"
#include "platform/bus/busnames.h"
#include "platform/bus/busread.h"
#include "platform/base/debuglog.h"
#include "platform/base/exception.h"
#include "platform/bus/busconnection.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>
#include <utility>

namespace {

using namespace BusNames;

// The signals the source follows. Subscribing narrows each to UPower's own
// objects (or logind's, or the bus's for UPower's name).
std::string ManagerChangedRule()
{
    return SignalRule(UPower::Name, UPower::Path, DBus::PropertiesInterface, DBus::PropertiesChanged,
                      UPower::Interface);
}
std::string DeviceChangedRule(const std::string& path)
{
    return SignalRule(UPower::Name, path, DBus::PropertiesInterface, DBus::PropertiesChanged,
                      UPower::DeviceInterface);
}
std::string PrepareForSleepRule()
{
    return SignalRule(Login1::Name, Login1::Path, Login1::ManagerInterface, Login1::PrepareForSleep);
}
std::string DeviceListRule(const char* member)
{
    return SignalRule(UPower::Name, UPower::Path, UPower::Interface, member);
}

constexpr std::uint32_t DeviceStateDischarging = 2;

// How long after a resume UPower's first new charge still counts as the charge
// the sleep left: it reads the batteries again once the machine is up.
constexpr std::int64_t ResumeSettleMs = 30000;

// A clock that goes on while the machine sleeps (the monotonic one stops,
// the wall clock may be set on waking).
std::int64_t BootTimeMs()
{
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// UPower's values have their ranges: a percentage from 0 to 100, an energy,
// a power or a time never below 0. A daemon or a driver that sends more is
// held to the nearer end here, where the values come in, so that nothing
// further on meets them; a value that is no number stays so, and reads as
// unknown.
bool ReadPercent(TBusReader& m, double& value)
{
    if (!ReadVariant(m, value))
        return false;
    if (!std::isnan(value))
        value = std::clamp(value, 0.0, 100.0);
    return true;
}

template <class T>
bool ReadNotNegative(TBusReader& m, T& value)
{
    if (!ReadVariant(m, value))
        return false;
    if (value < T{})
        value = T{};
    return true;
}


// A model name is shown as it comes, so a daemon or a device that sends a
// book is cut short here (on a character's boundary).
constexpr std::size_t LongestModel = 96;

bool ReadModel(TBusReader& m, std::string& model)
{
    if (!ReadVariant(m, model))
        return false;
    if (model.size() > LongestModel) {
        std::size_t cut = LongestModel;
        while (cut > 0 && (static_cast<unsigned char>(model[cut]) & 0xC0) == 0x80)
            --cut;
        model.resize(cut);
    }
    return true;
}

// UPower's properties the source reads, each with where it goes: the
// manager's, the display device's, a listed device's. A property one of
// them does not read has no reader there.
using TReading = TUPowerSource::TReading;
using TDeviceValues = TUPowerSource::TDeviceValues;
struct TProperty {
    const char* Name;
    bool (*Manager)(TReading&, TBusReader&);
    bool (*Display)(TReading&, TBusReader&);
    bool (*Listed)(TDeviceValues&, TBusReader&);
};

const TProperty Properties[] = {
    {"OnBattery", [](TReading& r, TBusReader& m) { return ReadVariant(m, r.OnBattery); }, nullptr, nullptr},
    {"Type", nullptr, [](TReading& r, TBusReader& m) { return ReadVariant(m, r.Type); },
     [](TDeviceValues& d, TBusReader& m) { return ReadVariant(m, d.Type); }},
    {"State", nullptr, [](TReading& r, TBusReader& m) { return ReadVariant(m, r.State); },
     [](TDeviceValues& d, TBusReader& m) { return ReadVariant(m, d.Battery.State); }},
    {"WarningLevel", nullptr, [](TReading& r, TBusReader& m) { return ReadVariant(m, r.WarningLevel); },
     [](TDeviceValues& d, TBusReader& m) { return ReadVariant(m, d.WarningLevel); }},
    {"Percentage", nullptr, [](TReading& r, TBusReader& m) { return ReadPercent(m, r.Percentage); },
     [](TDeviceValues& d, TBusReader& m) { return ReadPercent(m, d.Battery.Percentage); }},
    {"IsPresent", nullptr, [](TReading& r, TBusReader& m) { return ReadVariant(m, r.IsPresent); },
     [](TDeviceValues& d, TBusReader& m) { return ReadVariant(m, d.IsPresent); }},
    {"Capacity", nullptr, [](TReading& r, TBusReader& m) { return ReadPercent(m, r.Capacity); },
     [](TDeviceValues& d, TBusReader& m) { return ReadPercent(m, d.Battery.Capacity); }},
    {"TimeToEmpty", nullptr, [](TReading& r, TBusReader& m) { return ReadNotNegative(m, r.TimeToEmpty); }, nullptr},
    {"TimeToFull", nullptr, [](TReading& r, TBusReader& m) { return ReadNotNegative(m, r.TimeToFull); }, nullptr},
    {"EnergyRate", nullptr, [](TReading& r, TBusReader& m) { return ReadNotNegative(m, r.EnergyRate); }, nullptr},
    {"Energy", nullptr, [](TReading& r, TBusReader& m) { return ReadNotNegative(m, r.Energy); }, nullptr},
    {"PowerSupply", nullptr, nullptr, [](TDeviceValues& d, TBusReader& m) { return ReadVariant(m, d.PowerSupply); }},
    {"Model", nullptr, nullptr, [](TDeviceValues& d, TBusReader& m) { return ReadModel(m, d.Model); }},
    {"BatteryLevel", nullptr, nullptr,
     [](TDeviceValues& d, TBusReader& m) { return ReadVariant(m, d.BatteryLevel); }},
    {"EnergyFull", nullptr, nullptr,
     [](TDeviceValues& d, TBusReader& m) { return ReadNotNegative(m, d.Battery.EnergyFull); }},
    {"EnergyFullDesign", nullptr, nullptr,
     [](TDeviceValues& d, TBusReader& m) { return ReadNotNegative(m, d.Battery.EnergyFullDesign); }},
    {"ChargeThresholdSupported", nullptr, nullptr,
     [](TDeviceValues& d, TBusReader& m) { return ReadVariant(m, d.Battery.ChargeThresholdSupported); }},
    {"ChargeThresholdEnabled", nullptr, nullptr,
     [](TDeviceValues& d, TBusReader& m) { return ReadVariant(m, d.Battery.ChargeThresholdEnabled); }},
    // UPower says 4294967295 for a limit the machine leaves out.
    {"ChargeStartThreshold", nullptr, nullptr,
     [](TDeviceValues& d, TBusReader& m) { return ReadVariant(m, d.Battery.ChargeStartThreshold); }},
    {"ChargeEndThreshold", nullptr, nullptr,
     [](TDeviceValues& d, TBusReader& m) { return ReadVariant(m, d.Battery.ChargeEndThreshold); }},
};

const TProperty* FindProperty(const char* name)
{
    for (const TProperty& property : Properties) {
        if (std::strcmp(name, property.Name) == 0)
            return &property;
    }
    return nullptr;
}

// False, and the caller skips the value, for a property the object does not
// read or a value of another type.
bool Apply(TReading& reading, bool device, const char* name, TBusReader& m)
{
    const TProperty* property = FindProperty(name);
    const auto read = property ? (device ? property->Display : property->Manager) : nullptr;
    return read && read(reading, m);
}

bool ApplyListed(TDeviceValues& device, const char* name, TBusReader& m)
{
    const TProperty* property = FindProperty(name);
    return property && property->Listed && property->Listed(device, m);
}

// A method call's error answer, for the log.
void LogCallError(const char* method, const char* path, const TBusMessage& m)
{
    if (!DebugEnabled())
        return;
    DebugLog("UPower %s on %s failed: %s: %s", method, path, ErrorName(m).c_str(), ErrorText(m).c_str());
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
    : FBus(bus), FUPowerOwner(UPower::Name), FLogindOwner(Login1::Name)
{
    FUPowerOwner.OnChanged = [this](const std::string& owner) { OwnerChanged(owner); };
}

TUPowerSource::~TUPowerSource()
{
    // The slots and the subscription let go with the members.
    FBus.Cancel(this);
}

TSystemPowerStatus TUPowerSource::Map(const TReading& reading)
{
    TSystemPowerStatus status;
    if (!reading.Reachable)
        return status;

    status.ACLineStatus = reading.OnBattery ? 0 : 1;

    const bool battery = reading.IsPresent && reading.Type == UPower::dtBattery;
    if (!battery)
        return status;

    if (std::isfinite(reading.Percentage))
        status.BatteryLifePercent =
            static_cast<std::uint8_t>(std::lround(std::clamp(reading.Percentage, 0.0, 100.0)));

    // A battery can discharge on mains power (a charger too weak for the
    // load), but the time left is only an estimate of running on battery, so
    // on mains it stays undetermined. The display reads the time as a signed
    // 32-bit number; an estimate past that range is no estimate.
    if (reading.OnBattery && reading.State == DeviceStateDischarging && reading.TimeToEmpty > 0 &&
        reading.TimeToEmpty <= std::numeric_limits<std::int32_t>::max())
        status.BatteryLifeTime = static_cast<std::uint32_t>(reading.TimeToEmpty);
    return status;
}

bool TUPowerSource::ReadChange(TReading& reading, bool device, TBusReader& m)
{
    TReading read = reading;
    if (!ReadProperties(m, [&](const char* name, TBusReader& msg) { return Apply(read, device, name, msg); }))
        return false;
    reading = read;
    return true;
}

bool TUPowerSource::ReadDevice(TDeviceValues& values, TBusReader& m)
{
    TDeviceValues read = values;
    if (!ReadProperties(m, [&](const char* name, TBusReader& msg) { return ApplyListed(read, name, msg); }))
        return false;
    values = std::move(read);
    return true;
}

bool TUPowerSource::IsBattery(const TDeviceValues& device)
{
    return device.Type == UPower::dtBattery && device.PowerSupply;
}

bool TUPowerSource::IsPeripheral(const TDeviceValues& device)
{
    // A mains adapter never has a battery, and powers the machine anyway.
    return !device.PowerSupply && device.Type != UPower::dtLinePower;
}

TUPowerSource::TKey TUPowerSource::Key() const
{
    const TSystemPowerStatus status = Map(FReading);
    const bool known = FReading.Reachable;
    return TKey{status.ACLineStatus, status.BatteryLifePercent,
                known ? FReading.State : std::numeric_limits<std::uint32_t>::max(),
                known ? FReading.WarningLevel : std::numeric_limits<std::uint32_t>::max()};
}

bool TUPowerSource::GetSystemPowerStatus(TPowerSnapshot& snapshot)
{
    snapshot = Snapshot();
    return FReading.Reachable;
}

bool TUPowerSource::GetSystemPowerStatus(TSystemPowerStatus& status)
{
    status = Map(FReading);
    return FReading.Reachable;
}

TPowerSnapshot TUPowerSource::Snapshot() const
{
    return TPowerSnapshot{Map(FReading), GetPowerDetail()};
}

TPowerDetail TUPowerSource::GetPowerDetail() const
{
    TPowerDetail detail;
    detail.LastSleep = FLastSleep;
    detail.Reachable = FReading.Reachable;
    if (!FReading.Reachable)
        return detail;
    detail.OnBattery = FReading.OnBattery;
    detail.Present = FReading.IsPresent && FReading.Type == UPower::dtBattery;
    detail.State = FReading.State;
    detail.Percentage = FReading.Percentage;
    detail.TimeToEmpty = FReading.TimeToEmpty;
    detail.TimeToFull = FReading.TimeToFull;
    detail.EnergyRate = FReading.EnergyRate;
    detail.Energy = FReading.Energy;
    detail.Capacity = FReading.Capacity;
    detail.WarningLevel = FReading.WarningLevel;
    for (const auto& entry : FDevices) {
        const TDevice& device = *entry.second;
        const TDeviceValues& values = device.Values;
        if (!device.Read || !values.IsPresent)
            continue;
        if (IsBattery(values)) {
            detail.Batteries.push_back(values.Battery);
            detail.Batteries.back().Path = device.Path;
        } else if (IsPeripheral(values)) {
            detail.Peripherals.push_back(TPeripheralDetail{device.Path, values.Type, values.Model,
                                                           values.Battery.Percentage, values.BatteryLevel,
                                                           values.Battery.State, values.WarningLevel});
        }
    }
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
        const bool wasReachable = FReading.Reachable;
        FReading = TReading{};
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
    FBus.RunUntil([this] { return !FManagerCall.Slot.Pending() && !FDeviceCall.Slot.Pending(); }, limit);
    if (FManagerCall.Slot.Pending() || FDeviceCall.Slot.Pending())
        DebugLog("UPower has not answered within %lld ms; its answer is awaited on the event loop",
                 static_cast<long long>(limit.count()));
    // Whatever answered in time counts now. A late answer is still awaited, on
    // the event loop, and broadcast when it comes: a busy UPower stays on the
    // bus, so no NameOwnerChanged would ever ask again.
    FReading.Reachable = FManagerAnswered;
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
    FBus.AddMatch(FMatchDevice, DeviceChangedRule(UPower::DisplayDevicePath),
                  BusCallback<&TUPowerSource::DisplayDeviceChanged>(this));
    FBus.AddMatch(FMatchSleep, PrepareForSleepRule(), BusCallback<&TUPowerSource::PrepareForSleep>(this));
    FBus.AddMatch(FMatchAdded, DeviceListRule(UPower::DeviceAdded), BusCallback<&TUPowerSource::DeviceAdded>(this));
    FBus.AddMatch(FMatchRemoved, DeviceListRule(UPower::DeviceRemoved),
                  BusCallback<&TUPowerSource::DeviceRemoved>(this));
}

void TUPowerSource::Read()
{
    CancelRead();
    FManagerAnswered = false;
    if (!FBus.Connected())
        return;
    TBusMessage manager = TBusMessage::MethodCall(UPower::Name, UPower::Path, DBus::PropertiesInterface, DBus::GetAll);
    manager.Append().String(UPower::Interface);
    FBus.Call(manager, &FManagerCall.Slot, BusCallback<&TPendingCall::Answered>(&FManagerCall));
    TBusMessage device =
        TBusMessage::MethodCall(UPower::Name, UPower::DisplayDevicePath, DBus::PropertiesInterface, DBus::GetAll);
    device.Append().String(UPower::DeviceInterface);
    FBus.Call(device, &FDeviceCall.Slot, BusCallback<&TPendingCall::Answered>(&FDeviceCall));
    // The batteries are not waited for, at start-up or later: they are only
    // detail, and make no broadcast.
    Enumerate();
    if (!FManagerCall.Slot.Pending() && !FDeviceCall.Slot.Pending())
        ReadDone();
}

void TUPowerSource::CancelRead()
{
    FManagerCall.Slot.Reset();
    FDeviceCall.Slot.Reset();
    FEnumerateCall.Reset();
    FDevices.clear();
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
    FReading.Reachable = FManagerAnswered;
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
    FReading = TReading{};
    if (FStarted)
        Broadcast();
}

void TUPowerSource::Changed(TBusMessage& message, bool device)
{
    TBusReader m(message);
    std::string interface;
    if (!m.Read(interface))
        return;
    if (interface != (device ? UPower::DeviceInterface : UPower::Interface))
        return;

    const TKey before = Key();
    TReading reading = FReading;
    bool newCharge = false;
    const bool ok = ReadProperties(m, [&](const char* name, TBusReader& msg) {
        newCharge = newCharge || (device && std::strcmp(name, "Percentage") == 0);
        return Apply(reading, device, name, msg);
    });
    if (!ok)
        return; // a malformed signal changes nothing
    const bool mainsChanged = reading.OnBattery != FReading.OnBattery;
    FReading = reading;
    if (FSettleUntil != 0) {
        // Plugged in or out, the charge from here on is the charger's doing.
        if (mainsChanged || BootTimeMs() > FSettleUntil) {
            FSettleUntil = 0;
        } else if (newCharge && std::isfinite(FReading.Percentage)) {
            FLastSleep.PercentAfter = FReading.Percentage;
            FSettleUntil = 0;
        }
    }
    if (FStarted && Key() != before)
        Broadcast();
    else if (FStarted)
        DetailChanged();
}

void TUPowerSource::Sleeping(bool sleeping)
{
    const bool battery = FReading.Reachable && FReading.IsPresent && FReading.Type == UPower::dtBattery &&
                         std::isfinite(FReading.Percentage);
    if (sleeping) {
        FAsleep = true;
        FSettleUntil = 0;
        FSleptAt = BootTimeMs();
        FSleptWithBattery = battery;
        FPercentAtSleep = FReading.Percentage;
        return;
    }
    if (!FAsleep)
        return; // a resume we never saw begin
    FAsleep = false;
    if (!FSleptWithBattery || !battery)
        return; // the last known cost stays
    const std::int64_t now = BootTimeMs();
    FLastSleep.Known = true;
    FLastSleep.Seconds = std::max<std::int64_t>(0, now - FSleptAt) / 1000;
    FLastSleep.PercentBefore = FPercentAtSleep;
    FLastSleep.PercentAfter = FReading.Percentage;
    FSettleUntil = now + ResumeSettleMs;
}

// ---- The listed devices ------------------------------------------------------

void TUPowerSource::Enumerate()
{
    if (!FBus.Connected())
        return;
    const TBusMessage call =
        TBusMessage::MethodCall(UPower::Name, UPower::Path, UPower::Interface, UPower::EnumerateDevices);
    FBus.Call(call, &FEnumerateCall, BusCallback<&TUPowerSource::Enumerated>(this));
}

void TUPowerSource::Enumerated(TBusMessage& m)
{
    FEnumerateCall.Reset();
    if (m.IsError()) {
        LogCallError(UPower::EnumerateDevices, UPower::Path, m);
        return;
    }
    TBusReader reader(m);
    if (!reader.EnterArray("o"))
        return;
    std::string path;
    while (reader.ReadObjectPath(path))
        AddDevice(path);
}

void TUPowerSource::AddDevice(const std::string& path)
{
    if (!FBus.Connected() || path == UPower::DisplayDevicePath || FDevices.count(path))
        return;
    auto device = std::unique_ptr<TDevice>(new TDevice{*this, path, {}, {}, false, {}});
    // Listening first, so that no change falls between the answer and the
    // listening. A device that turns out to have no battery (a mains
    // adapter) is not listened to: its news is no reason to wake.
    FBus.AddMatch(device->Match, DeviceChangedRule(path), BusCallback<&TUPowerSource::DeviceChanged>(this));
    TBusMessage call = TBusMessage::MethodCall(UPower::Name, path, DBus::PropertiesInterface, DBus::GetAll);
    call.Append().String(UPower::DeviceInterface);
    if (!FBus.Call(call, &device->Call, BusCallback<&TDevice::Answered>(device.get())))
        return;
    FDevices.emplace(path, std::move(device));
}

void TUPowerSource::RemoveDevice(const std::string& path)
{
    if (FDevices.erase(path) != 0)
        DetailChanged();
}

void TUPowerSource::DeviceChanged(TBusMessage& message)
{
    if (!FUPowerOwner.Sent(message, "A battery's PropertiesChanged"))
        return;
    const auto found = FDevices.find(message.Path());
    if (found == FDevices.end())
        return;
    TBusReader m(message);
    std::string interface;
    if (!m.Read(interface) || interface != UPower::DeviceInterface)
        return;
    if (ReadDevice(found->second->Values, m))
        DetailChanged();
}

void TUPowerSource::DeviceAnswered(TDevice& device, TBusMessage& message)
{
    device.Call.Reset();
    if (message.IsError()) {
        LogCallError(DBus::GetAll, device.Path.c_str(), message);
        RemoveDevice(device.Path); // gone before it answered
        return;
    }
    TBusReader m(message);
    if (!ReadDevice(device.Values, m)) {
        RemoveDevice(device.Path);
        return;
    }
    device.Read = true;
    if (device.Values.Type == UPower::dtBattery || IsPeripheral(device.Values))
        DetailChanged();
    else
        device.Match.Reset();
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

void TUPowerSource::OwnerChanged(const std::string& owner)
{
    if (owner.empty()) {
        Lost();
    } else {
        // A new owner knows nothing of the old one's values.
        FReading = TReading{};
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
    Sleeping(sleeping);
    if (!sleeping && FStarted)
        Broadcast();
}

void TUPowerSource::Answered(TPendingCall& call, TBusMessage& m)
{
    call.Slot.Reset();
    if (m.IsError()) {
        LogCallError(DBus::GetAll, call.Device ? UPower::DisplayDevicePath : UPower::Path, m);
    } else {
        TBusReader reader(m);
        if (ReadChange(FReading, call.Device, reader) && !call.Device)
            FManagerAnswered = true;
    }
    if (!FManagerCall.Slot.Pending() && !FDeviceCall.Slot.Pending())
        ReadDone();
}

void TUPowerSource::TPendingCall::Answered(TBusMessage& m)
{
    Owner.Answered(*this, m);
}

void TUPowerSource::DeviceAdded(TBusMessage& m)
{
    if (!FUPowerOwner.Sent(m, "DeviceAdded"))
        return;
    std::string path;
    if (TBusReader(m).ReadObjectPath(path))
        AddDevice(path);
}

void TUPowerSource::DeviceRemoved(TBusMessage& m)
{
    if (!FUPowerOwner.Sent(m, "DeviceRemoved"))
        return;
    std::string path;
    if (TBusReader(m).ReadObjectPath(path))
        RemoveDevice(path);
}

void TUPowerSource::TDevice::Answered(TBusMessage& m)
{
    Owner.DeviceAnswered(*this, m);
}
