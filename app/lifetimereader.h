#pragma once
#include <cstdint>

#include "app/timeleftestimate.h"

class TPowerHistorySource;
struct TPowerSnapshot;

// The time left the window shows: UPower's own figure, or, while the battery
// discharges with the smoothing on ([Display] SmoothTime), the program's
// estimate, which leans on the laptop's usual discharge power from UPower's
// history ([Display] TimeLeftPrior) until this discharge has been measured
// long enough.
class TLifeTimeReader {
public:
    // Without a history the estimate rests on this discharge alone.
    explicit TLifeTimeReader(TPowerHistorySource* history) : FHistory(history) {}
    ~TLifeTimeReader();
    TLifeTimeReader(const TLifeTimeReader&) = delete;
    TLifeTimeReader& operator=(const TLifeTimeReader&) = delete;

    void SetSmoothing(bool smooth, bool prior);
    bool Smoothing() const { return FSmooth; }

    // Seconds left for this snapshot, -1 where unknown. nowSeconds is on the
    // monotonic clock: the estimate steps with it.
    std::int32_t Read(const TPowerSnapshot& power, double nowSeconds);

private:
    void AskUsualPower();

    TPowerHistorySource* FHistory;
    TTimeLeftEstimate FEstimate;
    // UPower's own figure until the settings have been read.
    bool FSmooth = false;
    bool FPrior = false;
    std::uint32_t FUsualPowerAsked = 0; // the discharge it was last asked for
};
