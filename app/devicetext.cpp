#include "app/devicetext.h"

#include "platform/base/translate.h"
#include "platform/powerdetail.h"

#include <algorithm>
#include <cmath>

namespace {

// UPower's device types, in its own order (its Type property).
const char* const Kinds[] = {
    TrNoop("device"),           // unknown
    TrNoop("mains"),            // line power: never a device of this list
    TrNoop("battery"),
    TrNoop("UPS"),
    TrNoop("monitor"),
    TrNoop("mouse"),
    TrNoop("keyboard"),
    TrNoop("PDA"),
    TrNoop("phone"),
    TrNoop("media player"),
    TrNoop("tablet"),
    TrNoop("computer"),
    TrNoop("game controller"),
    TrNoop("pen"),
    TrNoop("touchpad"),
    TrNoop("modem"),
    TrNoop("network device"),
    TrNoop("headset"),
    TrNoop("speakers"),
    TrNoop("headphones"),
    TrNoop("video device"),
    TrNoop("audio device"),
    TrNoop("remote control"),
    TrNoop("printer"),
    TrNoop("scanner"),
    TrNoop("camera"),
    TrNoop("wearable"),
    TrNoop("toy"),
    TrNoop("Bluetooth device"),
};

// The coarse levels a device may report in place of a percentage.
struct TLevelWord {
    std::uint32_t Level;
    const char* Word;
};
const TLevelWord LevelWords[] = {
    {blLow, TrNoop("low")},   {blCritical, TrNoop("critical")}, {blNormal, TrNoop("normal")},
    {blHigh, TrNoop("high")}, {blFull, TrNoop("full")},
};

// Past this many devices the tooltip counts the rest: a hostile daemon's
// thousand devices make no tooltip taller than the screen.
constexpr std::size_t MostPeripheralLines = 8;

// What a limit's end past 100 means: UPower leaves it out.
constexpr std::uint32_t HighestLimit = 100;

const char* LevelWord(std::uint32_t level)
{
    for (const TLevelWord& entry : LevelWords) {
        if (entry.Level == level)
            return Tr(entry.Word);
    }
    return nullptr;
}

std::string Capitalised(std::string text)
{
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

long WholePercent(double percentage)
{
    return std::lround(std::clamp(percentage, 0.0, 100.0));
}

// The kind and the model: "Mouse MX Master 3".
std::string DeviceName(const TPeripheralDetail& device)
{
    std::string name = Capitalised(DeviceKind(device.Type));
    const std::string model = ShownModel(device.Model);
    if (!model.empty())
        name += " " + model;
    return name;
}

// The charge as the device reports it: a level's word, else the percent;
// empty when neither is known.
std::string DeviceCharge(const TPeripheralDetail& device)
{
    if (const char* word = LevelWord(device.BatteryLevel))
        return word;
    if (!std::isfinite(device.Percentage))
        return std::string();
    return std::to_string(WholePercent(device.Percentage)) + " %";
}

// An error text of the service's, as the box can show it: one line, not too
// long, without the full stop the box adds.
std::string ShownReason(const std::string& reason)
{
    constexpr std::size_t Longest = 200;
    std::size_t cut = std::min(reason.size(), Longest);
    // On a character's boundary.
    while (cut < reason.size() && cut > 0 && (static_cast<unsigned char>(reason[cut]) & 0xC0) == 0x80)
        --cut;
    std::string text = ShownModel(reason.substr(0, cut));
    while (!text.empty() && (text.back() == '.' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

bool ChargeLimitSupported(const TPowerDetail& detail)
{
    return detail.Reachable && std::any_of(detail.Batteries.begin(), detail.Batteries.end(),
                                            [](const TBatteryDetail& b) { return b.ChargeThresholdSupported; });
}

bool ChargeLimitEnabled(const TPowerDetail& detail)
{
    return ChargeLimit(detail) >= 0;
}

int ChargeLimit(const TPowerDetail& detail)
{
    if (!detail.Reachable)
        return -1;
    for (const TBatteryDetail& battery : detail.Batteries) {
        if (battery.ChargeThresholdSupported && battery.ChargeThresholdEnabled)
            return BatteryLimit(battery);
    }
    return -1;
}

bool HeldAtLimit(const TPowerDetail& detail)
{
    return detail.Reachable && detail.Present && !detail.OnBattery && detail.State == bsPendingCharge &&
           ChargeLimitEnabled(detail);
}

bool HeldAtLimit(const TBatteryDetail& battery, bool onBattery)
{
    return !onBattery && battery.State == bsPendingCharge && battery.ChargeThresholdSupported &&
           battery.ChargeThresholdEnabled;
}

int BatteryLimit(const TBatteryDetail& battery)
{
    return battery.ChargeEndThreshold <= HighestLimit ? static_cast<int>(battery.ChargeEndThreshold) : 0;
}

std::string HeldText(int limit, double percentage)
{
    long held = limit;
    if (limit <= 0)
        held = std::isfinite(percentage) ? WholePercent(percentage) : 0;
    return FormatText(Tr("held at %ld %%"), held);
}

std::int64_t TimeToLimit(const TPowerDetail& detail, int limit)
{
    // UPower's time to full is the energy up to full over the power, and its
    // percentage the energy over the full energy: the part below the limit
    // is in proportion.
    const double percentage = detail.Percentage;
    if (detail.TimeToFull <= 0 || limit <= 0 || !std::isfinite(percentage) || percentage >= limit ||
        percentage >= 100.0)
        return -1;
    const double part = (limit - std::max(percentage, 0.0)) / (100.0 - std::max(percentage, 0.0));
    const double seconds = static_cast<double>(detail.TimeToFull) * part;
    // A time past any battery's (a broken reading) would not fit back.
    constexpr double LongestTime = 1e12;
    return seconds < LongestTime ? static_cast<std::int64_t>(seconds) : -1;
}

std::string DeviceKind(std::uint32_t type)
{
    return Tr(type < sizeof Kinds / sizeof Kinds[0] ? Kinds[type] : Kinds[0]);
}

std::vector<std::string> PeripheralLines(const std::vector<TPeripheralDetail>& devices)
{
    std::vector<std::string> lines;
    for (const TPeripheralDetail& device : devices) {
        if (lines.size() == MostPeripheralLines) {
            const std::size_t rest = devices.size() - MostPeripheralLines;
            const auto count = static_cast<unsigned long>(rest);
            lines.push_back(FormatText(NTr("%lu more device", "%lu more devices", count), count));
            break;
        }
        const std::string name = DeviceName(device);
        const std::string charge = DeviceCharge(device);
        // TRANSLATORS: a device and its charge: "Mouse MX Master 3: 55 %", "Keyboard K380: low".
        lines.push_back(charge.empty() ? name : FormatText(Tr("%s: %s"), name.c_str(), charge.c_str()));
    }
    return lines;
}

std::string PeripheralLowSummary(const TPeripheralDetail& device, std::uint32_t warningLevel)
{
    const std::string kind = Capitalised(DeviceKind(device.Type));
    const bool low = warningLevel == wlLow;
    // A level alone says no more than the summary does.
    if (LevelWord(device.BatteryLevel) || !std::isfinite(device.Percentage)) {
        // TRANSLATORS: a notice's title: "Mouse battery low".
        return FormatText(low ? Tr("%s battery low") : Tr("%s battery critical"), kind.c_str());
    }
    const long percent = WholePercent(device.Percentage);
    // TRANSLATORS: a notice's title: "Mouse battery low: 9 %".
    return FormatText(low ? Tr("%s battery low: %ld %%") : Tr("%s battery critical: %ld %%"), kind.c_str(),
                      percent);
}

std::string ShownModel(const std::string& model)
{
    std::string text;
    text.reserve(model.size());
    for (const char ch : model) {
        const auto byte = static_cast<unsigned char>(ch);
        text += byte < 0x20 || byte == 0x7F ? ' ' : ch;
    }
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string ChargeLimitRefusalText(bool enabled, TChargeLimitRefusal why, const std::string& reason)
{
    const char* const text = enabled ? Tr("The charge limit could not be turned on: %s")
                                     : Tr("The charge limit could not be turned off: %s");
    switch (why) {
    case crNotAllowed: return FormatText(text, Tr("the system allows it only to the active local session"));
    case crNoAnswer: return FormatText(text, Tr("UPower did not answer"));
    case crNoService: return FormatText(text, Tr("no battery offers a charge limit now"));
    case crFailed: break;
    }
    const std::string shown = ShownReason(reason);
    if (shown.empty())
        return FormatText(text, Tr("UPower failed"));
    return FormatText(text, FormatText(Tr("UPower says \"%s\""), shown.c_str()).c_str());
}
