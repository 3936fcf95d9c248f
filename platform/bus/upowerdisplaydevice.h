#pragma once
#include "platform/bus/busslot.h"
#include "platform/powerstatus.h"

#include <cstdint>
#include <functional>

class TBusConnection;
class TBusMessage;
class TBusReader;

// UPower's manager and its display device: the values the status is made of,
// read in one pass at start-up or when UPower joins, and kept current by the
// changes the source hands on.
class TUPowerDisplayDevice {
public:
    explicit TUPowerDisplayDevice(TBusConnection& bus);
    TUPowerDisplayDevice(const TUPowerDisplayDevice&) = delete;
    TUPowerDisplayDevice& operator=(const TUPowerDisplayDevice&) = delete;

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
    // The properties (an a{sv}, where m stands) of the manager or the display
    // device over reading, each held to UPower's range. False, with reading
    // as it was, for a malformed message.
    static bool ReadChange(TReading& reading, bool device, TBusReader& m);

    const TReading& Reading() const { return FReading; }
    TSystemPowerStatus Status() const { return Map(FReading); }
    // A battery whose charge is known.
    bool HasCharge() const;
    // Back to knowing nothing (UPower gone, or a new owner).
    void Forget() { FReading = TReading{}; }

    // Asks for both objects' properties anew; OnRead runs when the last
    // answer is in.
    void Read();
    void CancelRead();
    bool Pending() const { return FManagerCall.Slot.Pending() || FDeviceCall.Slot.Pending(); }
    // Whatever has answered counts: reachable once the manager has.
    void CountAnswers() { FReading.Reachable = FManagerAnswered; }

    // What a PropertiesChanged of the manager (device false) or the display
    // device brought.
    struct TChange {
        bool NewCharge = false;
        bool MainsChanged = false;
    };
    // False, with nothing changed, for another interface or a malformed
    // signal.
    bool Change(TBusMessage& message, bool device, TChange& change);

    std::function<void()> OnRead;

private:
    // A GetAll call in flight for the manager or the display device.
    struct TPendingCall {
        TUPowerDisplayDevice& Owner;
        bool Device;
        TBusSlot Slot;

        void Answered(TBusMessage& m);
    };
    void Answered(TPendingCall& call, TBusMessage& m);

    TBusConnection& FBus;
    TReading FReading;
    TPendingCall FManagerCall{*this, false, {}};
    TPendingCall FDeviceCall{*this, true, {}};
    // The manager answered the current reading: UPower is reachable.
    bool FManagerAnswered = false;
};
