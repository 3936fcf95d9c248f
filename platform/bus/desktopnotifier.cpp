#include "platform/bus/desktopnotifier.h"

#include "platform/bus/buscallback.h"
#include "platform/bus/busmessage.h"
#include "platform/bus/busnames.h"
#include "platform/bus/busread.h"
#include "platform/base/debuglog.h"

#include <cstring>
#include <utility>

using namespace BusNames;

TDesktopNotifier::TDesktopNotifier(TEventLoop& loop, std::string appName, std::string icon)
    : FAppName(std::move(appName)), FIcon(std::move(icon)), FLoop(loop)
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
    FNotifyCall.Reset();
    FDisconnect.Reset();
    FBus = std::make_unique<TBusConnection>(FLoop, bkSession);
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
    TBusMessage m =
        TBusMessage::MethodCall(Notifications::Name, Notifications::Path, Notifications::Interface, Notifications::Notify);
    // app name, replaced id, icon, summary, body, no actions, the urgency
    // hint, expiry.
    TBusWriter w = m.Append();
    w.String(FAppName).UInt32(FId).String(FIcon).String(notice.Summary).String(notice.Body);
    w.OpenArray("s").Close();
    w.OpenArray("{sv}").OpenDictEntry().String("urgency");
    w.OpenVariant("y").Byte(static_cast<std::uint8_t>(notice.Urgency)).Close();
    w.Close().Close();
    w.Int32(Notifications::DefaultExpiry);
    if (!FBus->Call(m, &FNotifyCall, BusCallback<&TDesktopNotifier::Answered>(this)))
        DebugLog("cannot send a notification");
    FBus->Arm();
}

void TDesktopNotifier::SendClose()
{
    if (FId == 0 || !FBus || !FBus->Connected())
        return;
    // No reply wanted: a notice the user closed already makes the server
    // answer with an error nobody needs.
    TBusMessage m = TBusMessage::MethodCall(Notifications::Name, Notifications::Path, Notifications::Interface,
                                            Notifications::CloseNotification);
    m.Append().UInt32(FId);
    FBus->Send(m);
    FId = 0;
    FBus->Arm();
}

void TDesktopNotifier::Answered(TBusMessage& m)
{
    FNotifyCall.Reset();
    std::uint32_t id = 0;
    // An error (no server, or one that refused) leaves no notice to replace.
    if (m.IsError()) {
        DebugLog("notification refused: %s: %s", ErrorName(m).c_str(), ErrorText(m).c_str());
    } else if (TBusReader(m).Read(id)) {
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
