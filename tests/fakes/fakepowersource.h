#pragma once
#include <string>

#include "fakes/calllog.h"
#include "platform/base/exception.h"
#include "platform/powerdetail.h"
#include "platform/powersource.h"

// A power source whose reading and detail the test sets; Broadcast() stands
// for the system telling of a change.
class TFakePowerSource : public TPowerSource, public TPowerDetailSource {
public:
    explicit TFakePowerSource(TCallLog* log = nullptr) : FLog(log) {}

    TSystemPowerStatus Status;
    TPowerDetail Detail;
    int Reads = 0;
    // When not empty, a reading fails with this text.
    std::string ReadError;

    bool GetSystemPowerStatus(TPowerSnapshot& snapshot) override
    {
        ++Reads;
        if (FLog)
            FLog->Add("GetSystemPowerStatus");
        if (!ReadError.empty())
            throw Exception(ReadError);
        snapshot = TPowerSnapshot{Status, Detail};
        return true;
    }

    TPowerDetail GetPowerDetail() const override { return Detail; }

    void Set(std::uint8_t acLine, std::uint8_t percent, std::uint32_t lifeTime)
    {
        Status.ACLineStatus = acLine;
        Status.BatteryLifePercent = percent;
        Status.BatteryLifeTime = lifeTime;
    }

    void Broadcast()
    {
        if (OnPowerBroadcast)
            OnPowerBroadcast(TPowerSnapshot{Status, Detail});
    }

    void DetailChange()
    {
        if (OnDetailChange)
            OnDetailChange(TPowerSnapshot{Status, Detail});
    }

private:
    TCallLog* FLog;
};
