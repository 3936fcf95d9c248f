#pragma once
#include "platform/bus/busslot.h"
#include "platform/notifier.h"
#include "platform/bus/busconnection.h"

#include <cstdint>
#include <memory>
#include <string>

class TBusMessage;

// Desktop notices through org.freedesktop.Notifications on the session bus.
//
// The session bus is joined with the first notice, not before: a program that
// never warns never holds the connection. Every call is asynchronous. Without
// a session bus or a notification server the notices go nowhere, silently;
// a bus that went away is joined again with the next notice.
class TDesktopNotifier : public TNotifier {
public:
    // appName and icon go with every notice.
    TDesktopNotifier(TEventLoop& loop, std::string appName, std::string icon);
    ~TDesktopNotifier() override;
    TDesktopNotifier(const TDesktopNotifier&) = delete;
    TDesktopNotifier& operator=(const TDesktopNotifier&) = delete;

    void Notify(const std::string& summary, const std::string& body, TUrgency urgency) override;
    void Close() override;

    // The connection, once a notice has made it (tests drive it from here).
    TBusConnection* Bus() const { return FBus.get(); }

private:
    struct TNotice {
        std::string Summary;
        std::string Body;
        TUrgency Urgency = nuNormal;
    };
    bool Connect();
    void Send(const TNotice& notice);
    void SendClose();
    void Answered(TBusMessage& m);

    std::string FAppName;
    std::string FIcon;
    TEventLoop& FLoop;
    std::unique_ptr<TBusConnection> FBus;
    TBusConnection::TSubscription FDisconnect;
    TBusSlot FNotifyCall;
    // The server's id of the notice on the desktop; 0 for none.
    std::uint32_t FId = 0;
    // What came while a Notify was still unanswered: the id it brings is
    // needed to replace or close that notice.
    bool FHasQueued = false;
    TNotice FQueued;
    bool FCloseWanted = false;
};
