#include "app/powertip.h"

#include "app/devicetext.h"
#include "platform/powerdetail.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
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
    case bsCharging: return "charging";
    case bsDischarging: return "discharging";
    case bsFullyCharged: return "fully charged";
    case bsPendingCharge: return "not charging";
    default: return onBattery ? "discharging" : "not charging";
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
    std::string text = "Asleep ";
    if (minutes >= 60)
        text += std::to_string(minutes / 60) + " h ";
    text += std::to_string(minutes % 60) + " min: ";
    // Each charge held to 0..100 first: the change is then a whole number
    // from -100 to 100 whatever the source handed over.
    const long change = std::lround(std::clamp(sleep.PercentAfter, 0.0, 100.0) -
                                    std::clamp(sleep.PercentBefore, 0.0, 100.0));
    if (change < 0)
        text += MinusSign + std::to_string(-change);
    else if (change > 0)
        text += "+" + std::to_string(change);
    else
        text += "0";
    return text + " %";
}

} // namespace

std::string PerformanceDegradedText(const std::string& reason)
{
    if (reason.empty())
        return std::string();
    // The daemon's words are names ("high-operating-temperature"), several
    // joined by commas.
    std::string words;
    for (const char c : reason) {
        if (c == '-' || c == '_')
            words += ' ';
        else if (c == ',')
            words += ", ";
        else if (static_cast<unsigned char>(c) >= ' ')
            words += c;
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
    return "Performance limited: " + words;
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
        line("No battery");
    } else {
        const int limit = ChargeLimit(detail);
        if (HeldAtLimit(detail)) {
            // Held there on purpose: said so, with the charge where it is not
            // the limit itself.
            line("Plugged in, " + HeldText(limit, detail.Percentage));
            if (limit > 0 && std::isfinite(detail.Percentage) && std::round(detail.Percentage * 10.0) != limit * 10.0)
                line("Charge " + PercentText(detail.Percentage, decimalSeparator));
        } else {
            std::string first = Capitalised(StateText(detail.State, detail.OnBattery));
            if (std::isfinite(detail.Percentage))
                first += ": " + PercentText(detail.Percentage, decimalSeparator);
            line(first);
        }

        if (detail.State == bsCharging) {
            if (limit > 0 && limit < 100) {
                const std::int64_t toLimit = TimeToLimit(detail, limit);
                if (toLimit > 0)
                    line("Time to " + std::to_string(limit) + " % " + FormatHoursMinutes(toLimit));
            } else if (detail.TimeToFull > 0) {
                line("Time to full " + FormatHoursMinutes(detail.TimeToFull));
            }
        } else if (detail.State == bsDischarging) {
            if (detail.TimeToEmpty > 0)
                line("Time left " + FormatHoursMinutes(detail.TimeToEmpty));
        }
        // UPower keeps the last rate when the battery is full or held: only
        // a battery that charges or discharges has a power of its own.
        if ((detail.State == bsCharging || detail.State == bsDischarging) && Showable(detail.EnergyRate))
            line("Power " + OneDecimal(detail.EnergyRate, decimalSeparator) + " W");
        const double health = BatteryHealth(detail);
        if (Showable(health))
            line("Health " + OneDecimal(health, decimalSeparator) + " %");

        if (detail.Batteries.size() > 1) {
            int number = 0;
            for (const TBatteryDetail& battery : detail.Batteries) {
                std::string entry = "Battery " + std::to_string(++number) + ": ";
                if (std::isfinite(battery.Percentage))
                    entry += PercentText(battery.Percentage, decimalSeparator) + ", ";
                line(entry + (HeldAtLimit(battery, detail.OnBattery)
                                  ? HeldText(BatteryLimit(battery), battery.Percentage)
                                  : StateText(battery.State, detail.OnBattery)));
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
