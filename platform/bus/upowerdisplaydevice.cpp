/*
 * Holds one reading of UPower's manager and display device and maps it to the power status. Read
 * sends a GetAll to both objects; Answered merges the answers into FReading in whichever order
 * they come and runs OnRead when neither call is pending. CountAnswers has to follow, since it
 * turns the manager's answer into Reachable, without which Map gives an undetermined status.
 * Between reads, Change applies signals to the same reading.
 */
#include "platform/bus/upowerdisplaydevice.h"

#include "platform/bus/buscallback.h"
#include "platform/bus/busnames.h"
#include "platform/bus/busread.h"
#include "platform/bus/upowerproperties.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

using namespace BusNames;

constexpr std::uint32_t DeviceStateDischarging = 2;

} // namespace

TUPowerDisplayDevice::TUPowerDisplayDevice(TBusConnection& bus) : FBus(bus) {}

TSystemPowerStatus TUPowerDisplayDevice::Map(const TReading& reading)
{
    TSystemPowerStatus status;
    if (!reading.Reachable)
        return status;

    status.ACLineStatus = reading.OnBattery ? 0 : 1;

    const bool battery = reading.IsPresent && reading.Type == UPower::dtBattery;
    if (!battery)
        return status;

    // Checked before rounding because NaN and infinity have no whole number to round to; the field
    // then keeps its default. Otherwise 57.6 becomes 58, and 130 is clamped to 100.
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

bool TUPowerDisplayDevice::ReadChange(TReading& reading, bool device, TBusReader& m)
{
    TReading read = reading;
    if (!ReadProperties(m, [&](const char* name, TBusReader& msg) {
            return UPowerProperties::Apply(read, device, name, msg);
        }))
        return false;
    reading = read;
    return true;
}

bool TUPowerDisplayDevice::HasCharge() const
{
    // These are the conditions under which Map fills BatteryLifePercent, so the two must change
    // together.
    return FReading.Reachable && FReading.IsPresent && FReading.Type == UPower::dtBattery &&
           std::isfinite(FReading.Percentage);
}

void TUPowerDisplayDevice::Read()
{
    // Answers to an earlier read must not be counted towards this one.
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
}

void TUPowerDisplayDevice::CancelRead()
{
    FManagerCall.Slot.Reset();
    FDeviceCall.Slot.Reset();
}

bool TUPowerDisplayDevice::Change(TBusMessage& message, bool device, TChange& change)
{
    TBusReader m(message);
    std::string interface;
    if (!m.Read(interface))
        return false;
    if (interface != (device ? UPower::DeviceInterface : UPower::Interface))
        return false;

    // Working on a copy keeps FReading whole if the signal is malformed, and leaves the old
    // OnBattery to compare with below.
    TReading reading = FReading;
    bool newCharge = false;
    const bool ok = ReadProperties(m, [&](const char* name, TBusReader& msg) {
        // Set when the signal names Percentage, even if the value is the same as before.
        newCharge = newCharge || (device && std::strcmp(name, "Percentage") == 0);
        return UPowerProperties::Apply(reading, device, name, msg);
    });
    if (!ok)
        return false; // a malformed signal changes nothing
    change.NewCharge = newCharge;
    change.MainsChanged = reading.OnBattery != FReading.OnBattery;
    FReading = reading;
    return true;
}

void TUPowerDisplayDevice::Answered(TPendingCall& call, TBusMessage& m)
{
    // Resetting first lets Pending() below speak for the other call alone.
    call.Slot.Reset();
    if (m.IsError()) {
        UPowerProperties::LogCallError(DBus::GetAll, call.Device ? UPower::DisplayDevicePath : UPower::Path, m);
    } else {
        TBusReader reader(m);
        // Only a well-formed answer from the manager counts as reaching UPower. If the display
        // device answers with an error and the manager does not, OnRead still runs and the mains
        // state can be used.
        if (ReadChange(FReading, call.Device, reader) && !call.Device)
            FManagerAnswered = true;
    }
    if (!Pending() && OnRead)
        OnRead();
}

void TUPowerDisplayDevice::TPendingCall::Answered(TBusMessage& m)
{
    Owner.Answered(*this, m);
}
