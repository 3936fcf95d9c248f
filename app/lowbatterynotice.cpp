/*
 * Turns UPower's warning level into desktop notices while the machine runs on battery. Update
 * compares each reading with the last level seen and sends the text from Body only on a rise to a
 * level not yet notified. A reading on mains power clears that memory, so the next discharge
 * starts afresh.
 */
#include "app/lowbatterynotice.h"

#include "app/powertip.h"
#include "platform/base/translate.h"
#include "platform/notifier.h"
#include "platform/powerdetail.h"

#include <algorithm>
#include <cmath>

void TLowBatteryNotice::Update(const TPowerDetail& detail)
{
    // Without UPower nothing is known: neither a discharge nor its end.
    if (!FEnabled || !detail.Reachable)
        return;
    if (!detail.OnBattery) {
        if (FOpen)
            FNotifier.Close();
        FOpen = false;
        FNotified = 0;
        FLevel = 0;
        return;
    }
    const std::uint32_t level = detail.WarningLevel;
    const bool rose = level > FLevel;
    FLevel = level;
    if (!rose || level < wlLow || level > wlAction)
        return;
    // After a fall from critical to low, a second rise to critical finds its bit set and stays
    // quiet.
    const std::uint32_t bit = 1u << level;
    if (FNotified & bit)
        return;
    FNotified |= bit;
    if (level == wlLow)
        FNotifier.Notify(Tr("Battery low"), Body(detail), nuNormal);
    else
        FNotifier.Notify(Tr("Battery critical"), Body(detail), nuCritical);
    FOpen = true;
}

std::string TLowBatteryNotice::Body(const TPowerDetail& detail)
{
    // A NaN would pass through clamp unchanged, so a non-finite charge counts as 0.
    const double percentage = std::isfinite(detail.Percentage) ? std::clamp(detail.Percentage, 0.0, 100.0) : 0.0;
    const long percent = std::lround(percentage);
    if (detail.TimeToEmpty <= 0)
        return FormatText(Tr("%ld %% left"), percent);
    // TRANSLATORS: the charge and the time left: "9 % left (0:14)".
    return FormatText(Tr("%ld %% left (%s)"), percent, FormatHoursMinutes(detail.TimeToEmpty).c_str());
}
