// What the tooltip says of a charge limit and of the devices with a battery
// of their own, and the words of a refused charge limit. Without either the
// tooltip is as before (powertip_test.cpp).
#include "app/devicetext.h"
#include "app/powertip.h"
#include "platform/bus/upowerchargelimit.h"
#include "platform/powerdetail.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// A charge that is not a number: the device lines and the low battery summaries below then name
// the device without a percent.
const double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint32_t NoLimit = 4294967295u; // UPower's word for a limit left out
// Device types as DeviceKind() reads them: 5 gives "mouse", 6 "keyboard", 8 "phone" and 17
// "headset" in the table of kinds below.
constexpr std::uint32_t Mouse = 5, Keyboard = 6, Phone = 8, Headset = 17;

// A battery with a limit from 75 to 80 %, on or off.
TBatteryDetail Limited(const char* path, double percentage, std::uint32_t state, bool enabled)
{
    TBatteryDetail b;
    b.Path = path;
    b.Percentage = percentage;
    b.State = state;
    b.ChargeThresholdSupported = true;
    b.ChargeThresholdEnabled = enabled;
    // The start of the range shows in no expected text; what is said of the limit comes from its
    // end, 80.
    b.ChargeStartThreshold = 75;
    b.ChargeEndThreshold = 80;
    return b;
}

// On mains, held at 80 % by a limit that is on: UPower's pending charge.
TPowerDetail Held()
{
    TPowerDetail d;
    d.Reachable = true;
    d.OnBattery = false;
    d.Present = true;
    d.State = bsPendingCharge;
    // Equal to the limit's end, so "held at 80 %" stands alone; a charge apart from it, such as
    // 77.64, gets a line of its own.
    d.Percentage = 80.0;
    d.EnergyRate = 0.0;
    d.Batteries = {Limited("/bat0", 80.0, bsPendingCharge, true)};
    return d;
}

// The level defaults to blNone, which leaves the percentage as what is shown; a row that passes
// blLow tests the word that takes its place.
TPeripheralDetail Device(const char* path, std::uint32_t type, const char* model, double percentage,
                         std::uint32_t level = blNone)
{
    TPeripheralDetail p;
    p.Path = path;
    p.Type = type;
    p.Model = model;
    p.Percentage = percentage;
    p.BatteryLevel = level;
    p.State = bsDischarging;
    p.WarningLevel = wlNone;
    return p;
}

// Takes the detail by value, so each row changes a copy of its own and starts from a fresh Held(),
// whatever the rows before it did.
TPowerDetail With(TPowerDetail d, const std::function<void(TPowerDetail&)>& change)
{
    change(d);
    return d;
}

