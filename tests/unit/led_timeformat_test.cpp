/*
 * Checks how a locale's time strings become TTimeFormatSettings and how such settings turn a time
 * of day into text. TimeFormatFromLocale is fed first from a table of format strings and
 * designators, then with null pointers. FormatTimeOfDay gets settings built by hand, so its
 * results don't depend on the parsing.
 */
#include <gtest/gtest.h>

#include "platform/base/timeformat.h"

namespace {

// The first four members are passed to TimeFormatFromLocale as they stand; the rest are what must
// come back. Empty designators are expected to turn into "am" and "pm", also for a 24-hour format.
struct FormatCase {
    const char* TFmt;
    const char* TFmtAmPm;
    const char* Am;
    const char* Pm;
    bool LeadingZero;
    bool TwentyFourHour;
    char Separator;
    const char* ExpectedAm;
    const char* ExpectedPm;
};

} // namespace

TEST(TimeFormat, LocaleFormatsGiveLeadingZeroHoursSeparatorAndDesignators)
{
    // A flag outranks the hour letter's own padding: "%k" gives no leading zero but "%0k" does,
    // and "%-H" loses the one "%H" has. In "%%H %k:%M" the "%%" is a literal percent sign, so the
    // H after it is plain text and the hour is "%k". The separator is a single char, which is why
    // the three-byte sign in one row falls back to ':'.
    const FormatCase cases[] = {
        {"%H:%M:%S", "%I:%M:%S %p", "AM", "PM", true, true, ':', "AM", "PM"},
        {"%k:%M:%S", "", "", "", false, true, ':', "am", "pm"},
        {"%-H:%M", "", "", "", false, true, ':', "am", "pm"},
        {"%_H:%M", "", "", "", false, true, ':', "am", "pm"},
        {"%0k:%M", "", "", "", true, true, ':', "am", "pm"},
        {"%OH:%M:%S", "", "", "", true, true, ':', "am", "pm"},
        {"%I:%M:%S %p", "", "AM", "PM", true, false, ':', "AM", "PM"},
        {"%l:%M:%S %p", "", "a.m.", "p.m.", false, false, ':', "a.m.", "p.m."},
        {"%-I:%M:%S %p", "", "AM", "PM", false, false, ':', "AM", "PM"},
        // %r stands for the 12-hour format; without one, the POSIX one.
        {"%r", "%I:%M:%S %p", "AM", "PM", true, false, ':', "AM", "PM"},
        {"%r", "%l.%M.%S %p", "vm", "nm", false, false, '.', "vm", "nm"},
        {"%r", "", "AM", "PM", true, false, ':', "AM", "PM"},
        {"%T", "", "", "", true, true, ':', "am", "pm"},
        {"%R", "", "", "", true, true, ':', "am", "pm"},
        {"%H.%M.%S", "", "", "", true, true, '.', "am", "pm"},
        {"%H,%M", "", "", "", true, true, ',', "am", "pm"},
        {"%p %I:%M:%S", "", "AM", "PM", true, false, ':', "AM", "PM"},
        {"%Hh%Mm%Ss", "", "", "", true, true, 'h', "am", "pm"},
        // More than one character between hour and minute, or none: the default separator.
        {"%H h %M", "", "", "", true, true, ':', "am", "pm"},
        {"%H%M%S", "", "", "", true, true, ':', "am", "pm"},
        {"%H", "", "", "", true, true, ':', "am", "pm"},
        {"%H\xE2\x88\xB6%M", "", "", "", true, true, ':', "am", "pm"},
        {"%%H %k:%M", "", "", "", false, true, ':', "am", "pm"},
        // Nothing about the hour: every default.
        {"", "%I:%M:%S %p", "AM", "PM", false, false, ':', "AM", "PM"},
        {"", "", "", "", false, false, ':', "am", "pm"},
        {"time", "", "AM", "PM", false, false, ':', "AM", "PM"},
        {"%M:%S", "", "", "", false, false, ':', "am", "pm"},
        {"%", "", "", "", false, false, ':', "am", "pm"},
    };
    for (const FormatCase& c : cases) {
        // The std::string comes first so that + joins text; two bare char pointers can't be added.
        SCOPED_TRACE(std::string("T_FMT \"") + c.TFmt + "\" T_FMT_AMPM \"" + c.TFmtAmPm + "\"");
        const TTimeFormatSettings s = TimeFormatFromLocale(c.TFmt, c.TFmtAmPm, c.Am, c.Pm);
        EXPECT_EQ(s.LeadingZero, c.LeadingZero);
        EXPECT_EQ(s.TwentyFourHour, c.TwentyFourHour);
        EXPECT_EQ(s.Separator, c.Separator);
        EXPECT_EQ(s.AM, c.ExpectedAm);
        EXPECT_EQ(s.PM, c.ExpectedPm);
    }
}

TEST(TimeFormat, NullSettingsAreMissingSettings)
{
    EXPECT_EQ(TimeFormatFromLocale(nullptr, nullptr, nullptr, nullptr), TTimeFormatSettings{});
    // With the 12-hour format null, "%r" still means the POSIX one, whose "%I" gives the leading
    // zero and the 12-hour clock.
    const TTimeFormatSettings s = TimeFormatFromLocale("%r", nullptr, nullptr, nullptr);
    EXPECT_TRUE(s.LeadingZero);
    EXPECT_FALSE(s.TwentyFourHour);
    EXPECT_EQ(s.AM, "am");
}

TEST(TimeFormat, TextOfTheTimeOfDay)
{
    TTimeFormatSettings h24;
    h24.TwentyFourHour = true;
    // Copied after TwentyFourHour is set, so it differs from h24 in the leading zero alone.
    TTimeFormatSettings h24zero = h24;
    h24zero.LeadingZero = true;
    TTimeFormatSettings h12; // every default: 12-hour, no leading zero, "am"/"pm"
    TTimeFormatSettings h12zero;
    h12zero.LeadingZero = true;
    h12zero.AM = "AM";
    h12zero.PM = "PM";
    TTimeFormatSettings dots = h24;
    dots.Separator = '.';

    // Settings is a reference, so the settings objects above must outlive the table.
    struct Case {
        const TTimeFormatSettings& Settings;
        int H, M, S;
        const char* Text;
    };
    // On the 12-hour clock 0 shows as 12 am, 12 as 12 pm and 13 as 1 pm. LeadingZero touches the
    // hour alone: minutes and seconds have two digits either way, as in "9:05:07" and "09:05:07".
    const Case cases[] = {
        {h24, 9, 5, 7, "9:05:07"},        {h24, 21, 5, 7, "21:05:07"},     {h24, 0, 0, 0, "0:00:00"},
        {h24zero, 9, 5, 7, "09:05:07"},   {h24zero, 0, 0, 0, "00:00:00"},  {h24zero, 23, 59, 59, "23:59:59"},
        {h12, 0, 30, 0, "12:30:00 am"},   {h12, 9, 5, 7, "9:05:07 am"},    {h12, 12, 0, 0, "12:00:00 pm"},
        {h12, 13, 1, 2, "1:01:02 pm"},    {h12, 21, 5, 7, "9:05:07 pm"},   {h12, 22, 0, 0, "10:00:00 pm"},
        {h12, 11, 59, 59, "11:59:59 am"}, {h12zero, 21, 5, 7, "09:05:07 PM"}, {h12zero, 0, 0, 0, "12:00:00 AM"},
        {dots, 9, 5, 7, "9.05.07"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatTimeOfDay(c.Settings, c.H, c.M, c.S), c.Text);
}
