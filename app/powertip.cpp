#include "app/powertip.h"

#include "app/devicetext.h"
#include "platform/base/translate.h"
#include "platform/powerdetail.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

namespace {

// U+2212, the minus sign of a charge that went down.
const char* const MinusSign = "\u2212";

// One decimal, halves rounded up as people do (printf would round 25.25 to
// even), with the locale's separator. The program's own numeric locale stays
// "C", so printf writes a point.
std::string OneDecimal(double value, const std::string& decimalSeparator)
{
    double rounded = std::round(value * 10.0) / 10.0;
    // A negative zero (UPower's -0.0, or a tiny negative rounded) would print
    // as "-0.0".
    if (rounded == 0.0)
        rounded = 0.0;
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", rounded);
    std::string result = text;
    const auto point = result.find('.');
    if (point != std::string::npos)
        result.replace(point, 1, decimalSeparator);
    return result;
}

bool Positive(double value)
{
    return std::isfinite(value) && value > 0.0;
}

// A power or a health past this comes from a broken reading, not a laptop:
// it is left out rather than shown as "inf" or as 300 digits cut short.
constexpr double LargestShown = 1e6;

bool Showable(double value)
{
    return Positive(value) && value < LargestShown;
}

// What a battery is doing, in the words of the tooltip. UPower's "pending"
// and "empty" states and an unknown one read by whether the mains feed it.
std::string StateText(std::uint32_t state, bool onBattery)
{
    switch (state) {
    case bsCharging: return Tr("charging");
    case bsDischarging: return Tr("discharging");
    case bsFullyCharged: return Tr("fully charged");
    case bsPendingCharge: return Tr("not charging");
    default: return onBattery ? Tr("discharging") : Tr("not charging");
    }
}

std::string Capitalised(std::string text)
{
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

std::string PercentText(double percentage, const std::string& decimalSeparator)
{
    return OneDecimal(std::clamp(percentage, 0.0, 100.0), decimalSeparator) + " %";
}

std::string SleepText(const TSleepCost& sleep)
{
    const std::int64_t minutes = std::max<std::int64_t>(0, sleep.Seconds) / 60;
    std::string duration;
    if (minutes >= 60)
        duration = std::to_string(minutes / 60) + " h ";
    duration += std::to_string(minutes % 60) + " min";
    std::string change;
    // Each charge held to 0..100 first: the change is then a whole number
    // from -100 to 100 whatever the source handed over.
    const long percent = std::lround(std::clamp(sleep.PercentAfter, 0.0, 100.0) -
                                     std::clamp(sleep.PercentBefore, 0.0, 100.0));
    if (percent < 0)
        change = MinusSign + std::to_string(-percent);
    else if (percent > 0)
        change = "+" + std::to_string(percent);
    else
        change = "0";
    // TRANSLATORS: what the last sleep cost: "Asleep 7 h 12 min: −4 %".
    return FormatText(Tr("Asleep %s: %s %%"), duration.c_str(), change.c_str());
}

// What power-profiles-daemon says holds the performance mode back, as words.
const char* const KnownReasons[] = {TrNoop("lap detected"), TrNoop("high operating temperature")};

bool KnownReason(const std::string& words)
{
    return std::any_of(std::begin(KnownReasons), std::end(KnownReasons),
                       [&](const char* known) { return words == known; });
}

} // namespace

std::string PerformanceDegradedText(const std::string& reason)
{
    if (reason.empty())
        return std::string();
    // The daemon's words are names ("high-operating-temperature"), several
    // joined by commas; those it is known to give are translated.
    std::string words;
    for (std::size_t start = 0; start <= reason.size();) {
        const std::size_t comma = std::min(reason.find(',', start), reason.size());
        std::string word;
        for (std::size_t at = start; at < comma; ++at) {
            const char c = reason[at];
            if (c == '-' || c == '_')
                word += ' ';
            else if (static_cast<unsigned char>(c) >= ' ')
                word += c;
        }
        if (start > 0)
            words += ", ";
        words += KnownReason(word) ? Tr(word.c_str()) : word;
        start = comma + 1;
    }
    // A reason past a line's length is no reason a daemon gives.
    constexpr std::size_t Longest = 80;
    if (words.size() > Longest) {
        std::size_t end = Longest;
        // Not inside a character: back to the start of the one cut.
        while (end > 0 && (static_cast<unsigned char>(words[end]) & 0xC0) == 0x80)
            --end;
        words.resize(end);
    }
    return FormatText(Tr("Performance limited: %s"), words.c_str());
}

std::string FormatHoursMinutes(std::int64_t seconds)
{
    if (seconds < 0)
        return std::string();
    const std::int64_t minutes = seconds / 60;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(minutes / 60),
                  static_cast<long long>(minutes % 60));
    return text;
}

