/*
 * Holds a history request open until the test calls Answer, which hands the result to the kept
 * callback.
 */
#pragma once
// A stand-in for UPower's battery history.
#include "platform/powerhistory.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// Keeps each request; the test answers it.
class TFakeHistory : public TPowerHistorySource {
public:
    std::vector<std::uint32_t> Requests;
    std::function<void(std::vector<TBatteryHistory>)> Pending;
    int Cancels = 0;

    void RequestHistory(std::uint32_t span, std::function<void(std::vector<TBatteryHistory>)> done) override
    {
        Requests.push_back(span);
        Pending = std::move(done);
    }
    void CancelHistory() override
    {
        ++Cancels;
        Pending = nullptr;
    }
    void Answer(std::vector<TBatteryHistory> history)
    {
        auto done = std::move(Pending);
        // A moved-from std::function may still hold something; clearing it before the call also
        // lets done make a new request that stays pending.
        Pending = nullptr;
        done(std::move(history));
    }
};
