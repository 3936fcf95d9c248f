/*
 * Watches the battery of each attached device and sends a notice when its warning level rises.
 * Update keeps one record per device path, compares each reading with it, and starts the record
 * anew once the device charges or returns well charged. FShown ties the notice on the desktop to
 * its device, and Forget limits how many records stay.
 */
#include "app/peripheralnotice.h"

#include "app/devicetext.h"
#include "platform/notifier.h"
#include "platform/powerdetail.h"

#include <algorithm>
#include <cmath>

namespace {

// The devices remembered at most, those away from now forgotten first.
constexpr std::size_t MostRecords = 32;

bool Charging(std::uint32_t state)
{
    return state == bsCharging || state == bsFullyCharged || state == bsPendingCharge;
}

} // namespace

void TPeripheralNotice::Update(const TPowerDetail& detail)
{
    if (!FEnabled || !FNotifier || !detail.Reachable)
        return;
    for (const TPeripheralDetail& device : detail.Peripherals) {
        // A device not seen before gets a record at level 0, so one that is already low at its
        // first reading is told of at once.
        TRecord& record = FRecords[device.Path];
        // After a notice at 9 %, a reading of 29 % or more counts as recharged.
        const bool recharged = record.Notified != 0 && std::isfinite(device.Percentage) &&
                               device.Percentage >= record.PercentAtNotice + RechargedBy;
        if (Charging(device.State) || recharged) {
            // Another device's notice stays up when this one charges.
            if (FShown == device.Path) {
                FNotifier->Close();
                FShown.clear();
            }
            record = TRecord{};
            continue;
        }
        const std::uint32_t level = device.WarningLevel;
        const bool rose = level > record.Level;
        record.Level = level;
        if (!rose || level < wlLow || level > wlAction)
            continue;
        const std::uint32_t bit = 1u << level;
        if (record.Notified & bit)
            continue;
        record.Notified |= bit;
        record.PercentAtNotice = std::isfinite(device.Percentage) ? device.Percentage : 0.0;
        FNotifier->Notify(PeripheralLowSummary(device, level), ShownModel(device.Model), nuNormal);
        FShown = device.Path;
    }
    if (FRecords.size() > MostRecords)
        Forget(detail);
}

void TPeripheralNotice::Forget(const TPowerDetail& detail)
{
    for (auto it = FRecords.begin(); it != FRecords.end() && FRecords.size() > MostRecords;) {
        // Devices in the current reading keep their records even if that leaves more than the
        // limit.
        const bool here = std::any_of(detail.Peripherals.begin(), detail.Peripherals.end(),
                                      [&](const TPeripheralDetail& device) { return device.Path == it->first; });
        it = here ? std::next(it) : FRecords.erase(it);
    }
}
