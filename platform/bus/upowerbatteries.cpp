/*
 * Keeps UPower's listed devices in a map by object path and turns it into the battery and
 * peripheral lists of a TPowerDetail. Enumerate asks for the paths, Enumerated passes them to Add,
 * and Add subscribes to a device's changes and asks for its properties. Answered then marks the
 * device as read, keeps or drops the subscription and reports through OnChanged; later signals
 * update the stored values in Changed. Nothing here waits for an answer, so Fill may run early and
 * leaves out devices not yet read.
 */
#include "platform/bus/upowerbatteries.h"

#include "platform/bus/buscallback.h"
#include "platform/bus/busnames.h"
#include "platform/bus/busread.h"
#include "platform/bus/upowerproperties.h"

#include <utility>

using namespace BusNames;

TUPowerBatteries::TUPowerBatteries(TBusConnection& bus, TBusHandler changed)
    : FBus(bus), FChangedHandler(std::move(changed))
{
}

bool TUPowerBatteries::ReadDevice(TDeviceValues& values, TBusReader& m)
{
    // The properties go into a copy, so a message that breaks off after its second property leaves
    // values untouched instead of half updated.
    TDeviceValues read = values;
    if (!ReadProperties(m, [&](const char* name, TBusReader& msg) { return UPowerProperties::Apply(read, name, msg); }))
        return false;
    values = std::move(read);
    return true;
}

bool TUPowerBatteries::IsBattery(const TDeviceValues& device)
{
    return device.Type == UPower::dtBattery && device.PowerSupply;
}

bool TUPowerBatteries::IsPeripheral(const TDeviceValues& device)
{
    // A mains adapter never has a battery, and powers the machine anyway.
    return !device.PowerSupply && device.Type != UPower::dtLinePower;
}

void TUPowerBatteries::Fill(TPowerDetail& detail) const
{
    for (const auto& entry : FDevices) {
        const TDevice& device = *entry.second;
        const TDeviceValues& values = device.Values;
        if (!device.Read || !values.IsPresent)
            continue;
        if (IsBattery(values)) {
            detail.Batteries.push_back(values.Battery);
            // TUPowerChargeLimit addresses its call to this path.
            detail.Batteries.back().Path = device.Path;
        } else if (IsPeripheral(values)) {
            detail.Peripherals.push_back(TPeripheralDetail{device.Path, values.Type, values.Model,
                                                           values.Battery.Percentage, values.BatteryLevel,
                                                           values.Battery.State, values.WarningLevel});
        }
    }
}

void TUPowerBatteries::Notify()
{
    if (OnChanged)
        OnChanged();
}

void TUPowerBatteries::Enumerate()
{
    if (!FBus.Connected())
        return;
    const TBusMessage call =
        TBusMessage::MethodCall(UPower::Name, UPower::Path, UPower::Interface, UPower::EnumerateDevices);
    FBus.Call(call, &FEnumerateCall, BusCallback<&TUPowerBatteries::Enumerated>(this));
}

void TUPowerBatteries::Clear()
{
    // A list still on its way would otherwise fill the map again after it was emptied.
    FEnumerateCall.Reset();
    FDevices.clear();
}

void TUPowerBatteries::Enumerated(TBusMessage& m)
{
    FEnumerateCall.Reset();
    if (m.IsError()) {
        UPowerProperties::LogCallError(UPower::EnumerateDevices, UPower::Path, m);
        return;
    }
    TBusReader reader(m);
    if (!reader.EnterArray("o"))
        return;
    std::string path;
    while (reader.ReadObjectPath(path))
        Add(path);
}

void TUPowerBatteries::Add(const std::string& path)
{
    if (!FBus.Connected() || path == UPower::DisplayDevicePath || FDevices.count(path))
        return;
    // On the heap because the callback below holds the device's raw address, which must stay the
    // same when the pointer moves into the map. If the call cannot be sent, the device is dropped
    // here together with its match.
    auto device = std::unique_ptr<TDevice>(new TDevice{*this, path, {}, {}, false, {}});
    // Listening first, so that no change falls between the answer and the
    // listening. A device that turns out to have no battery (a mains
    // adapter) is not listened to: its news is no reason to wake.
    FBus.AddMatch(device->Match, UPowerProperties::DeviceChangedRule(path), FChangedHandler);
    TBusMessage call = TBusMessage::MethodCall(UPower::Name, path, DBus::PropertiesInterface, DBus::GetAll);
    call.Append().String(UPower::DeviceInterface);
    if (!FBus.Call(call, &device->Call, BusCallback<&TDevice::Answered>(device.get())))
        return;
    FDevices.emplace(path, std::move(device));
}

void TUPowerBatteries::Remove(const std::string& path)
{
    if (FDevices.erase(path) != 0)
        Notify();
}

void TUPowerBatteries::Changed(TBusMessage& message)
{
    const auto found = FDevices.find(message.Path());
    if (found == FDevices.end())
        return;
    TBusReader m(message);
    std::string interface;
    if (!m.Read(interface) || interface != UPower::DeviceInterface)
        return;
    if (ReadDevice(found->second->Values, m))
        Notify();
}

void TUPowerBatteries::Answered(TDevice& device, TBusMessage& message)
{
    device.Call.Reset();
    if (message.IsError()) {
        UPowerProperties::LogCallError(DBus::GetAll, device.Path.c_str(), message);
        // This destroys device, so the return must follow at once.
        Remove(device.Path); // gone before it answered
        return;
    }
    TBusReader m(message);
    if (!ReadDevice(device.Values, m)) {
        Remove(device.Path);
        return;
    }
    device.Read = true;
    // A battery of the machine passes the first test and a mouse the second, while a mains adapter
    // fails both. IsPresent is not asked, so an absent battery stays subscribed and can appear in
    // Fill once a signal sets it.
    if (device.Values.Type == UPower::dtBattery || IsPeripheral(device.Values))
        Notify();
    else
        device.Match.Reset();
}

void TUPowerBatteries::TDevice::Answered(TBusMessage& m)
{
    Owner.Answered(*this, m);
}
