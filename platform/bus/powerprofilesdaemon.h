#pragma once
#include "platform/bus/busnameowner.h"
#include "platform/bus/busslot.h"
#include "platform/bus/busconnection.h"
#include "platform/powerprofiles.h"

#include <string>

class TBusMessage;
class TBusReader;

// power-profiles-daemon on the system bus, on the name it has had since 0.20
// (org.freedesktop.UPower.PowerProfiles) or else the one every version keeps
// (net.hadess.PowerProfiles). Each name's properties are read once it has an
// owner and then followed through PropertiesChanged from that owner; the
// newer name's count whenever it answers. Nothing waits on the bus.
class TPowerProfilesDaemon : public TPowerProfiles {
public:
    explicit TPowerProfilesDaemon(TBusConnection& bus);
    ~TPowerProfilesDaemon() override;
    TPowerProfilesDaemon(const TPowerProfilesDaemon&) = delete;
    TPowerProfilesDaemon& operator=(const TPowerProfilesDaemon&) = delete;

    // Subscribes and asks both names for their properties.
    void Start() override;

    bool Available() const override { return Current() != nullptr; }
    bool Offered(TPowerProfile profile) const override;
    int ActiveProfile() const override;
    std::string PerformanceDegraded() const override;
    void SetActiveProfile(TPowerProfile profile) override;

    // The name answering now ("" for none), for tests and the log.
    std::string Source() const;

private:
    // One of the daemon's names, with its object and interface.
    struct TEnd {
        TPowerProfilesDaemon& Daemon;
        const char* Name;
        const char* Path;
        const char* Interface;
        TBusNameOwner Owner;
        TBusSlot Match;
        TBusSlot Call;
        // What the owner told; Known once its properties have been read.
        bool Known = false;
        std::string Active;
        std::string Degraded;
        unsigned Offered = 0; // a bit for each TPowerProfile

        TEnd(TPowerProfilesDaemon& daemon, const char* name, const char* path, const char* interface);
        void Start();
        void Read();
        void Forget();
        bool Apply(TBusReader& m);
        void Answered(TBusMessage& m);
        void Changed(TBusMessage& m);
        void OwnerChanged(const std::string& owner);
    };
    const TEnd* Current() const;
    void SetAnswered(TBusMessage& m);
    // OnChange, once for all that one pass over the bus brought.
    void Notify();

    TBusConnection& FBus;
    TEnd FNew;
    TEnd FLegacy;
    TBusSlot FSetCall;
    bool FChangePosted = false;
};
