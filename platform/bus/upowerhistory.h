#pragma once
#include "platform/bus/busslot.h"
#include "platform/bus/busconnection.h"
#include "platform/powerdetail.h"
#include "platform/powerhistory.h"

#include <memory>
#include <vector>

class TBusMessage;

// The batteries' history from UPower's GetHistory ("charge" and "rate" of
// each battery the detail lists, or the rate alone), asked without waiting.
// Nothing is kept between requests, and nothing listens while none is in
// flight.
class TUPowerHistory : public TPowerHistorySource {
public:
    enum TSeries { hsChargeAndRate, hsRate };
    TUPowerHistory(TBusConnection& bus, const TPowerDetailSource& detail, TSeries series = hsChargeAndRate);
    ~TUPowerHistory() override;
    TUPowerHistory(const TUPowerHistory&) = delete;
    TUPowerHistory& operator=(const TUPowerHistory&) = delete;

    void RequestHistory(std::uint32_t span, std::function<void(std::vector<TBatteryHistory>)> done) override;
    void CancelHistory() override;
    // About this many points a series: one for each pixel of a picture.
    static constexpr std::uint32_t Resolution = 400;

private:
    struct TCall {
        TUPowerHistory& Owner;
        std::size_t Battery;
        bool Rate;
        TBusSlot Slot;
        void Answered(TBusMessage& m);
    };
    void Answered(TCall& call, TBusMessage& m);

    TBusConnection& FBus;
    const TPowerDetailSource& FDetail;
    const TSeries FSeries;
    std::vector<TBatteryHistory> FHistory;
    std::vector<std::unique_ptr<TCall>> FCalls;
    std::function<void(std::vector<TBatteryHistory>)> FDone;
};
