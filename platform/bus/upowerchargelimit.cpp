/*
 * Sends an EnableChargeThreshold call to the batteries that support a limit and reduces the
 * answers to at most one refusal. SetChargeLimit drops what the previous request left, then sends;
 * Answered keeps the first error, sorted by Refusal, until no slot in FCalls is pending. OnRefused
 * is reached in two ways: directly from SetChargeLimit when no call went out, or through a posted
 * action when a battery refused. Success is not reported.
 */
#include "platform/bus/upowerchargelimit.h"

#include "platform/bus/buscallback.h"
#include "platform/bus/busnames.h"
#include "platform/bus/busread.h"
#include "platform/bus/busconnection.h"
#include "platform/base/debuglog.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace BusNames;

bool StartsWith(const std::string& text, const char* start)
{
    return text.compare(0, std::strlen(start), start) == 0;
}

// An error answer's own words; empty when it gave none.
std::string Reason(const TBusMessage& m)
{
    std::string text;
    TBusReader reader(m);
    return reader.Read(text) ? text : std::string();
}

} // namespace

TUPowerChargeLimit::TUPowerChargeLimit(TBusConnection& bus, const TPowerDetailSource& detail)
    : FBus(bus), FDetail(detail)
{
}

TUPowerChargeLimit::~TUPowerChargeLimit()
{
    FCalls.clear(); // the slots forget the calls
    // The posted action captures this, so it must not outlive the object.
    FBus.Cancel(this);
}

// The error name decides; the text counts for UPower's general error alone. There, words starting
// with "Operation is not allowed" give crNotAllowed, and any others fall through to crFailed.
TChargeLimitRefusal TUPowerChargeLimit::Refusal(const std::string& errorName, const std::string& text)
{
    // The bus's policy, or polkit asked by UPower, which then answers with
    // its general error and these words.
    if (errorName == "org.freedesktop.DBus.Error.AccessDenied" ||
        errorName == "org.freedesktop.DBus.Error.AuthFailed" ||
        errorName == "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired" ||
        StartsWith(errorName, "org.freedesktop.PolicyKit1.Error.") ||
        (errorName == "org.freedesktop.UPower.GeneralError" && StartsWith(text, "Operation is not allowed")))
        return crNotAllowed;
    if (errorName == "org.freedesktop.DBus.Error.NoReply" || errorName == "org.freedesktop.DBus.Error.Timeout" ||
        errorName == "org.freedesktop.DBus.Error.TimedOut")
        return crNoAnswer;
    if (errorName == "org.freedesktop.DBus.Error.ServiceUnknown" ||
        errorName == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
        errorName == "org.freedesktop.DBus.Error.UnknownMethod" ||
        errorName == "org.freedesktop.DBus.Error.UnknownObject" ||
        errorName == "org.freedesktop.DBus.Error.UnknownInterface")
        return crNoService;
    return crFailed;
}

void TUPowerChargeLimit::SetChargeLimit(bool enabled)
{
    // Both parts of the earlier request go: the calls not yet answered, and a refusal posted but
    // not yet run, which would report the old setting.
    FCalls.clear();
    FBus.Cancel(this);
    FRefused = false;
    FReason.clear();
    FEnabled = enabled;
    const TPowerDetail detail = FDetail.GetPowerDetail();
    if (FBus.Connected() && detail.Reachable) {
        for (const TBatteryDetail& battery : detail.Batteries) {
            if (!battery.ChargeThresholdSupported)
                continue;
            auto call = std::unique_ptr<TCall>(new TCall{*this, {}});
            TBusMessage m = TBusMessage::MethodCall(UPower::Name, battery.Path, UPower::DeviceInterface,
                                                    UPower::EnableChargeThreshold);
            m.Append().Bool(enabled);
            // A call that was not sent has no answer to wait for, so it is not kept; if none is
            // kept, the request is reported as refused below.
            if (FBus.Call(m, &call->Slot, BusCallback<&TCall::Answered>(call.get())))
                FCalls.push_back(std::move(call));
        }
        FBus.Arm();
    }
    if (FCalls.empty()) {
        // Told at once: this runs in the program's own handler, not the bus's.
        DebugLog("no battery to change the charge limit of");
        if (OnRefused)
            OnRefused(enabled, crNoService, std::string());
    }
}

void TUPowerChargeLimit::TCall::Answered(TBusMessage& m)
{
    Owner.Answered(*this, m);
}

void TUPowerChargeLimit::Answered(TCall& call, TBusMessage& m)
{
    // Let go first, or the Pending() check below would count this call as still waiting.
    call.Slot.Reset();
    if (m.IsError()) {
        DebugLog("UPower refused EnableChargeThreshold(%s): %s: %s", FEnabled ? "true" : "false",
                 ErrorName(m).c_str(), ErrorText(m).c_str());
        if (!FRefused) {
            FRefused = true;
            FReason = Reason(m);
            FWhy = Refusal(m.ErrorName(), FReason);
        }
    }
    // With two batteries, a first answer of AccessDenied sets FWhy to crNotAllowed and returns
    // here, as the second call is pending. The second answer, even a success, gets past and posts
    // that refusal.
    if (std::any_of(FCalls.begin(), FCalls.end(), [](const auto& c) { return c->Slot.Pending(); }))
        return;
    // This frees call as well, so it must not be used from here on.
    FCalls.clear();
    if (!FRefused)
        return;
    FRefused = false;
    // After the bus round, as every callback: the program may open a box.
    FBus.Post(this, [this, enabled = FEnabled, why = FWhy, reason = FReason] {
        if (OnRefused)
            OnRefused(enabled, why, reason);
    });
}
