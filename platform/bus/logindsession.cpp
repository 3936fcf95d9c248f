/*
 * Tracks whether the program's login session is locked and passes that on to SetUnseen. Start
 * follows logind's name and asks for the session; Found keeps its path, subscribes to its changes
 * and reads LockedHint. Answered and Changed both report through Locked, which posts the news
 * instead of delivering it inside a bus handler. Forget drops whatever belongs to the current
 * path, on a disconnect or a new owner, and a new owner starts the search again.
 */
#include "platform/bus/logindsession.h"

#include "platform/bus/buscallback.h"
#include "platform/bus/busnames.h"
#include "platform/bus/busread.h"
#include "platform/base/debuglog.h"

#include <cstdlib>
#include <cstring>

using namespace BusNames;

namespace {

// pam_systemd names the session a login started; a program started
// elsewhere (a user service) has none, and logind picks the user's display
// session for "auto".
const char* SessionId()
{
    const char* id = std::getenv("XDG_SESSION_ID");
    // A variable that is set but empty counts as unset.
    return id && *id ? id : Login1::AutoSession;
}

void LogError(const char* what, const TBusMessage& m)
{
    // Tested here so that the error texts are not built when the log is off.
    if (DebugEnabled())
        DebugLog("logind %s failed: %s: %s", what, ErrorName(m).c_str(), ErrorText(m).c_str());
}

} // namespace

TLogindSession::TLogindSession(TBusConnection& bus) : FBus(bus), FOwner(Login1::Name)
{
    // Set before Start runs FOwner, so an owner reported from then on finds its handler.
    FOwner.OnChanged = [this](const std::string& owner) { OwnerChanged(owner); };
}

TLogindSession::~TLogindSession()
{
    // The slots and the subscription let go with the members.
    FBus.Cancel(this);
}

void TLogindSession::Start()
{
    if (FStarted || !FBus.Connected())
        return;
    // Set only once there is a connection, so a Start without a bus can be repeated. It is not
    // cleared on a disconnect: a later Start then does nothing.
    FStarted = true;
    FDisconnect = FBus.SubscribeDisconnect([this] {
        Forget();
        FOwner.Stop();
        // With the bus gone no unlock could be heard, and a session last seen locked would stay
        // so.
        Locked(false);
    });
    FOwner.Start(FBus);
    // Asked without waiting for word of the owner. If OwnerChanged brings one meanwhile, Forget
    // lets this call go and a fresh one is sent.
    Find();
    FBus.Arm();
}

void TLogindSession::Find()
{
    TBusMessage call = TBusMessage::MethodCall(Login1::Name, Login1::Path, Login1::ManagerInterface, Login1::GetSession);
    call.Append().String(SessionId());
    if (!FBus.Call(call, &FFindCall, BusCallback<&TLogindSession::Found>(this)))
        DebugLog("cannot ask logind for session %s", SessionId());
}

// Resetting the calls along with the path keeps an answer about the old session from being taken
// for the new one. FOwner and FStarted stay as they are.
void TLogindSession::Forget()
{
    FFindCall.Reset();
    FReadCall.Reset();
    FMatch.Reset();
    FPath.clear();
}

void TLogindSession::Read()
{
    // FPath must be set by now: Found fills it before it subscribes or reads.
    TBusMessage call = TBusMessage::MethodCall(Login1::Name, FPath, DBus::PropertiesInterface, DBus::Get);
    call.Append().String(Login1::SessionInterface).String(Login1::LockedHint);
    FBus.Call(call, &FReadCall, BusCallback<&TLogindSession::Answered>(this));
}

void TLogindSession::Locked(bool locked)
{
    FBus.Post(this, [this, locked] { SetUnseen(locked); });
}

void TLogindSession::OwnerChanged(const std::string& owner)
{
    // A new logind knows the session afresh; without one, nothing is locked.
    Forget();
    Locked(false);
    if (!owner.empty())
        Find();
}

void TLogindSession::Found(TBusMessage& m)
{
    FFindCall.Reset();
    // On an error FPath stays empty and nothing is subscribed, so the session stays unlocked until
    // logind's owner changes.
    if (m.IsError()) {
        LogError(Login1::GetSession, m);
        return;
    }
    std::string path;
    if (!TBusReader(m).ReadObjectPath(path)) {
        DebugLog("logind's answer to GetSession holds no object path");
        return;
    }
    FPath = path;
    // Listening first: the bus answers in order, so a change before the
    // answer is one the answer already holds.
    FBus.AddMatch(FMatch,
                  SignalRule(Login1::Name, FPath, DBus::PropertiesInterface, DBus::PropertiesChanged,
                             Login1::SessionInterface),
                  BusCallback<&TLogindSession::Changed>(this));
    Read();
}

void TLogindSession::Answered(TBusMessage& m)
{
    // Changed looks at Pending() before it reads again, so the slot is let go as soon as the
    // answer is here, failed or not.
    FReadCall.Reset();
    if (m.IsError()) {
        LogError("LockedHint", m);
        return;
    }
    TBusReader reader(m);
    bool locked = false;
    // An answer that is no boolean reports nothing, and the state last told stands.
    if (!ReadVariant(reader, locked)) {
        DebugLog("logind's LockedHint is no boolean");
        return;
    }
    Locked(locked);
}

void TLogindSession::Changed(TBusMessage& message)
{
    if (!FOwner.Sent(message, "The session's PropertiesChanged") || message.Path() != FPath)
        return;
    TBusReader m(message);
    std::string interface;
    if (!m.Read(interface) || interface != Login1::SessionInterface)
        return;
    bool changed = false;
    bool locked = false;
    const bool ok = ReadProperties(m, [&](const char* name, TBusReader& value) {
        if (std::strcmp(name, Login1::LockedHint) != 0)
            return false;
        // Stays false when LockedHint is there but no boolean, so locked is not reported from a
        // failed read.
        changed = ReadVariant(value, locked);
        return changed;
    });
    if (!ok) {
        DebugLog("the session's PropertiesChanged is malformed");
        return;
    }
    // A property told of only by name is asked for.
    bool invalidated = false;
    if (m.EnterArray("s")) {
        std::string name;
        while (!m.AtEnd() && m.Read(name))
            invalidated = invalidated || name == Login1::LockedHint;
    }
    // A value in the signal wins over a bare name. While a read is still unanswered, a bare name
    // sends no second one.
    if (changed)
        Locked(locked);
    else if (invalidated && !FReadCall.Pending())
        Read();
}
