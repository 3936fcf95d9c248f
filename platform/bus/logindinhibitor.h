#pragma once
#include "platform/bus/busnameowner.h"
#include "platform/bus/busslot.h"
#include "platform/files/filedescriptor.h"
#include "platform/keepawake.h"

#include <string>

class TBusMessage;
class TBusConnection;

// Keeps the machine awake with logind's inhibitor: Inhibit("sleep:idle", who,
// why, "block") hands over a descriptor, and the lock holds for as long as it
// is open. Letting go closes it; so does the object's end, and the
// program's. The connection must accept descriptors.
//
// logind restarting ends every lock it gave: a new owner of its name is asked
// again while the lock is still wanted.
class TLogindInhibitor : public TKeepAwake {
public:
    TLogindInhibitor(TBusConnection& bus, std::string who, std::string why);
    ~TLogindInhibitor() override;
    TLogindInhibitor(const TLogindInhibitor&) = delete;
    TLogindInhibitor& operator=(const TLogindInhibitor&) = delete;

    // Follows logind's name; nothing waits.
    void Start() override;

    bool Available() const override { return !FLogind.Owner().empty(); }
    bool Active() const override { return FWanted; }
    void SetActive(bool active) override;

    // The lock's descriptor while it is held, else -1 (for tests).
    int Lock() const { return FLock.Get(); }

private:
    void Ask();
    void Answered(TBusMessage& m);
    void Refused(const std::string& reason);
    void OwnerChanged(const std::string& owner);

    TBusConnection& FBus;
    std::string FWho;
    std::string FWhy;
    TBusNameOwner FLogind;
    TBusSlot FCall;
    TFileDescriptor FLock;
    bool FWanted = false;
};
