/*
 * Fetches the charge and rate series of each battery from UPower and hands them to the requester
 * in one piece. RequestHistory sends the calls, each answer fills its own series in FHistory, and
 * the last one to come posts the whole set to the bus queue. One request is held at a time: a new
 * one cancels the one before.
 */
#include "platform/bus/upowerhistory.h"

#include "platform/bus/buscallback.h"
#include "platform/bus/busnames.h"

#include <systemd/sd-bus.h>

#include <algorithm>

namespace {

using namespace BusNames;

// a(udu): time, value, state; oldest first, whatever order UPower sends.
bool ReadHistory(sd_bus_message* m, std::vector<THistoryPoint>& points)
{
    if (sd_bus_message_enter_container(m, 'a', "(udu)") < 0)
        return false;
    int r;
    std::uint32_t time = 0;
    double value = 0.0;
    std::uint32_t state = 0;
    // Points are appended as they are read, so a failure further on leaves some behind; the caller
    // clears them.
    while ((r = sd_bus_message_read(m, "(udu)", &time, &value, &state)) > 0)
        points.push_back(THistoryPoint{static_cast<std::int64_t>(time), value, state});
    if (r < 0 || sd_bus_message_exit_container(m) < 0)
        return false;
    std::stable_sort(points.begin(), points.end(),
                     [](const THistoryPoint& a, const THistoryPoint& b) { return a.Time < b.Time; });
    return true;
}

} // namespace

TUPowerHistory::TUPowerHistory(TSystemBus& bus, const TPowerDetailSource& detail) : FBus(bus), FDetail(detail) {}

TUPowerHistory::~TUPowerHistory()
{
    CancelHistory();
}

// Covers both stages of a request: calls still unanswered, and a finished answer that is posted
// but has not run. After this the old callback is not called.
void TUPowerHistory::CancelHistory()
{
    FCalls.clear(); // the slots cancel the calls
    FBus.Cancel(this);
    FHistory.clear();
    FDone = nullptr;
}

void TUPowerHistory::RequestHistory(std::uint32_t span, std::function<void(std::vector<TBatteryHistory>)> done)
{
    CancelHistory();
    FDone = std::move(done);
    sd_bus* bus = FBus.Bus();
    const TPowerDetail detail = FDetail.GetPowerDetail();
    if (bus && detail.Reachable) {
        for (const TBatteryDetail& battery : detail.Batteries) {
            FHistory.push_back(TBatteryHistory{battery.Path, {}, {}});
            for (const bool rate : {false, true}) {
                // The call keeps an index, not a reference, because FHistory may move its elements
                // as it grows. Two batteries make the calls 0 charge, 0 rate, 1 charge, 1 rate.
                // Each call is on the heap, so the address given to sd-bus stays good while FCalls
                // grows. One that cannot be sent is dropped and its series stays empty.
                auto call = std::unique_ptr<TCall>(new TCall{*this, FHistory.size() - 1, rate, {}});
                if (sd_bus_call_method_async(bus, call->Slot.Receive(), UPower::Name, battery.Path.c_str(),
                                             UPower::DeviceInterface, UPower::GetHistory,
                                             BusCallback<&TCall::Answered>, call.get(), "suu",
                                             rate ? UPower::HistoryRate : UPower::HistoryCharge, span,
                                             Resolution) >= 0)
                    FCalls.push_back(std::move(call));
            }
        }
        FBus.Arm();
    }
    // Here the callback runs before RequestHistory returns, not through Post. The members are
    // emptied first, so it may start another request.
    if (FCalls.empty()) {
        // Nothing to wait for.
        auto answer = std::move(FHistory);
        FHistory.clear();
        auto finished = std::move(FDone);
        FDone = nullptr;
        if (finished)
            finished(answer);
    }
}

void TUPowerHistory::TCall::Answered(sd_bus_message* m)
{
    // The last answer destroys this object inside the call, so nothing may use it afterwards.
    Owner.Answered(*this, m);
}

void TUPowerHistory::Answered(TCall& call, sd_bus_message* m)
{
    // Reset first, so that the check below sees only the other calls as pending.
    call.Slot.Reset();
    if (!sd_bus_message_is_method_error(m, nullptr)) {
        TBatteryHistory& battery = FHistory[call.Battery];
        std::vector<THistoryPoint>& points = call.Rate ? battery.Rate : battery.Charge;
        if (!ReadHistory(m, points))
            points.clear(); // a malformed answer shows nothing rather than part
    }
    if (std::any_of(FCalls.begin(), FCalls.end(), [](const auto& c) { return c->Slot.Pending(); }))
        return;
    // This frees the call passed in as well; it must not be touched from here on.
    FCalls.clear();
    auto answer = std::move(FHistory);
    FHistory.clear();
    auto finished = std::move(FDone);
    FDone = nullptr;
    // Handed to the program after the bus round, as every callback is.
    FBus.Post(this, [finished, answer] {
        if (finished)
            finished(answer);
    });
}
