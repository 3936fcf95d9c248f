#pragma once
#include "platform/busslot.h"
#include "platform/powersource.h"
#include "platform/systembus.h"

#include <chrono>
#include <cstdint>

struct sd_bus_message;

// The power state as UPower reports it on the system bus, kept as a snapshot
// that signals keep current, so a reading never waits on the bus.
//
// A broadcast goes out once for each change that alters what the status shows
// (mains, whole percent, battery state, warning level), once when UPower joins
// or leaves the bus, once when a start-up reading answers late, once when the
// connection is lost, and once on resume.
class TUPowerSource : public TPowerSource {
public:
    explicit TUPowerSource(TSystemBus& bus);
    ~TUPowerSource() override;
    TUPowerSource(const TUPowerSource&) = delete;
    TUPowerSource& operator=(const TUPowerSource&) = delete;

    // Subscribes to the signals and makes the first reading. This is the one
    // place that waits on the bus, at most limit in all; whatever has not
    // answered by then counts as undetermined until its answer arrives, which
    // then broadcasts. No broadcast comes from Start itself.
    void Start(std::chrono::milliseconds limit = std::chrono::milliseconds(1000));

    bool GetSystemPowerStatus(TSystemPowerStatus& status) override;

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
    };
    static TSystemPowerStatus Map(const TReading& reading);

private:
    struct TKey;
    TKey Key() const;

    void Subscribe();
    void Read();
    void CancelRead();
    void DropSlots();
    void ReadDone();
    void Broadcast();
    void Lost();

    // The sd-bus callbacks; they live in the source file with sd-bus itself.
    struct THandlers;
    friend struct THandlers;

    void Changed(sd_bus_message* m, bool device);

    // A GetAll call in flight for the manager or the display device.
    struct TPendingCall {
        TUPowerSource& Owner;
        bool Device;
        TBusSlot Slot;
    };
    void Answered(TPendingCall& call, sd_bus_message* m);

    TSystemBus& FBus;
    TSystemBus::TSubscription FDisconnect;
    TReading FReading;
    bool FStarted = false;

    TBusSlot FMatchManager;
    TBusSlot FMatchDevice;
    TBusSlot FMatchOwner;
    TBusSlot FMatchSleep;

    // The reading in flight (start-up, or UPower has joined the bus).
    TPendingCall FManagerCall{*this, false, {}};
    TPendingCall FDeviceCall{*this, true, {}};
    // The manager answered the current reading: UPower is reachable.
    bool FManagerAnswered = false;
};
