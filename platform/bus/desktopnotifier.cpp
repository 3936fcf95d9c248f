/*
 * Sends desktop notices over the session bus, with one Notify call in flight at a time. Send joins
 * the bus through Connect when needed; Answered then stores the id the server gave, which the next
 * notice passes back to replace the one on screen. A Notify or Close that comes before that answer
 * is parked, and Answered carries it out. Losing the connection clears the id and whatever was
 * parked.
 */
#include "platform/bus/desktopnotifier.h"

#include "platform/bus/buscallback.h"
#include "platform/bus/busmessage.h"
#include "platform/bus/busnames.h"
#include "platform/bus/busread.h"
#include "platform/files/debuglog.h"

#include <systemd/sd-bus.h>

#include <cstring>
#include <utility>

using namespace BusNames;

TDesktopNotifier::TDesktopNotifier(std::string appName, std::string icon)
    : FAppName(std::move(appName)), FIcon(std::move(icon))
{
}

TDesktopNotifier::~TDesktopNotifier()
{
    // The call and the listener let go before the connection does.
    FNotifyCall.Reset();
    FDisconnect.Reset();
}

bool TDesktopNotifier::Connect()
{
    if (FBus && FBus->Connected())
        return true;
    // The old subscription holds a plain pointer to the old bus, so it must let go before the
    // assignment below destroys that bus.
    FNotifyCall.Reset();
    FDisconnect.Reset();
    FBus = std::make_unique<TSystemBus>(bkSession);
    if (!FBus->Connected()) {
        FBus.reset();
        return false;
    }
    FDisconnect = FBus->SubscribeDisconnect([this] {
        // The server's ids meant something on that connection only.
        FNotifyCall.Reset();
        FId = 0;
        FHasQueued = false;
        FCloseWanted = false;
    });
    return true;
}

void TDesktopNotifier::Notify(const std::string& summary, const std::string& body, TUrgency urgency)
{
    const TNotice notice{summary, body, urgency};
    if (FNotifyCall.Pending()) {
        // Only the newest notice is kept: with A in flight, B and then C leave C alone in the
        // queue, and B is not sent. It also overrides a Close asked for earlier.
        FQueued = notice;
        FHasQueued = true;
        FCloseWanted = false;
        return;
    }
    Send(notice);
}

void TDesktopNotifier::Close()
{
    if (FNotifyCall.Pending()) {
        FHasQueued = false;
        FCloseWanted = true;
        return;
    }
    SendClose();
}

void TDesktopNotifier::Send(const TNotice& notice)
{
    if (!Connect())
        return;
    sd_bus* bus = FBus->Bus();
    TBusMessage m;
    int r = sd_bus_message_new_method_call(bus, m.Receive(), Notifications::Name, Notifications::Path,
                                           Notifications::Interface, Notifications::Notify);
    // The 0 and the 1 among the arguments are element counts of the two arrays: no action strings,
    // then one hint whose variant holds a byte.
    if (r >= 0) {
        // app name, replaced id, icon, summary, body, no actions, the urgency
        // hint, expiry.
        r = sd_bus_message_append(m.Get(), "susssasa{sv}i", FAppName.c_str(), FId, FIcon.c_str(),
                                  notice.Summary.c_str(), notice.Body.c_str(), 0, 1, "urgency", "y",
                                  static_cast<std::uint8_t>(notice.Urgency), Notifications::DefaultExpiry);
    }
    if (r >= 0)
        r = sd_bus_call_async(bus, FNotifyCall.Receive(), m.Get(), BusCallback<&TDesktopNotifier::Answered>, this, 0);
    if (r < 0)
        DebugLog("cannot send a notification: %s", std::strerror(-r));
    FBus->Arm();
}

void TDesktopNotifier::SendClose()
{
    if (FId == 0 || !FBus || !FBus->Connected())
        return;
    // No reply wanted: a notice the user closed already makes the server
    // answer with an error nobody needs.
    sd_bus_call_method_async(FBus->Bus(), nullptr, Notifications::Name, Notifications::Path,
                             Notifications::Interface, Notifications::CloseNotification, nullptr, nullptr, "u", FId);
    // Forgotten without waiting, so a second Close sends nothing and the next notice opens afresh.
    FId = 0;
    FBus->Arm();
}

void TDesktopNotifier::Answered(sd_bus_message* m)
{
    // Freed first, because a Send below puts its own call into this slot.
    FNotifyCall.Reset();
    std::uint32_t id = 0;
    // An error (no server, or one that refused) leaves no notice to replace.
    if (sd_bus_message_is_method_error(m, nullptr)) {
        DebugLog("notification refused: %s: %s", ErrorName(m), ErrorText(m));
    } else if (sd_bus_message_read(m, "u", &id) >= 0) {
        FId = id;
    }
    if (FHasQueued) {
        FHasQueued = false;
        Send(FQueued);
    } else if (FCloseWanted) {
        FCloseWanted = false;
        SendClose();
    }
}
