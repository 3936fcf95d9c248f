#pragma once
#include "platform/bus/busnameowner.h"
#include "platform/bus/busslot.h"
#include "platform/powerdetail.h"
#include "platform/powersource.h"
#include "platform/bus/busconnection.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

class TBusMessage;
class TBusReader;

// The power state as UPower reports it on the system bus, kept as a snapshot
// that signals keep current, so a reading never waits on the bus.
//
// A broadcast goes out once for each change that alters what the status shows
// (mains, whole percent, battery state, warning level), once when UPower joins
// or leaves the bus, once when a start-up reading answers late, once when the
// connection is lost, and once on resume.
//
// The snapshot holds more than the status: every property of the display
// device as it changes (also the changes that make no broadcast), each battery
// that supplies the machine (with its charge limit), each device with a
// battery of its own (a mouse, a headset), and what the last sleep cost. A
// broadcast carries the whole snapshot, and so does OnDetailChange, which
// tells of each change, once for all that one pass over the bus brought.
class TUPowerSource : public TPowerSource, public TPowerDetailSource {
public:
    explicit TUPowerSource(TBusConnection& bus);
    ~TUPowerSource() override;
    TUPowerSource(const TUPowerSource&) = delete;
    TUPowerSource& operator=(const TUPowerSource&) = delete;

    // Subscribes to the signals and makes the first reading. This is the one
    // place that waits on the bus, at most limit in all; whatever has not
    // answered by then counts as undetermined until its answer arrives, which
    // then broadcasts. No broadcast comes from Start itself.
    void Start(std::chrono::milliseconds limit = std::chrono::milliseconds(1000));

    bool GetSystemPowerStatus(TPowerSnapshot& snapshot) override;
    // The status alone, from the same snapshot.
    bool GetSystemPowerStatus(TSystemPowerStatus& status);
    TPowerDetail GetPowerDetail() const override;
    TPowerSnapshot Snapshot() const;

    // What UPower has told us, before mapping.
    struct TReading {
        bool Reachable = false; // the manager's properties have been read
        bool OnBattery = false;
        std::uint32_t Type = 0;  // of the display device; 2 is a battery
        std::uint32_t State = 0; // 1 charging, 2 discharging, ...
        std::uint32_t WarningLevel = 0;
        double Percentage = 0.0;
        std::int64_t TimeToEmpty = 0;
        bool IsPresent = false;
        std::int64_t TimeToFull = 0;
        double EnergyRate = 0.0;
        double Energy = 0.0;
        double Capacity = 0.0;
    };
    static TSystemPowerStatus Map(const TReading& reading);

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
    // The properties (an a{sv}, where m stands) of the manager or the display
    // device over reading, each held to UPower's range. False, with reading
    // as it was, for a malformed message.
    static bool ReadChange(TReading& reading, bool device, TBusReader& m);

private:
    struct TKey;
    TKey Key() const;

    void Subscribe();
    void Read();
    void CancelRead();
    void DropSlots();
    void ReadDone();
    void Broadcast();
    void DetailChanged();
    void Lost();

    // What the signals say; each runs as a bus handler
    // (BusCallback<&Member>).
    void ManagerChanged(TBusMessage& m);
    void DisplayDeviceChanged(TBusMessage& m);
    void OwnerChanged(const std::string& owner);
    void PrepareForSleep(TBusMessage& m);
    void DeviceAdded(TBusMessage& m);
    void DeviceRemoved(TBusMessage& m);
    void Changed(TBusMessage& m, bool device);
    void Sleeping(bool sleeping);

    // A device UPower lists; the batteries that supply the machine and the
    // devices with a battery of their own reach the snapshot.
    struct TDevice {
        TUPowerSource& Owner;
        std::string Path;
        TBusSlot Match; // its PropertiesChanged, while it may be one of those
        TBusSlot Call;  // its GetAll in flight
        bool Read = false;
        TDeviceValues Values;

        void Answered(TBusMessage& m);
    };
    static bool IsBattery(const TDeviceValues& device);
    static bool IsPeripheral(const TDeviceValues& device);
    void Enumerate();
    void Enumerated(TBusMessage& m);
    void AddDevice(const std::string& path);
    void RemoveDevice(const std::string& path);
    void DeviceChanged(TBusMessage& m);
    void DeviceAnswered(TDevice& device, TBusMessage& m);

    // A GetAll call in flight for the manager or the display device.
    struct TPendingCall {
        TUPowerSource& Owner;
        bool Device;
        TBusSlot Slot;

        void Answered(TBusMessage& m);
    };
    void Answered(TPendingCall& call, TBusMessage& m);

    TBusConnection& FBus;
    TBusConnection::TSubscription FDisconnect;
    TBusConnection::TSubscription FRejoin;
    TReading FReading;
    bool FStarted = false;
    bool FDetailPosted = false; // an OnDetailChange waits to run

    TBusSlot FMatchManager;
    TBusSlot FMatchDevice;
    // Whose signals count: UPower's and logind's present owners.
    TBusNameOwner FUPowerOwner;
    TBusNameOwner FLogindOwner;
    TBusSlot FMatchSleep;
    TBusSlot FMatchAdded;
    TBusSlot FMatchRemoved;

    // By object path: the order the batteries are listed in.
    std::map<std::string, std::unique_ptr<TDevice>> FDevices;
    TBusSlot FEnumerateCall;

    // Going to sleep: when, and the charge then (if there was a battery).
    bool FAsleep = false;
    std::int64_t FSleptAt = 0; // ms
    bool FSleptWithBattery = false;
    double FPercentAtSleep = 0.0;
    TSleepCost FLastSleep;
    // UPower reads the battery anew after a resume: its first new charge
    // until then (ms) is the charge the sleep left. That reading, or a change
    // of the mains, ends the wait (0); later charges are no cost of the sleep.
    std::int64_t FSettleUntil = 0;

    // The reading in flight (start-up, or UPower has joined the bus).
    TPendingCall FManagerCall{*this, false, {}};
    TPendingCall FDeviceCall{*this, true, {}};
    // The manager answered the current reading: UPower is reachable.
    bool FManagerAnswered = false;
};
