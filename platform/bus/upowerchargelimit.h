#pragma once
#include "platform/bus/busslot.h"
#include "platform/chargelimit.h"
#include "platform/powerdetail.h"

#include <memory>
#include <string>
#include <vector>

class TBusMessage;
class TBusConnection;

// The charge limit through UPower's EnableChargeThreshold, called on each
// battery the detail lists as supporting it, without waiting. The answers
// only matter when one refuses: the first refusal of a request is handed on,
// after the bus round, once all have answered. A new request forgets the
// answers of the one before.
class TUPowerChargeLimit : public TChargeLimitControl {
public:
    TUPowerChargeLimit(TBusConnection& bus, const TPowerDetailSource& detail);
    ~TUPowerChargeLimit() override;
    TUPowerChargeLimit(const TUPowerChargeLimit&) = delete;
    TUPowerChargeLimit& operator=(const TUPowerChargeLimit&) = delete;

    void SetChargeLimit(bool enabled) override;

    // What an error answer of EnableChargeThreshold means.
    static TChargeLimitRefusal Refusal(const std::string& errorName, const std::string& text);

private:
    struct TCall {
        TUPowerChargeLimit& Owner;
        TBusSlot Slot;
        void Answered(TBusMessage& m);
    };
    void Answered(TCall& call, TBusMessage& m);

    TBusConnection& FBus;
    const TPowerDetailSource& FDetail;
    bool FEnabled = false; // what the request in flight asks for
    std::vector<std::unique_ptr<TCall>> FCalls;
    bool FRefused = false;
    TChargeLimitRefusal FWhy = crFailed;
    std::string FReason;
};
