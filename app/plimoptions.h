#pragma once
#include <string>

struct TAppFiles;

// What the settings file holds, read once at start and handed to the window.
//
// The [PLIM] section is the window's own: its place, the check marks of
// Display Icons, Stay On Top and Sound, the chime mode and the last command
// run. Save Options writes it back, and nothing else.
// The additions' keys ([Display], [Notify], [Power], [Menu], [Sound]) switch
// what sits beside the window as designed; they are read here and never
// written.
struct TPlimOptions {
    // [PLIM]
    int Top = 7;
    int Left = 396;
    bool Icons = true;
    bool StayOnTop = true;
    bool Sound = true;
    int Chimer = 0;
    std::string LastRun = " ";

    // [Display]
    std::string Scale;          // empty: the environment's and the X resources'
    bool Tooltip = true;        // the detail tooltip
    bool Devices = true;        // devices' batteries (a mouse's) in the tooltip
    bool SmoothTime = true;     // Plim's own time left over UPower's figure
    bool TimeLeftPrior = true;  // that estimate leans on the usual discharge power
    bool FollowLocale = true;   // the clock follows the system's regional settings
    bool PauseUnseen = true;    // the clock stands still while nobody sees it
    // [Notify]
    bool LowBattery = true;     // the desktop notice of a low battery
    bool LowDevice = true;      // that of a device's low battery
    // [Power]
    bool PowerMode = true;
    bool KeepAwake = true;
    // [Menu]
    bool ChargeLimit = true;    // the Charge Limit item, where a battery has one
    // [Sound]
    bool PowerBeep = true;      // power broadcasts beep (with Sound on)
};

// The options in a settings file; a missing file, section or key gives the
// default. Reading never fails.
TPlimOptions ReadPlimOptions(const std::string& settingsFile);

// Writes the [PLIM] keys of options, in their order, to the settings file,
// making its folder first where the program is installed. The rest of the
// file stays as it was. A failed write raises EIniFileException.
void SavePlimOptions(const TAppFiles& files, const TPlimOptions& options);
