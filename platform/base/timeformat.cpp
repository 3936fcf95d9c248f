#include "platform/base/timeformat.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <locale.h>

namespace {

bool Empty(const char* s)
{
    return s == nullptr || *s == '\0';
}

struct TDirective {
    std::size_t Start = 0; // index of the '%'
    std::size_t End = 0;   // index just past the conversion letter
    bool NoPadding = false; // '-' or '_' flag
    bool ZeroPadding = false; // '0' flag
    char Letter = 0;
};

// The next conversion at or after pos; Letter stays 0 when there is none.
TDirective NextDirective(const std::string& format, std::size_t pos)
{
    TDirective d;
    while (pos < format.size()) {
        if (format[pos] != '%') {
            ++pos;
            continue;
        }
        d.Start = pos++;
        while (pos < format.size() && std::strchr("-_0^#", format[pos]) != nullptr) {
            if (format[pos] == '-' || format[pos] == '_')
                d.NoPadding = true;
            if (format[pos] == '0')
                d.ZeroPadding = true;
            ++pos;
        }
        while (pos < format.size() && format[pos] >= '0' && format[pos] <= '9')
            ++pos;
        if (pos < format.size() && (format[pos] == 'E' || format[pos] == 'O'))
            ++pos;
        if (pos >= format.size())
            break;
        d.Letter = format[pos];
        d.End = pos + 1;
        if (d.Letter == '%') { // a literal percent sign
            d = TDirective{};
            ++pos;
            continue;
        }
        return d;
    }
    return TDirective{};
}

void ParseFormat(const std::string& format, const char* t_fmt_ampm, TTimeFormatSettings& settings,
                 bool allowAmPm)
{
    for (std::size_t pos = 0;;) {
        const TDirective d = NextDirective(format, pos);
        if (d.Letter == 0)
            return; // no hour at all: the defaults stand
        pos = d.End;
        switch (d.Letter) {
        case 'r':
            if (allowAmPm)
                ParseFormat(Empty(t_fmt_ampm) ? "%I:%M:%S %p" : t_fmt_ampm, nullptr, settings, false);
            else
                ParseFormat("%I:%M:%S %p", nullptr, settings, false);
            return;
        case 'T':
        case 'R':
            settings.TwentyFourHour = true;
            settings.LeadingZero = !d.NoPadding;
            settings.Separator = ':';
            return;
        case 'H':
        case 'I':
        case 'k':
        case 'l': {
            settings.TwentyFourHour = d.Letter == 'H' || d.Letter == 'k';
            const bool padsWithZero = d.Letter == 'H' || d.Letter == 'I';
            settings.LeadingZero = d.ZeroPadding || (padsWithZero && !d.NoPadding);
            // The separator is the single character between the hour and the next conversion.
            const TDirective next = NextDirective(format, d.End);
            const std::size_t literalEnd = next.Letter != 0 ? next.Start : format.size();
            settings.Separator = (next.Letter != 0 && literalEnd - d.End == 1) ? format[d.End] : ':';
            return;
        }
        default:
            break;
        }
    }
}

} // namespace

TTimeFormatSettings TimeFormatFromLocale(const char* t_fmt, const char* t_fmt_ampm, const char* am,
                                         const char* pm)
{
    TTimeFormatSettings settings;
    // Each setting the locale leaves out keeps its default on its own: a locale
    // without a time format may still name its designators.
    if (!Empty(t_fmt))
        ParseFormat(t_fmt, t_fmt_ampm, settings, true);
    if (!Empty(am))
        settings.AM = am;
    if (!Empty(pm))
        settings.PM = pm;
    return settings;
}

TTimeFormatSettings TimeFormatFromSystem()
{
    // Read the locale the environment asks for, whether or not the program has
    // switched its own C locale; that keeps number formatting elsewhere untouched.
    locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr))
        return TimeFormatFromLocale(nl_langinfo(T_FMT), nl_langinfo(T_FMT_AMPM), nl_langinfo(AM_STR),
                                    nl_langinfo(PM_STR));
    const std::string t_fmt = nl_langinfo_l(T_FMT, loc);
    const std::string t_fmt_ampm = nl_langinfo_l(T_FMT_AMPM, loc);
    const std::string am = nl_langinfo_l(AM_STR, loc);
    const std::string pm = nl_langinfo_l(PM_STR, loc);
    freelocale(loc);
    return TimeFormatFromLocale(t_fmt.c_str(), t_fmt_ampm.c_str(), am.c_str(), pm.c_str());
}

bool TimeFormatFromLocaleName(const std::string& name, TTimeFormatSettings& settings)
{
    // A locale's name is a word, not a path: nothing outside the locales.
    if (name.empty() || name.size() > 255 || name.find('/') != std::string::npos)
        return false;
    locale_t loc = newlocale(LC_TIME_MASK, name.c_str(), static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr))
        return false;
    const std::string t_fmt = nl_langinfo_l(T_FMT, loc);
    const std::string t_fmt_ampm = nl_langinfo_l(T_FMT_AMPM, loc);
    const std::string am = nl_langinfo_l(AM_STR, loc);
    const std::string pm = nl_langinfo_l(PM_STR, loc);
    freelocale(loc);
    settings = TimeFormatFromLocale(t_fmt.c_str(), t_fmt_ampm.c_str(), am.c_str(), pm.c_str());
    return true;
}

bool EnvironmentChoosesTimeLocale()
{
    for (const char* name : {"LC_ALL", "LC_TIME"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

std::string FormatTimeOfDay(const TTimeFormatSettings& settings, int hour, int minute, int second)
{
    int shownHour = hour;
    if (!settings.TwentyFourHour) {
        shownHour = hour % 12;
        if (shownHour == 0)
            shownHour = 12;
    }
    std::string text;
    if (settings.LeadingZero || shownHour >= 10)
        text += static_cast<char>('0' + shownHour / 10);
    text += static_cast<char>('0' + shownHour % 10);
    const auto twoDigits = [&text](int value) {
        text += static_cast<char>('0' + value / 10);
        text += static_cast<char>('0' + value % 10);
    };
    text += settings.Separator;
    twoDigits(minute);
    text += settings.Separator;
    twoDigits(second);
    if (!settings.TwentyFourHour) {
        text += ' ';
        text += hour < 12 ? settings.AM : settings.PM;
    }
    return text;
}

const std::string& LocaleDecimalSeparator()
{
    // Read from the environment's locale without switching the program's own
    // LC_NUMERIC, which FLTK's number parsing relies on staying "C".
    static const std::string separator = [] {
        std::string result = ".";
        if (locale_t numeric = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr))) {
            const char* radix = nl_langinfo_l(RADIXCHAR, numeric);
            if (radix && *radix)
                result = radix;
            freelocale(numeric);
        }
        return result;
    }();
    return separator;
}
