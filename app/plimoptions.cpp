/*
 * Moves the program's settings between the settings file and a TPlimOptions. Reading fills each
 * field from its own key and falls back on the struct's initialisers, so the defaults live in the
 * header alone. Saving writes back just the [PLIM] keys, whose spelling must match in both
 * functions, or a saved value is not found at the next read.
 */
#include "app/plimoptions.h"

#include "platform/files/appfiles.h"
#include "platform/files/inifile.h"

namespace {

const char* const Section = "PLIM";
// The additions' own sections, read at start and never written.
const char* const DisplaySection = "Display";
const char* const NotifySection = "Notify";
const char* const SoundSection = "Sound";
const char* const PowerSection = "Power";
const char* const MenuSection = "Menu";

} // namespace

TPlimOptions ReadPlimOptions(const std::string& settingsFile)
{
    const TIniFile ini(settingsFile);
    // Supplies the fallbacks: with no Top or Left key in the file, the window gets 7 and 396.
    const TPlimOptions defaults;
    TPlimOptions o;
    o.Top = ini.ReadInteger(Section, "Top", defaults.Top);
    o.Left = ini.ReadInteger(Section, "Left", defaults.Left);
    o.Icons = ini.ReadBool(Section, "Icons", defaults.Icons);
    o.StayOnTop = ini.ReadBool(Section, "StayOnTop", defaults.StayOnTop);
    // A key in [PLIM], not to be confused with the [Sound] section, which holds PowerBeep.
    o.Sound = ini.ReadBool(Section, "Sound", defaults.Sound);
    o.Chimer = ini.ReadInteger(Section, "Chimer", defaults.Chimer);
    // The key has a space, unlike the field. Without it the value is a single space, not an empty
    // string.
    o.LastRun = ini.ReadString(Section, "Last Run", defaults.LastRun);

    o.Scale = ini.ReadString(DisplaySection, "Scale", defaults.Scale);
    o.Tooltip = ini.ReadBool(DisplaySection, "Tooltip", defaults.Tooltip);
    o.Devices = ini.ReadBool(DisplaySection, "Devices", defaults.Devices);
    o.SmoothTime = ini.ReadBool(DisplaySection, "SmoothTime", defaults.SmoothTime);
    o.TimeLeftPrior = ini.ReadBool(DisplaySection, "TimeLeftPrior", defaults.TimeLeftPrior);
    o.FollowLocale = ini.ReadBool(DisplaySection, "FollowLocale", defaults.FollowLocale);
    o.PauseUnseen = ini.ReadBool(DisplaySection, "PauseUnseen", defaults.PauseUnseen);
    o.LowBattery = ini.ReadBool(NotifySection, "LowBattery", defaults.LowBattery);
    o.LowDevice = ini.ReadBool(NotifySection, "LowDevice", defaults.LowDevice);
    o.PowerMode = ini.ReadBool(PowerSection, "PowerMode", defaults.PowerMode);
    o.KeepAwake = ini.ReadBool(PowerSection, "KeepAwake", defaults.KeepAwake);
    o.ChargeLimit = ini.ReadBool(MenuSection, "ChargeLimit", defaults.ChargeLimit);
    // Each whole percent is a broadcast: a beep every minute or two through a
    // discharge, for those who keep Sound on for the chime.
    o.PowerBeep = ini.ReadBool(SoundSection, "PowerBeep", defaults.PowerBeep);
    return o;
}

void SavePlimOptions(const TAppFiles& files, const TPlimOptions& options)
{
    // Comes before the writes, since a file cannot be created in a folder that does not exist.
    MakeSettingsFolder(files);
    TIniFile ini(files.SettingsFile);
    // A write that throws ends the function, so the keys after it are not reached.
    ini.WriteInteger(Section, "Top", options.Top);
    ini.WriteInteger(Section, "Left", options.Left);
    ini.WriteBool(Section, "Icons", options.Icons);
    ini.WriteBool(Section, "StayOnTop", options.StayOnTop);
    ini.WriteBool(Section, "Sound", options.Sound);
    ini.WriteInteger(Section, "Chimer", options.Chimer);
    ini.WriteString(Section, "Last Run", options.LastRun);
}
