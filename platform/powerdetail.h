#pragma once
#include "platform/powerstatus.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// UPower's device states, as its Device interface numbers them.
enum TBatteryState : std::uint32_t {
    bsUnknown = 0,
    bsCharging = 1,
    bsDischarging = 2,
    bsEmpty = 3,
    bsFullyCharged = 4,
    bsPendingCharge = 5,
    bsPendingDischarge = 6,
};

// UPower's warning levels of the display device.
enum TWarningLevel : std::uint32_t {
    wlUnknown = 0,
    wlNone = 1,
    wlDischarging = 2, // UPS only
    wlLow = 3,
    wlCritical = 4,
    wlAction = 5,
};

// UPower's coarse battery levels, for devices that report no percentage.
enum TBatteryLevel : std::uint32_t {
    blUnknown = 0,
    blNone = 1, // the device reports a percentage instead
    blLow = 3,
    blCritical = 4,
    blNormal = 6,
    blHigh = 7,
    blFull = 8,
};

// One battery that powers the machine, as UPower lists it.
struct TBatteryDetail {
    std::string Path; // its object path, which orders the batteries
    double Percentage = 0.0;
    std::uint32_t State = bsUnknown;
    double Capacity = 0.0;         // health in percent; 0 when not reported
    double EnergyFull = 0.0;       // Wh
    double EnergyFullDesign = 0.0; // Wh
    // A charge limit (UPower 1.90 and later): whether the battery can be held
    // short of full, whether it is, and the limits in percent (past 100 where
    // UPower leaves one out).
    bool ChargeThresholdSupported = false;
    bool ChargeThresholdEnabled = false;
    std::uint32_t ChargeStartThreshold = 0;
    std::uint32_t ChargeEndThreshold = 100;
};

// A device with a battery of its own that does not power the machine: a
// mouse, a keyboard, a phone, a headset.
struct TPeripheralDetail {
    std::string Path; // its object path, which orders the devices
    std::uint32_t Type = 0; // UPower's device type (5 mouse, 6 keyboard, ...)
    std::string Model;
    double Percentage = 0.0;
    std::uint32_t BatteryLevel = blUnknown;
    std::uint32_t State = bsUnknown;
    std::uint32_t WarningLevel = wlUnknown; // as UPower works it out for the device
};

// What the last sleep cost, from logind's PrepareForSleep before and after.
struct TSleepCost {
    bool Known = false;
    std::int64_t Seconds = 0; // asleep, by the clock that runs on in suspend
    double PercentBefore = 0.0;
    double PercentAfter = 0.0;
};

// Everything UPower has told of the power supply, more than the status shows.
// Values UPower leaves out stay 0.
struct TPowerDetail {
    bool Reachable = false; // UPower answered
    bool OnBattery = false;
    bool Present = false; // the display device is a battery and it is there
    std::uint32_t State = bsUnknown;
    double Percentage = 0.0;
    std::int64_t TimeToEmpty = 0; // seconds
    std::int64_t TimeToFull = 0;  // seconds
    double EnergyRate = 0.0;      // W, drawn or delivered
    double Energy = 0.0;          // Wh left
    double Capacity = 0.0;        // health in percent
    std::uint32_t WarningLevel = wlUnknown;
    // The batteries that supply the machine, in the order of their paths.
    std::vector<TBatteryDetail> Batteries;
    // The devices with a battery that powers no machine, in the order of
    // their paths.
    std::vector<TPeripheralDetail> Peripherals;
    TSleepCost LastSleep;
};

// One reading of the power supply: the status the display shows and the
// detail beside it, taken together.
struct TPowerSnapshot {
    TSystemPowerStatus Status;
    TPowerDetail Detail;
};

// The detail beside the power status: read from the same snapshot, and like
// it never waits on the bus.
class TPowerDetailSource {
public:
    virtual ~TPowerDetailSource() = default;
    virtual TPowerDetail GetPowerDetail() const = 0;
    // Called on the UI thread, with the new snapshot, after the detail may
    // have changed: at most once for each batch of news from the system.
    std::function<void(const TPowerSnapshot&)> OnDetailChange;
};
