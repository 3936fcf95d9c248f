#include "app/lifetimereader.h"

#include <limits>
#include <vector>

#include "platform/base/debuglog.h"
#include "platform/powerdetail.h"
#include "platform/powerhistory.h"

namespace {

// The usual power comes from the last week of the rate history (UPower keeps
// no more).
constexpr std::uint32_t UsualPowerSpan = 7 * 24 * 3600;

} // namespace

TLifeTimeReader::~TLifeTimeReader()
{
    // Its answer would land on a reader that is gone.
    if (FHistory)
        FHistory->CancelHistory();
}

void TLifeTimeReader::SetSmoothing(bool smooth, bool prior)
{
    FSmooth = smooth;
    FPrior = prior;
}

std::int32_t TLifeTimeReader::Read(const TPowerSnapshot& power, double nowSeconds)
{
    const TPowerDetail& detail = power.Detail;
    FEstimate.Step(detail, nowSeconds);
    AskUsualPower();
    const auto upower = static_cast<std::int32_t>(power.Status.BatteryLifeTime);
    if (!FSmooth || !detail.Reachable || !detail.OnBattery || detail.State != bsDischarging)
        return upower;
    const std::int64_t seconds = FEstimate.Seconds();
    return seconds >= 0 && seconds <= std::numeric_limits<std::int32_t>::max() ? static_cast<std::int32_t>(seconds)
                                                                                : -1;
}

void TLifeTimeReader::AskUsualPower()
{
    // Once a discharge, and the answer counts for that discharge alone: it
    // shows from the next reading on.
    const std::uint32_t discharge = FEstimate.Discharge();
    if (!discharge || discharge == FUsualPowerAsked || !FSmooth || !FPrior || !FHistory)
        return;
    FUsualPowerAsked = discharge;
    FHistory->RequestHistory(UsualPowerSpan, [this, discharge](std::vector<TBatteryHistory> history) {
        const double watts = TTimeLeftEstimate::UsualPower(history);
        if (watts <= 0.0)
            DebugLog("UPower's history holds no usual discharge power: the time left rests on this discharge alone");
        FEstimate.SetUsualPower(discharge, watts);
    });
}
