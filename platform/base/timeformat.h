#pragma once
#include <string>

// How the time of day is written in a locale: the parts the LED clock and the
// application title need. The defaults are those of a locale that says nothing.
struct TTimeFormatSettings {
    bool LeadingZero = false;     // the hour always takes two digits
    bool TwentyFourHour = false;  // 0..23, else 12-hour with a designator
    char Separator = ':';         // between hour, minute and second
    std::string AM = "am";
    std::string PM = "pm";

    friend bool operator==(const TTimeFormatSettings& a, const TTimeFormatSettings& b)
    {
        return a.LeadingZero == b.LeadingZero && a.TwentyFourHour == b.TwentyFourHour &&
               a.Separator == b.Separator && a.AM == b.AM && a.PM == b.PM;
    }
};

// Reads the settings out of strftime-style formats (T_FMT, T_FMT_AMPM) and the
// designators (AM_STR, PM_STR). Null or empty values count as missing.
TTimeFormatSettings TimeFormatFromLocale(const char* t_fmt, const char* t_fmt_ampm, const char* am,
                                         const char* pm);

// The settings of the user's LC_TIME locale, as the environment names it.
TTimeFormatSettings TimeFormatFromSystem();

// The settings of the locale by that name ("en_US.UTF-8"). False, with
// settings as they were, when no such locale is installed.
bool TimeFormatFromLocaleName(const std::string& name, TTimeFormatSettings& settings);

// Whether the environment names the time's locale itself (LC_ALL or LC_TIME
// set and not empty): then a change of the system's locale does not apply.
bool EnvironmentChoosesTimeLocale();

// hour, separator, two-digit minute, separator, two-digit second, and in
// 12-hour form a blank and the designator.
std::string FormatTimeOfDay(const TTimeFormatSettings& settings, int hour, int minute, int second);

// The decimal separator of the LC_NUMERIC locale the program was started with.
const std::string& LocaleDecimalSeparator();
