#include "platform/bus/upowersource.h"

#include "platform/bus/busread.h"
#include "platform/files/exception.h"
#include "platform/bus/systembus.h"

#include <systemd/sd-bus.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>

namespace {

constexpr const char* UPowerName = "org.freedesktop.UPower";
constexpr const char* ManagerPath = "/org/freedesktop/UPower";
constexpr const char* ManagerInterface = "org.freedesktop.UPower";
constexpr const char* DevicePath = "/org/freedesktop/UPower/devices/DisplayDevice";
constexpr const char* DeviceInterface = "org.freedesktop.UPower.Device";
constexpr const char* PropertiesInterface = "org.freedesktop.DBus.Properties";

constexpr const char* ManagerChangedRule =
    "type='signal',sender='org.freedesktop.UPower',path='/org/freedesktop/UPower',"
    "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',arg0='org.freedesktop.UPower'";
constexpr const char* DeviceChangedRule =
    "type='signal',sender='org.freedesktop.UPower',path='/org/freedesktop/UPower/devices/DisplayDevice',"
    "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',arg0='org.freedesktop.UPower.Device'";
constexpr const char* OwnerChangedRule =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
    "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.freedesktop.UPower'";
constexpr const char* PrepareForSleepRule =
    "type='signal',sender='org.freedesktop.login1',path='/org/freedesktop/login1',"
    "interface='org.freedesktop.login1.Manager',member='PrepareForSleep'";
constexpr const char* DeviceAddedRule =
    "type='signal',sender='org.freedesktop.UPower',path='/org/freedesktop/UPower',"
    "interface='org.freedesktop.UPower',member='DeviceAdded'";
constexpr const char* DeviceRemovedRule =
    "type='signal',sender='org.freedesktop.UPower',path='/org/freedesktop/UPower',"
    "interface='org.freedesktop.UPower',member='DeviceRemoved'";
// One listed device's changes. Object paths hold no quote.
std::string DeviceChangedRuleFor(const std::string& path)
{
    return "type='signal',sender='org.freedesktop.UPower',path='" + path +
           "',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
           "arg0='org.freedesktop.UPower.Device'";
}

constexpr std::uint32_t DeviceTypeBattery = 2;
constexpr std::uint32_t DeviceStateDischarging = 2;

// How long after a resume a new charge from UPower still counts as the charge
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

bool ApplyManager(TUPowerSource::TReading& reading, const char* name, sd_bus_message* m)
{
    if (std::strcmp(name, "OnBattery") == 0)
        return ReadVariant(m, reading.OnBattery);
    return false;
}

bool ApplyDevice(TUPowerSource::TReading& reading, const char* name, sd_bus_message* m)
{
    if (std::strcmp(name, "Type") == 0)
        return ReadVariant(m, reading.Type);
    if (std::strcmp(name, "State") == 0)
        return ReadVariant(m, reading.State);
    if (std::strcmp(name, "WarningLevel") == 0)
        return ReadVariant(m, reading.WarningLevel);
    if (std::strcmp(name, "Percentage") == 0)
        return ReadVariant(m, reading.Percentage);
    if (std::strcmp(name, "TimeToEmpty") == 0)
        return ReadVariant(m, reading.TimeToEmpty);
    if (std::strcmp(name, "IsPresent") == 0)
        return ReadVariant(m, reading.IsPresent);
    if (std::strcmp(name, "TimeToFull") == 0)
        return ReadVariant(m, reading.TimeToFull);
    if (std::strcmp(name, "EnergyRate") == 0)
        return ReadVariant(m, reading.EnergyRate);
    if (std::strcmp(name, "Capacity") == 0)
        return ReadVariant(m, reading.Capacity);
    return false;
}

bool Apply(TUPowerSource::TReading& reading, bool device, const char* name, sd_bus_message* m)
{
    return device ? ApplyDevice(reading, name, m) : ApplyManager(reading, name, m);
}

// The properties of a listed device that tell whether it is a battery of the
// machine, and the battery's own values.
struct TDeviceReading {
    std::uint32_t Type = 0;
    bool PowerSupply = false;
    bool IsPresent = false;
    TBatteryDetail Battery;
};

bool ApplyListed(TDeviceReading& device, const char* name, sd_bus_message* m)
{
    if (std::strcmp(name, "Type") == 0)
        return ReadVariant(m, device.Type);
    if (std::strcmp(name, "PowerSupply") == 0)
        return ReadVariant(m, device.PowerSupply);
    if (std::strcmp(name, "IsPresent") == 0)
        return ReadVariant(m, device.IsPresent);
    if (std::strcmp(name, "Percentage") == 0)
        return ReadVariant(m, device.Battery.Percentage);
    if (std::strcmp(name, "State") == 0)
        return ReadVariant(m, device.Battery.State);
    if (std::strcmp(name, "Capacity") == 0)
        return ReadVariant(m, device.Battery.Capacity);
    if (std::strcmp(name, "EnergyFull") == 0)
        return ReadVariant(m, device.Battery.EnergyFull);
    if (std::strcmp(name, "EnergyFullDesign") == 0)
        return ReadVariant(m, device.Battery.EnergyFullDesign);
    return false;
}

// A device's signal or answer, over what is known of it.
bool ReadListed(TDeviceReading& reading, sd_bus_message* m)
{
    return ReadProperties(m, [&](const char* name, sd_bus_message* msg) { return ApplyListed(reading, name, msg); });
}

// AddMatch failing (a strict bus policy) only costs us that signal; without
// an install callback sd-bus would drop the whole connection instead.
int IgnoreInstallResult(sd_bus_message*, void*, sd_bus_error*)
{
    return 0;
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

struct TUPowerSource::THandlers {
    static int OnManagerProperties(sd_bus_message* m, void* data, sd_bus_error* error);
    static int OnDeviceProperties(sd_bus_message* m, void* data, sd_bus_error* error);
    static int OnNameOwnerChanged(sd_bus_message* m, void* data, sd_bus_error* error);
    static int OnPrepareForSleep(sd_bus_message* m, void* data, sd_bus_error* error);
    static int OnGetAll(sd_bus_message* m, void* data, sd_bus_error* error);
    static int OnEnumerated(sd_bus_message* m, void* data, sd_bus_error* error);
    static int OnDeviceAdded(sd_bus_message* m, void* data, sd_bus_error* error);
    static int OnDeviceRemoved(sd_bus_message* m, void* data, sd_bus_error* error);
    static int OnListedDeviceChanged(sd_bus_message* m, void* data, sd_bus_error* error);
    static int OnDeviceGetAll(sd_bus_message* m, void* data, sd_bus_error* error);
};

TUPowerSource::TUPowerSource(TSystemBus& bus) : FBus(bus) {}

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

    const bool battery = reading.IsPresent && reading.Type == DeviceTypeBattery;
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

TUPowerSource::TKey TUPowerSource::Key() const
{
    const TSystemPowerStatus status = Map(FReading);
    const bool known = FReading.Reachable;
    return TKey{status.ACLineStatus, status.BatteryLifePercent,
                known ? FReading.State : std::numeric_limits<std::uint32_t>::max(),
                known ? FReading.WarningLevel : std::numeric_limits<std::uint32_t>::max()};
}

bool TUPowerSource::GetSystemPowerStatus(TSystemPowerStatus& status)
{
    status = Map(FReading);
    return FReading.Reachable;
}

TPowerDetail TUPowerSource::GetPowerDetail() const
{
    TPowerDetail detail;
    detail.LastSleep = FLastSleep;
    detail.Reachable = FReading.Reachable;
    if (!FReading.Reachable)
        return detail;
    detail.OnBattery = FReading.OnBattery;
    detail.Present = FReading.IsPresent && FReading.Type == DeviceTypeBattery;
    detail.State = FReading.State;
    detail.Percentage = FReading.Percentage;
    detail.TimeToEmpty = FReading.TimeToEmpty;
    detail.TimeToFull = FReading.TimeToFull;
    detail.EnergyRate = FReading.EnergyRate;
    detail.Capacity = FReading.Capacity;
    detail.WarningLevel = FReading.WarningLevel;
    for (const auto& entry : FDevices) {
        const TDevice& device = *entry.second;
        if (device.Read && device.Type == DeviceTypeBattery && device.PowerSupply && device.IsPresent) {
            detail.Batteries.push_back(device.Battery);
            detail.Batteries.back().Path = device.Path;
        }
    }
    return detail;
}

void TUPowerSource::Start(std::chrono::milliseconds limit)
{
    if (FStarted)
        return;
    if (!FBus.Bus()) {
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

    // Subscribing first: the bus handles our requests in order, so no change
    // can fall between the reading and the subscriptions.
    Subscribe();
    Read();
    FBus.RunUntil([this] { return !FManagerCall.Slot.Pending() && !FDeviceCall.Slot.Pending(); }, limit);
    // Whatever answered in time counts now. A late answer is still awaited, on
    // the event loop, and broadcast when it comes: a busy UPower stays on the
    // bus, so no NameOwnerChanged would ever ask again.
    FReading.Reachable = FManagerAnswered;
    FStarted = true;
}

void TUPowerSource::Subscribe()
{
    sd_bus* bus = FBus.Bus();
    if (!bus)
        return;
    sd_bus_add_match_async(bus, FMatchManager.Receive(), ManagerChangedRule, THandlers::OnManagerProperties,
                           IgnoreInstallResult, this);
    sd_bus_add_match_async(bus, FMatchDevice.Receive(), DeviceChangedRule, THandlers::OnDeviceProperties,
                           IgnoreInstallResult, this);
    sd_bus_add_match_async(bus, FMatchOwner.Receive(), OwnerChangedRule, THandlers::OnNameOwnerChanged,
                           IgnoreInstallResult, this);
    sd_bus_add_match_async(bus, FMatchSleep.Receive(), PrepareForSleepRule, THandlers::OnPrepareForSleep,
                           IgnoreInstallResult, this);
    sd_bus_add_match_async(bus, FMatchAdded.Receive(), DeviceAddedRule, THandlers::OnDeviceAdded,
                           IgnoreInstallResult, this);
    sd_bus_add_match_async(bus, FMatchRemoved.Receive(), DeviceRemovedRule, THandlers::OnDeviceRemoved,
                           IgnoreInstallResult, this);
}

void TUPowerSource::Read()
{
    CancelRead();
    FManagerAnswered = false;
    sd_bus* bus = FBus.Bus();
    if (!bus)
        return;
    sd_bus_call_method_async(bus, FManagerCall.Slot.Receive(), UPowerName, ManagerPath, PropertiesInterface,
                             "GetAll", THandlers::OnGetAll, &FManagerCall, "s", ManagerInterface);
    sd_bus_call_method_async(bus, FDeviceCall.Slot.Receive(), UPowerName, DevicePath, PropertiesInterface,
                             "GetAll", THandlers::OnGetAll, &FDeviceCall, "s", DeviceInterface);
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
    FMatchOwner.Reset();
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
            OnPowerBroadcast();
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
            OnDetailChange();
    });
}

void TUPowerSource::Lost()
{
    CancelRead();
    FReading = TReading{};
    if (FStarted)
        Broadcast();
}

void TUPowerSource::Changed(sd_bus_message* m, bool device)
{
    const char* interface = nullptr;
    if (sd_bus_message_read(m, "s", &interface) < 0 || interface == nullptr)
        return;
    if (std::strcmp(interface, device ? DeviceInterface : ManagerInterface) != 0)
        return;

    const TKey before = Key();
    TReading reading = FReading;
    const bool ok = ReadProperties(
        m, [&](const char* name, sd_bus_message* msg) { return Apply(reading, device, name, msg); });
    if (!ok)
        return; // a malformed signal changes nothing
    FReading = reading;
    if (device && FLastSleep.Known && BootTimeMs() <= FSettleUntil)
        FLastSleep.PercentAfter = FReading.Percentage;
    if (FStarted && Key() != before)
        Broadcast();
    else if (FStarted)
        DetailChanged();
}

void TUPowerSource::Sleeping(bool sleeping)
{
    const bool battery = FReading.Reachable && FReading.IsPresent && FReading.Type == DeviceTypeBattery &&
                         std::isfinite(FReading.Percentage);
    if (sleeping) {
        FAsleep = true;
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
    sd_bus* bus = FBus.Bus();
    if (!bus)
        return;
    sd_bus_call_method_async(bus, FEnumerateCall.Receive(), UPowerName, ManagerPath, ManagerInterface,
                             "EnumerateDevices", THandlers::OnEnumerated, this, "");
}

void TUPowerSource::Enumerated(sd_bus_message* m)
{
    FEnumerateCall.Reset();
    if (sd_bus_message_is_method_error(m, nullptr))
        return;
    if (sd_bus_message_enter_container(m, 'a', "o") < 0)
        return;
    const char* path = nullptr;
    while (sd_bus_message_read(m, "o", &path) > 0)
        AddDevice(path);
}

void TUPowerSource::AddDevice(const std::string& path)
{
    sd_bus* bus = FBus.Bus();
    if (!bus || path == DevicePath || FDevices.count(path))
        return;
    auto device = std::unique_ptr<TDevice>(new TDevice{*this, path, {}, {}, false, 0, false, false, {}});
    // Listening first, so that no change falls between the answer and the
    // listening. A device that turns out to be no battery is not listened to:
    // a mouse's charge is no reason to wake.
    sd_bus_add_match_async(bus, device->Match.Receive(), DeviceChangedRuleFor(path).c_str(),
                           THandlers::OnListedDeviceChanged, IgnoreInstallResult, this);
    if (sd_bus_call_method_async(bus, device->Call.Receive(), UPowerName, path.c_str(), PropertiesInterface,
                                 "GetAll", THandlers::OnDeviceGetAll, device.get(), "s", DeviceInterface) < 0)
        return;
    FDevices.emplace(path, std::move(device));
}

void TUPowerSource::RemoveDevice(const std::string& path)
{
    if (FDevices.erase(path) != 0)
        DetailChanged();
}

void TUPowerSource::DeviceChanged(sd_bus_message* m)
{
    const char* path = sd_bus_message_get_path(m);
    if (path == nullptr)
        return;
    const auto found = FDevices.find(path);
    if (found == FDevices.end())
        return;
    const char* interface = nullptr;
    if (sd_bus_message_read(m, "s", &interface) < 0 || interface == nullptr ||
        std::strcmp(interface, DeviceInterface) != 0)
        return;
    TDevice& device = *found->second;
    TDeviceReading reading{device.Type, device.PowerSupply, device.IsPresent, device.Battery};
    if (!ReadListed(reading, m))
        return;
    device.Type = reading.Type;
    device.PowerSupply = reading.PowerSupply;
    device.IsPresent = reading.IsPresent;
    device.Battery = reading.Battery;
    DetailChanged();
}

void TUPowerSource::DeviceAnswered(TDevice& device, sd_bus_message* m)
{
    device.Call.Reset();
    if (sd_bus_message_is_method_error(m, nullptr)) {
        RemoveDevice(device.Path); // gone before it answered
        return;
    }
    TDeviceReading reading{device.Type, device.PowerSupply, device.IsPresent, device.Battery};
    if (!ReadListed(reading, m)) {
        RemoveDevice(device.Path);
        return;
    }
    device.Type = reading.Type;
    device.PowerSupply = reading.PowerSupply;
    device.IsPresent = reading.IsPresent;
    device.Battery = reading.Battery;
    device.Read = true;
    if (device.Type != DeviceTypeBattery)
        device.Match.Reset();
    else
        DetailChanged();
}

int TUPowerSource::THandlers::OnManagerProperties(sd_bus_message* m, void* data, sd_bus_error*)
{
    Guarded([&] { static_cast<TUPowerSource*>(data)->Changed(m, false); });
    return 0;
}

int TUPowerSource::THandlers::OnDeviceProperties(sd_bus_message* m, void* data, sd_bus_error*)
{
    Guarded([&] { static_cast<TUPowerSource*>(data)->Changed(m, true); });
    return 0;
}

int TUPowerSource::THandlers::OnNameOwnerChanged(sd_bus_message* m, void* data, sd_bus_error*)
{
    Guarded([&] {
        auto* self = static_cast<TUPowerSource*>(data);
        const char* name = nullptr;
        const char* oldOwner = nullptr;
        const char* newOwner = nullptr;
        if (sd_bus_message_read(m, "sss", &name, &oldOwner, &newOwner) < 0)
            return;
        if (std::strcmp(name, UPowerName) != 0)
            return;
        if (newOwner[0] == '\0') {
            self->Lost();
        } else {
            // A new owner knows nothing of the old one's values.
            self->FReading = TReading{};
            self->Read();
        }
    });
    return 0;
}

int TUPowerSource::THandlers::OnPrepareForSleep(sd_bus_message* m, void* data, sd_bus_error*)
{
    Guarded([&] {
        auto* self = static_cast<TUPowerSource*>(data);
        int sleeping = 0;
        if (sd_bus_message_read(m, "b", &sleeping) < 0)
            return;
        self->Sleeping(sleeping != 0);
        if (!sleeping && self->FStarted)
            self->Broadcast();
    });
    return 0;
}

void TUPowerSource::Answered(TPendingCall& call, sd_bus_message* m)
{
    call.Slot.Reset();
    if (!sd_bus_message_is_method_error(m, nullptr)) {
        TReading reading = FReading;
        if (ReadProperties(m, [&](const char* name, sd_bus_message* msg) {
                return Apply(reading, call.Device, name, msg);
            })) {
            FReading = reading;
            if (!call.Device)
                FManagerAnswered = true;
        }
    }
    if (!FManagerCall.Slot.Pending() && !FDeviceCall.Slot.Pending())
        ReadDone();
}

int TUPowerSource::THandlers::OnGetAll(sd_bus_message* m, void* data, sd_bus_error*)
{
    Guarded([&] {
        auto& call = *static_cast<TPendingCall*>(data);
        call.Owner.Answered(call, m);
    });
    return 0;
}

int TUPowerSource::THandlers::OnEnumerated(sd_bus_message* m, void* data, sd_bus_error*)
{
    Guarded([&] { static_cast<TUPowerSource*>(data)->Enumerated(m); });
    return 0;
}

int TUPowerSource::THandlers::OnDeviceAdded(sd_bus_message* m, void* data, sd_bus_error*)
{
    Guarded([&] {
        const char* path = nullptr;
        if (sd_bus_message_read(m, "o", &path) > 0)
            static_cast<TUPowerSource*>(data)->AddDevice(path);
    });
    return 0;
}

int TUPowerSource::THandlers::OnDeviceRemoved(sd_bus_message* m, void* data, sd_bus_error*)
{
    Guarded([&] {
        const char* path = nullptr;
        if (sd_bus_message_read(m, "o", &path) > 0)
            static_cast<TUPowerSource*>(data)->RemoveDevice(path);
    });
    return 0;
}

int TUPowerSource::THandlers::OnListedDeviceChanged(sd_bus_message* m, void* data, sd_bus_error*)
{
    Guarded([&] { static_cast<TUPowerSource*>(data)->DeviceChanged(m); });
    return 0;
}

int TUPowerSource::THandlers::OnDeviceGetAll(sd_bus_message* m, void* data, sd_bus_error*)
{
    Guarded([&] {
        auto& device = *static_cast<TDevice*>(data);
        device.Owner.DeviceAnswered(device, m);
    });
    return 0;
}
