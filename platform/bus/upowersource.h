#pragma once
#include "platform/bus/busconnection.h"
#include "platform/bus/busnameowner.h"
#include "platform/bus/busslot.h"
#include "platform/bus/sleepcostmeter.h"
#include "platform/bus/upowerbatteries.h"
#include "platform/bus/upowerdisplaydevice.h"
#include "platform/powerdetail.h"
#include "platform/powersource.h"

#include <chrono>
#include <cstdint>
#include <string>

class TBusMessage;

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
//
// The display device, the battery list and the sleep cost each keep their
// own part; the source takes a signal only from the name's owner, hands it to
// its part, and groups the notices.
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
    // (BusCallback<&Member>), and takes only what the name's owner sent.
    void ManagerChanged(TBusMessage& m);
    void DisplayDeviceChanged(TBusMessage& m);
    void OwnerChanged(const std::string& owner);
    void PrepareForSleep(TBusMessage& m);
    void DeviceAdded(TBusMessage& m);
    void DeviceRemoved(TBusMessage& m);
    void DeviceChanged(TBusMessage& m);
    void Changed(TBusMessage& m, bool device);

    TBusConnection& FBus;
    TBusConnection::TSubscription FDisconnect;
    TBusConnection::TSubscription FRejoin;
    bool FStarted = false;
    bool FDetailPosted = false; // an OnDetailChange waits to run

    TUPowerDisplayDevice FDisplay;
    TUPowerBatteries FBatteries;
    TSleepCostMeter FSleep;

    TBusSlot FMatchManager;
    TBusSlot FMatchDevice;
    // Whose signals count: UPower's and logind's present owners.
    TBusNameOwner FUPowerOwner;
    TBusNameOwner FLogindOwner;
    TBusSlot FMatchSleep;
    TBusSlot FMatchAdded;
    TBusSlot FMatchRemoved;
};
