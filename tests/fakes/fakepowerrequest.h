/*
 * Stores power requests in order and suspends nothing. The optional shared log gets only the
 * call's name, so the two flags are found in Requests alone.
 */
#pragma once
#include <utility>
#include <vector>

#include "fakes/calllog.h"
#include "platform/powerrequest.h"

class TFakePowerRequest : public TPowerRequest {
public:
    explicit TFakePowerRequest(TCallLog* log = nullptr) : FLog(log) {}

    // (suspend, force) of every request.
    std::vector<std::pair<bool, bool>> Requests;

    void SetSystemPowerState(bool suspend, bool force) override
    {
        Requests.emplace_back(suspend, force);
        if (FLog)
            FLog->Add("SetSystemPowerState");
    }

private:
    TCallLog* FLog;
};
