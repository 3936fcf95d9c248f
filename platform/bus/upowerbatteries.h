#pragma once
#include "platform/bus/busconnection.h"
#include "platform/bus/busslot.h"
#include "platform/powerdetail.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class TBusMessage;
class TBusReader;

// The devices UPower lists: the batteries that supply the machine (with their
// charge limits) and the devices with a battery of their own (a mouse, a
// headset). They are only detail: reading them never holds up the status.
class TUPowerBatteries {
public:
    // changed handles a listed device's PropertiesChanged; the source checks
    // its sender before handing it to Changed.
    TUPowerBatteries(TBusConnection& bus, TBusHandler changed);
    TUPowerBatteries(const TUPowerBatteries&) = delete;
    TUPowerBatteries& operator=(const TUPowerBatteries&) = delete;

    // What UPower tells of a device it lists: whether it is a battery of the
    // machine or a device's own, and its values.
    struct TDeviceValues {
        std::uint32_t Type = 0;
        bool PowerSupply = false;
        bool IsPresent = false;
        std::string Model;
        std::uint32_t BatteryLevel = 0;
        std::uint32_t WarningLevel = 0;
        TBatteryDetail Battery; // also a device's charge and state
    };
    // The properties (an a{sv}) of a listed device over values, each held to
    // UPower's range. False, with values as they were, for a malformed
    // message.
    static bool ReadDevice(TDeviceValues& values, TBusReader& m);

    // Asks UPower for its list; each device is read as it comes.
    void Enumerate();
    void Add(const std::string& path);
    void Remove(const std::string& path);
    // Forgets every device and drops the calls in flight.
    void Clear();
    void Changed(TBusMessage& message);
    // The batteries and the devices read so far, in the order of their paths.
    void Fill(TPowerDetail& detail) const;

    // A change of what Fill gives.
    std::function<void()> OnChanged;

private:
    struct TDevice {
        TUPowerBatteries& Owner;
        std::string Path;
        TBusSlot Match; // its PropertiesChanged, while it may be one of those
        TBusSlot Call;  // its GetAll in flight
        bool Read = false;
        TDeviceValues Values;

        void Answered(TBusMessage& m);
    };
    static bool IsBattery(const TDeviceValues& device);
    static bool IsPeripheral(const TDeviceValues& device);
    void Enumerated(TBusMessage& m);
    void Answered(TDevice& device, TBusMessage& m);
    void Notify();

    TBusConnection& FBus;
    TBusHandler FChangedHandler;
    // By object path: the order the batteries are listed in.
    std::map<std::string, std::unique_ptr<TDevice>> FDevices;
    TBusSlot FEnumerateCall;
};
