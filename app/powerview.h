#pragma once
#include <cstdint>
#include <string>

#include "platform/powerdetail.h"
#include "platform/powersource.h"
#include "platform/tcolor.h"

// What the status window shows of the power, worked out apart from the
// window: captions, colours, the charge picture and the width rule. The
// window only applies it.

// One reading of the power: the status and the detail beside it, as the
// power source's broadcast carries it.
using TPowerData = TPowerSnapshot;

// Which picture the charge picture (BattLife) shows. Above 100 % it keeps the
// one it has.
enum TChargePicture { cpKeep, cpFull, cpHalf, cpLow, cpEmpty };

// The width beside the clock, by the icons and the power line.
enum TWidthRule { wrKeep, wrIconsBattery, wrIconsMains };

struct TPowerView {
    std::string LifeTimeCaption; // LEDLabel1
    TColor LifeTimeColor = clRed;
    std::string PercentCaption; // LEDLabel2
    TColor PercentColor = clRed;
    std::string Caption; // the window's
    // On mains the display picture (IcoDisplay) becomes the plug; on battery
    // it keeps the one it has.
    bool ShowPlug = false;
    TChargePicture Picture = cpKeep;
    // With icons off the power leaves the width as it is.
    TWidthRule Width = wrKeep;
};

// lifeTime: the time left the window chose (UPower's or its own estimate),
// seconds, -1 undetermined. icons: Display Icons is checked.
TPowerView MapPowerView(const TPowerData& data, std::int32_t lifeTime, bool icons,
                        const std::string& decimalSeparator);

// LEDLabel1's colour for a time left: lime above ten minutes, else red.
TColor LifeTimeColor(std::int32_t lifeTime);