TEST(ChargeLimitTip, HeldChargingAndOff)
{
    const struct {
        const char* Name;
        TPowerDetail Detail;
        const char* Text;
    } cases[] = {
        {"held at the limit: said plainly, no fault", Held(), "Plugged in, held at 80 %"},
        {"held below the limit's end: the charge too",
         With(Held(), [](TPowerDetail& d) { d.Percentage = 77.64; }), "Plugged in, held at 80 %\nCharge 77.6 %"},
        {"a limit without its end: held at the charge",
         With(Held(),
              [](TPowerDetail& d) {
                  // With no end to name, the charge takes its place, rounded to a whole number:
                  // 78.6 gives 79. A "Charge" line would only say the same again, so none is
                  // expected.
                  d.Percentage = 78.6;
                  d.Batteries[0].ChargeEndThreshold = NoLimit;
              }),
         "Plugged in, held at 79 %"},
        {"the limit off: not charging, as before",
         With(Held(), [](TPowerDetail& d) { d.Batteries[0].ChargeThresholdEnabled = false; }),
         "Not charging: 80.0 %"},
        {"a limit that is on but not supported counts for nothing",
         With(Held(), [](TPowerDetail& d) { d.Batteries[0].ChargeThresholdSupported = false; }),
         "Not charging: 80.0 %"},
        {"on battery a pending charge is no limit's doing",
         With(Held(), [](TPowerDetail& d) { d.OnBattery = true; }), "Not charging: 80.0 %"},
        {"charging toward the limit: the time to it, not to full",
         With(Held(),
              [](TPowerDetail& d) {
                  d.State = bsCharging;
                  d.Percentage = 60.0;
                  d.TimeToFull = 6000; // 40 % in 100 min, so 20 % in 50
                  // A rate above zero adds the "Power" line; the rows that keep the 0.0 of Held()
                  // have none.
                  d.EnergyRate = 20.0;
                  d.Batteries[0].State = bsCharging;
              }),
         "Charging: 60.0 %\nTime to 80 % 0:50\nPower 20.0 W"},
        {"charging past the limit just set: no time",
         With(Held(),
              [](TPowerDetail& d) {
                  // The charge is past the end, 85 against 80, so no part of the 1800 seconds
                  // leads to the limit and the time line is left out.
                  d.State = bsCharging;
                  d.Percentage = 85.0;
                  d.TimeToFull = 1800;
              }),
         "Charging: 85.0 %"},
        {"a limit at 100 is full",
         With(Held(),
              [](TPowerDetail& d) {
                  // An end of 100 needs no scaling: all 6000 seconds count, which is 1:40, and the
                  // words are "to full" although the limit is on.
                  d.State = bsCharging;
                  d.Percentage = 60.0;
                  d.TimeToFull = 6000;
                  d.Batteries[0].ChargeEndThreshold = 100;
              }),
         "Charging: 60.0 %\nTime to full 1:40"},
        {"two batteries, one held",
         With(Held(),
              [](TPowerDetail& d) {
                  // 70 is the mean of 80 and 60 and differs from the limit, so the charge is told
                  // too. With two batteries each has a line, numbered by its place in the list.
                  // The second is in the same state as the first but its limit is off, so it is
                  // not called held.
                  d.Percentage = 70.0;
                  d.Batteries.push_back(Limited("/bat1", 60.0, bsPendingCharge, false));
              }),
         "Plugged in, held at 80 %\nCharge 70.0 %\nBattery 1: 80.0 %, held at 80 %\nBattery 2: 60.0 %, not charging"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The second argument is the decimal separator, fixed here so that the expected texts do
        // not hang on the locale.
        EXPECT_EQ(PowerTipText(c.Detail, "."), c.Text);
    }
}

TEST(ChargeLimitTip, SupportedAndEnabledComeFromTheBatteries)
{
    TPowerDetail d = Held();
    EXPECT_TRUE(ChargeLimitSupported(d));
    EXPECT_TRUE(ChargeLimitEnabled(d));
    // The limit is the end threshold while it is enabled, and -1 once it is off, though the
    // battery still holds 80 as its end.
    EXPECT_EQ(ChargeLimit(d), 80);
    d.Batteries[0].ChargeThresholdEnabled = false;
    EXPECT_FALSE(ChargeLimitEnabled(d));
    EXPECT_EQ(ChargeLimit(d), -1);
    // The battery stays in the list and still says it supports a limit; Reachable alone overrules
    // it.
    d.Reachable = false;
    EXPECT_FALSE(ChargeLimitSupported(d)) << "nothing is known without UPower";
    d = Held();
    // Held() is taken afresh to make UPower reachable again. The state is still a pending charge,
    // so this shows that the state without a battery to carry the limit does not count as held.
    d.Batteries.clear();
    EXPECT_FALSE(ChargeLimitSupported(d));
    EXPECT_FALSE(HeldAtLimit(d));
}

TEST(DeviceTip, EachDeviceItsKindModelAndCharge)
{
    TPowerDetail d;
    d.Reachable = true;
    d.OnBattery = true;
    d.Present = true;
    d.State = bsDischarging;
    d.Percentage = 50.0;
    // The rows in turn: 55.4 rounds to 55; a level of low is said instead of the 55 %; an empty
    // model leaves no gap before the colon, and 99.6 rounds to 100; blanks around a model are
    // dropped and a tab inside becomes a space; an unlisted type is a "Device", and 120 is held to
    // 100.
    d.Peripherals = {
        Device("/mouse", Mouse, "MX Master 3", 55.4),
        Device("/keyboard", Keyboard, "K380", 55.0, blLow),
        Device("/phone", Phone, "", 99.6),
        Device("/headset", Headset, " WH-1000\tXM4\n", NaN),
        Device("/odd", 4000, "Thing", 120.0),
    };
    EXPECT_EQ(PowerTipText(d, "."),
              "Discharging: 50.0 %\n"
              "Mouse MX Master 3: 55 %\n"
              "Keyboard K380: low\n"
              "Phone: 100 %\n"
              "Headset WH-1000 XM4\n"
              "Device Thing: 100 %");

    // A desktop without a battery still lists them.
    d.Present = false;
    d.Peripherals.resize(1);
    EXPECT_EQ(PowerTipText(d, "."), "No battery\nMouse MX Master 3: 55 %");
}

TEST(DeviceTip, KindsAndLevelsInWords)
{
    // The kinds come in lower case, ready for the middle of a sentence; the lines and summaries
    // raise the first letter. Type numbers without a word of their own, such as 29 or the largest,
    // fall back to "device".
    const struct {
        std::uint32_t Type;
        const char* Kind;
    } kinds[] = {{0, "device"},  {2, "battery"}, {5, "mouse"},     {6, "keyboard"},        {8, "phone"},
                 {12, "game controller"},       {17, "headset"},  {19, "headphones"},     {28, "Bluetooth device"},
                 {29, "device"}, {0xFFFFFFFFu, "device"}};
    for (const auto& k : kinds)
        EXPECT_EQ(DeviceKind(k.Type), k.Kind) << k.Type;

    // A level with a word replaces the percentage. Unknown, none and the numbers 2 and 99, which
    // have no word here, fall back to the 40 % of the device.
    const struct {
        std::uint32_t Level;
        const char* Line;
    } levels[] = {{blUnknown, "Mouse: 40 %"}, {blNone, "Mouse: 40 %"},        {blLow, "Mouse: low"},
                  {blCritical, "Mouse: critical"}, {blNormal, "Mouse: normal"}, {blHigh, "Mouse: high"},
                  {blFull, "Mouse: full"},    {2, "Mouse: 40 %"},           {99, "Mouse: 40 %"}};
    for (const auto& l : levels)
        EXPECT_EQ(PeripheralLines({Device("/m", Mouse, "", 40.0, l.Level)}), std::vector<std::string>{l.Line})
            << l.Level;
}

TEST(DeviceTip, AThousandDevicesMakeNoTallerTooltipThanEight)
{
    std::vector<TPeripheralDetail> devices(1000, Device("/m", Mouse, "M", 50.0));
    const auto lines = PeripheralLines(devices);
    // Eight devices and one line that counts the rest: 1000 - 8 = 992.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines.back(), "992 more devices");
    // One over the eight still gives way to a count, in the singular; at exactly eight the last
    // line is a device again.
    devices.resize(9);
    EXPECT_EQ(PeripheralLines(devices).back(), "1 more device");
    devices.resize(8);
    EXPECT_EQ(PeripheralLines(devices).back(), "Mouse M: 50 %");
}

TEST(DeviceNotice, SummaryNamesTheKindAndTheCharge)
{
    // The charge is rounded, 9.4 to 9, and the model "MX" is left out of the summary.
    EXPECT_EQ(PeripheralLowSummary(Device("/m", Mouse, "MX", 9.4), wlLow), "Mouse battery low: 9 %");
    EXPECT_EQ(PeripheralLowSummary(Device("/m", Headset, "", 3.0), wlCritical), "Headset battery critical: 3 %");
    // wlAction has no word of its own and reads as critical.
    EXPECT_EQ(PeripheralLowSummary(Device("/m", Phone, "", 1.0), wlAction), "Phone battery critical: 1 %");
    EXPECT_EQ(PeripheralLowSummary(Device("/k", Keyboard, "", 10.0, blLow), wlLow), "Keyboard battery low")
        << "a level alone: no made-up percent";
    EXPECT_EQ(PeripheralLowSummary(Device("/m", Mouse, "", NaN), wlLow), "Mouse battery low");
}

TEST(ChargeLimitRefusal, WhatEachErrorMeansAndSays)
{
    // The name alone does not settle it: GeneralError means crNotAllowed with the text "Operation
    // is not allowed." and crFailed with another text. An error with neither name nor text is
    // crFailed.
    const struct {
        const char* ErrorName;
        const char* Text;
        TChargeLimitRefusal Why;
    } errors[] = {
        {"org.freedesktop.DBus.Error.AccessDenied", "Rejected send message", crNotAllowed},
        {"org.freedesktop.UPower.GeneralError", "Operation is not allowed.", crNotAllowed},
        {"org.freedesktop.PolicyKit1.Error.NotAuthorized", "", crNotAllowed},
        {"org.freedesktop.DBus.Error.NoReply", "", crNoAnswer},
        {"org.freedesktop.DBus.Error.ServiceUnknown", "", crNoService},
        {"org.freedesktop.DBus.Error.UnknownMethod", "", crNoService},
        {"org.freedesktop.UPower.GeneralError", "failed on setting charging threshold: No such file", crFailed},
        {"", "", crFailed},
    };
    for (const auto& e : errors)
        EXPECT_EQ(TUPowerChargeLimit::Refusal(e.ErrorName, e.Text), e.Why) << e.ErrorName << " " << e.Text;

    // The first argument is the state that was asked for, on or off. For a known cause the
    // sentence has its own words, and the peer's text is not quoted.
    EXPECT_EQ(ChargeLimitRefusalText(true, crNotAllowed, "Operation is not allowed."),
              "The charge limit could not be turned on: the system allows it only to the active local session");
    EXPECT_EQ(ChargeLimitRefusalText(false, crNoAnswer, ""),
              "The charge limit could not be turned off: UPower did not answer");
    // The full stop and the line break at the end of the peer's text are dropped before it is put
    // in quotes.
    EXPECT_EQ(ChargeLimitRefusalText(true, crFailed, "failed on setting charging threshold: No such file.\n"),
              "The charge limit could not be turned on: UPower says \"failed on setting charging threshold: No "
              "such file\"");
    // A peer's text of any length and content makes one short line.
    const std::string shown = ChargeLimitRefusalText(true, crFailed, std::string(5000, '\n') + std::string(5000, 'x'));
    // The 5000 line breaks come first and leave nothing to quote, so the sentence falls back to
    // "UPower failed" and none of the x's behind them appear.
    EXPECT_EQ(shown, "The charge limit could not be turned on: UPower failed");
    // Cut short on a character's boundary, never inside one.
    EXPECT_EQ(ChargeLimitRefusalText(true, crFailed, std::string(199, 'a') + "\xC3\xA9" + "tail"),
              "The charge limit could not be turned on: UPower says \"" + std::string(199, 'a') + "\"");
}

} // namespace
