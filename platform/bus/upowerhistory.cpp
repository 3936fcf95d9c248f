/*
 * Asks UPower for each battery's charge and rate history and gathers the answers into one result.
 * A request sends one call per battery and series, each tied to its slot and its place in
 * FHistory. Answers fill those places in whatever order they come, and the last one posts the
 * whole result through the bus. A new request, a cancel or the destructor drops what is still
 * under way, and its done is then not called.
 */
#include "platform/bus/upowerhistory.h"

#include "platform/bus/buscallback.h"
#include "platform/bus/busnames.h"
#include "platform/bus/busreader.h"

#include <algorithm>

namespace {

using namespace BusNames;

// a(udu): time, value, state; oldest first, whatever order UPower sends.
bool ReadHistory(TBusMessage& m, std::vector<THistoryPoint>& points)
{
    TBusReader reader(m);
    if (!reader.EnterArray("(udu)"))
        return false;
    while (!reader.AtEnd()) {
        std::uint32_t time = 0;
        double value = 0.0;
        std::uint32_t state = 0;
        if (!reader.EnterStruct() || !reader.Read(time) || !reader.Read(value) || !reader.Read(state) ||
            !reader.Exit())
            return false;
        points.push_back(THistoryPoint{static_cast<std::int64_t>(time), value, state});
    }
    if (!reader.Exit())
        return false;
    // Points with equal times keep the order they were sent in.
    std::stable_sort(points.begin(), points.end(),
                     [](const THistoryPoint& a, const THistoryPoint& b) { return a.Time < b.Time; });
    return true;
}

} // namespace

TUPowerHistory::TUPowerHistory(TBusConnection& bus, const TPowerDetailSource& detail, TSeries series)
    : FBus(bus), FDetail(detail), FSeries(series)
{
}

TUPowerHistory::~TUPowerHistory()
{
    CancelHistory();
}

void TUPowerHistory::CancelHistory()
{
    // An answer already posted has left FCalls and FDone, so it has to be cancelled on the bus by
    // its owner.
    FCalls.clear(); // the slots cancel the calls
    FBus.Cancel(this);
    FHistory.clear();
    FDone = nullptr;
}

void TUPowerHistory::RequestHistory(std::uint32_t span, std::function<void(std::vector<TBatteryHistory>)> done)
{
    CancelHistory();
    FDone = std::move(done);
    const TPowerDetail detail = FDetail.GetPowerDetail();
    if (FBus.Connected() && detail.Reachable) {
        for (const TBatteryDetail& battery : detail.Batteries) {
            FHistory.push_back(TBatteryHistory{battery.Path, {}, {}});
            for (const bool rate : {false, true}) {
                if (!rate && FSeries == hsRate)
                    continue;
                // The call lives on the heap because the bus callback keeps its address while
                // FCalls grows. The battery goes by index, as FHistory may move its elements: the
                // second battery's calls hold 1.
                auto call = std::unique_ptr<TCall>(new TCall{*this, FHistory.size() - 1, rate, {}});
                TBusMessage m =
                    TBusMessage::MethodCall(UPower::Name, battery.Path, UPower::DeviceInterface, UPower::GetHistory);
                m.Append().String(rate ? UPower::HistoryRate : UPower::HistoryCharge).UInt32(span).UInt32(Resolution);
                if (FBus.Call(m, &call->Slot, BusCallback<&TCall::Answered>(call.get())))
                    FCalls.push_back(std::move(call));
            }
        }
        FBus.Arm();
    }
    // Here done runs before RequestHistory returns. The members are emptied first, so done may
    // start a new request.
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

void TUPowerHistory::TCall::Answered(TBusMessage& m)
{
    Owner.Answered(*this, m);
}

void TUPowerHistory::Answered(TCall& call, TBusMessage& m)
{
    // Reset first, so this call no longer counts as pending below. With two batteries and both
    // series, three answers return there and the fourth goes on.
    call.Slot.Reset();
    if (!m.IsError()) {
        TBatteryHistory& battery = FHistory[call.Battery];
        std::vector<THistoryPoint>& points = call.Rate ? battery.Rate : battery.Charge;
        if (!ReadHistory(m, points))
            points.clear(); // a malformed answer shows nothing rather than part
    }
    if (std::any_of(FCalls.begin(), FCalls.end(), [](const auto& c) { return c->Slot.Pending(); }))
        return;
    // This destroys call too, so nothing after it may use call.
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