double BatteryHealth(const TPowerDetail& detail)
{
    // Only a battery that reports both its full and its design energy (UPower
    // works them out from the charge where a battery reports that) says how
    // worn it is: UPower's Capacity is 100 for a battery that reports neither,
    // and the display device has none. Several are weighed by design energy.
    double full = 0.0;
    double design = 0.0;
    for (const TBatteryDetail& battery : detail.Batteries) {
        if (!Positive(battery.EnergyFull) || !Positive(battery.EnergyFullDesign))
            return -1.0;
        full += battery.EnergyFull;
        design += battery.EnergyFullDesign;
    }
    return Positive(design) ? full * 100.0 / design : -1.0;
}

std::string PowerTipText(const TPowerDetail& detail, const std::string& decimalSeparator)
{
    std::string text;
    auto line = [&text](const std::string& value) {
        if (!text.empty())
            text += '\n';
        text += value;
    };

    if (!detail.Reachable || !detail.Present) {
        line(Tr("No battery"));
    } else {
        const int limit = ChargeLimit(detail);
        if (HeldAtLimit(detail)) {
            // Held there on purpose: said so, with the charge where it is not
            // the limit itself.
            line(FormatText(Tr("Plugged in, %s"), HeldText(limit, detail.Percentage).c_str()));
            if (limit > 0 && std::isfinite(detail.Percentage) && std::round(detail.Percentage * 10.0) != limit * 10.0)
                line(FormatText(Tr("Charge %s"), PercentText(detail.Percentage, decimalSeparator).c_str()));
        } else {
            const std::string state = Capitalised(StateText(detail.State, detail.OnBattery));
            const std::string percent =
                std::isfinite(detail.Percentage) ? PercentText(detail.Percentage, decimalSeparator) : std::string();
            // TRANSLATORS: the state and the charge: "Discharging: 55.0 %".
            line(percent.empty() ? state : FormatText(Tr("%s: %s"), state.c_str(), percent.c_str()));
        }

        if (detail.State == bsCharging) {
            if (limit > 0 && limit < 100) {
                const std::int64_t toLimit = TimeToLimit(detail, limit);
                if (toLimit > 0)
                    line(FormatText(Tr("Time to %d %% %s"), limit, FormatHoursMinutes(toLimit).c_str()));
            } else if (detail.TimeToFull > 0) {
                line(FormatText(Tr("Time to full %s"), FormatHoursMinutes(detail.TimeToFull).c_str()));
            }
        } else if (detail.State == bsDischarging) {
            if (detail.TimeToEmpty > 0)
                line(FormatText(Tr("Time left %s"), FormatHoursMinutes(detail.TimeToEmpty).c_str()));
        }
        // UPower keeps the last rate when the battery is full or held: only
        // a battery that charges or discharges has a power of its own.
        if ((detail.State == bsCharging || detail.State == bsDischarging) && Showable(detail.EnergyRate))
            line(FormatText(Tr("Power %s W"), OneDecimal(detail.EnergyRate, decimalSeparator).c_str()));
        const double health = BatteryHealth(detail);
        if (Showable(health))
            line(FormatText(Tr("Health %s %%"), OneDecimal(health, decimalSeparator).c_str()));

        if (detail.Batteries.size() > 1) {
            int number = 0;
            for (const TBatteryDetail& battery : detail.Batteries) {
                const std::string state = HeldAtLimit(battery, detail.OnBattery)
                                              ? HeldText(BatteryLimit(battery), battery.Percentage)
                                              : StateText(battery.State, detail.OnBattery);
                ++number;
                if (!std::isfinite(battery.Percentage)) {
                    line(FormatText(Tr("Battery %d: %s"), number, state.c_str()));
                    continue;
                }
                const std::string percent = PercentText(battery.Percentage, decimalSeparator);
                // TRANSLATORS: one of several batteries: "Battery 1: 55.0 %, discharging".
                line(FormatText(Tr("Battery %d: %s, %s"), number, percent.c_str(), state.c_str()));
            }
        }
    }
    for (const std::string& device : PeripheralLines(detail.Peripherals))
        line(device);

    if (detail.LastSleep.Known && std::isfinite(detail.LastSleep.PercentBefore) &&
        std::isfinite(detail.LastSleep.PercentAfter))
        line(SleepText(detail.LastSleep));
    return text;
}
