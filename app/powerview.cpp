#include "app/powerview.h"

#include "app/numberformat.h"
#include "platform/base/translate.h"

namespace {

// Battery life shown lime above this many seconds, else red.
constexpr std::int32_t LifeTimeWarning = 600;
// Charge shown lime above this percent, else red.
constexpr int PercentWarning = 5;

// The charge picture for each band of percent, up to and including its top.
constexpr struct {
    int MaxPercent;
    TChargePicture Picture;
} ChargePictures[] = {
    {5, cpEmpty},
    {10, cpLow},
    {50, cpHalf},
    {100, cpFull},
};

TChargePicture ChargePicture(int percent)
{
    for (const auto& band : ChargePictures)
        if (percent <= band.MaxPercent)
            return band.Picture;
    return cpKeep;
}

} // namespace

TColor LifeTimeColor(std::int32_t lifeTime)
{
    return lifeTime > LifeTimeWarning ? clLime : clRed;
}

TPowerView MapPowerView(const TPowerData& data, std::int32_t lifeTime, bool icons,
                        const std::string& decimalSeparator)
{
    const int percent = data.Status.BatteryLifePercent;
    const bool mains = data.Status.ACLineStatus == 1;
    TPowerView view;
    view.LifeTimeCaption = LifeTimeText(lifeTime, decimalSeparator);
    view.LifeTimeColor = LifeTimeColor(lifeTime);
    view.PercentCaption = PadLeft(std::to_string(percent), 3) + "*";
    view.PercentColor = percent > PercentWarning ? clLime : clRed;
    view.Caption = mains ? Tr("Charging") : Tr("Battery");
    view.ShowPlug = mains;
    view.Picture = ChargePicture(percent);
    if (icons)
        view.Width = mains ? wrIconsMains : wrIconsBattery;
    return view;
}
