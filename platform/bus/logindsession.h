#pragma once
#include "platform/bus/busnameowner.h"
#include "platform/bus/busslot.h"
#include "platform/bus/busconnection.h"
#include "platform/screenwatch.h"

#include <string>

class TBusMessage;

// logind's word on the program's session: nobody sees the screen while the
// session is locked (its LockedHint, which the desktop's locker sets).
//
// The session is looked up once (GetSession of $XDG_SESSION_ID, else of
// "auto", logind's name for the caller's own) and then followed through its
// PropertiesChanged, counted only from logind's owner of the moment. Nothing
// here waits: every answer comes on the event loop. Without a bus, logind or
// a session, the session is never locked; when logind leaves it counts as
// unlocked, and a logind that joins is asked again.
class TLogindSession : public TScreenWatch {
public:
    explicit TLogindSession(TBusConnection& bus);
    ~TLogindSession() override;
    TLogindSession(const TLogindSession&) = delete;
    TLogindSession& operator=(const TLogindSession&) = delete;

    void Start();
    // The session's object, once logind has named it.
    const std::string& SessionPath() const { return FPath; }

private:
    void Find();
    void Forget();
    void Read();
    // What comes back reaches the program after the bus is done with it.
    void Locked(bool locked);

    void OwnerChanged(const std::string& owner);
    // Each runs as a bus handler (BusCallback<&Member>).
    void Found(TBusMessage& m);
    void Answered(TBusMessage& m);
    void Changed(TBusMessage& m);

    TBusConnection& FBus;
    TBusConnection::TSubscription FDisconnect;
    TBusNameOwner FOwner;
    std::string FPath;
    TBusSlot FFindCall;
    TBusSlot FReadCall;
    TBusSlot FMatch;
    bool FStarted = false;
};
