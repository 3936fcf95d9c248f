// The notice of a device's low battery, step by step: which reading of the
// devices sends a notice, which closes it, and which does nothing.
#include "app/peripheralnotice.h"
#include "fakes/fakenotifier.h"
#include "platform/powerdetail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Values for a peripheral's Type, which the notice turns into the first word of its summary.
constexpr std::uint32_t Mouse = 5, Keyboard = 6;

// One device as a reading lists it.
struct TDevice {
    // Tells one device from another between readings. "/kbd" makes a keyboard, any other path a
    // mouse.
    const char* Path;
    std::uint32_t Level;
    // A row that gives just path and level is a discharging device at 9 %, hence the "9 %" in the
    // expected summaries.
    double Percentage = 9.0;
    std::uint32_t State = bsDischarging;
};

// Builds a reading with UPower reachable. An empty list therefore means that the devices are gone,
// not that UPower is.
TPowerDetail Detail(const std::vector<TDevice>& devices)
{
    TPowerDetail d;
    d.Reachable = true;
    d.OnBattery = true;
    d.Present = true;
    for (const TDevice& device : devices) {
        TPeripheralDetail p;
        p.Path = device.Path;
        p.Type = std::string(device.Path) == "/kbd" ? Keyboard : Mouse;
        p.Model = "M1";
        p.Percentage = device.Percentage;
        p.State = device.State;
        p.WarningLevel = device.Level;
        d.Peripherals.push_back(p);
    }
    return d;
}

// What one reading did: "" nothing, a notice's summary, or "close".
struct TStep {
    std::vector<TDevice> Devices;
    // A "close" stands before the summaries, whichever the notice did first.
    std::vector<std::string> Did;
};

// The steps of a case go to one notice in order, as what it does depends on the readings before.
// In the first case 11 % without a warning doesn't arm the low level again, while 60 % in a later
// case does. After a critical notice a low reading sends nothing. With two devices, the mouse
// starting to charge closes nothing once the keyboard's notice has been sent.
TEST(PeripheralNotice, OnceALevelEachDischarge)
{
    const struct {
        const char* Name;
        std::vector<TStep> Steps;
    } cases[] = {
        {"low, then critical, each once",
         {{{{"/m", wlNone, 12.0}}, {}},
          {{{"/m", wlLow}}, {"Mouse battery low: 9 %"}},
          {{{"/m", wlLow, 8.0}}, {}},
          {{{"/m", wlNone, 11.0}}, {}},
          {{{"/m", wlLow}}, {}},
          {{{"/m", wlCritical, 4.0}}, {"Mouse battery critical: 4 %"}}}},
        {"already low at the first reading",
         {{{{"/m", wlCritical, 4.0}}, {"Mouse battery critical: 4 %"}}, {{{"/m", wlLow}}, {}}}},
        {"charging closes the notice and arms the levels again",
         {{{{"/m", wlLow}}, {"Mouse battery low: 9 %"}},
          {{{"/m", wlNone, 9.0, bsCharging}}, {"close"}},
          {{{"/m", wlLow}}, {"Mouse battery low: 9 %"}}}},
        {"gone and back low, as an idle mouse does: not again",
         {{{{"/m", wlLow}}, {"Mouse battery low: 9 %"}}, {{}, {}}, {{{"/m", wlLow}}, {}}}},
        {"back well charged: a new discharge",
         {{{{"/m", wlLow}}, {"Mouse battery low: 9 %"}},
          {{}, {}},
          {{{"/m", wlNone, 60.0}}, {"close"}},
          {{{"/m", wlLow, 8.0}}, {"Mouse battery low: 8 %"}}}},
        {"two devices, each its own",
         {{{{"/m", wlLow}, {"/kbd", wlNone, 50.0}}, {"Mouse battery low: 9 %"}},
          {{{"/m", wlLow}, {"/kbd", wlLow, 7.0}}, {"Keyboard battery low: 7 %"}},
          {{{"/m", wlLow, 9.0, bsCharging}, {"/kbd", wlLow, 7.0}}, {}}}},
        {"levels past UPower's are none of ours",
         {{{{"/m", wlDischarging}}, {}}, {{{"/m", 6}}, {}}, {{{"/m", 0xFFFFFFFFu}}, {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // New for each case, so no told levels carry over. The notifier is declared first and so
        // outlives the notice that points to it.
        TFakeNotifier notifier;
        TPeripheralNotice notice(&notifier);
        int step = 0;
        for (const TStep& s : c.Steps) {
            SCOPED_TRACE(step++);
            // The fake adds up over the whole case; the counts from before the update single out
            // what this step did.
            const std::size_t sent = notifier.Sent.size();
            const int closes = notifier.Closes;
            notice.Update(Detail(s.Devices));
            std::vector<std::string> did;
            if (notifier.Closes != closes)
                did.push_back("close");
            for (std::size_t i = sent; i < notifier.Sent.size(); ++i) {
                did.push_back(notifier.Sent[i].Summary);
                EXPECT_EQ(notifier.Sent[i].Body, "M1") << "the model, to tell which";
                // A critical battery is sent with normal urgency too.
                EXPECT_EQ(notifier.Sent[i].Urgency, nuNormal);
            }
            EXPECT_EQ(did, s.Did);
        }
    }
}

TEST(PeripheralNotice, OffOrWithoutANotifierOrUPowerNothingHappens)
{
    TFakeNotifier notifier;
    TPeripheralNotice off(&notifier);
    off.SetEnabled(false);
    off.Update(Detail({{"/m", wlCritical}}));
    EXPECT_TRUE(notifier.Sent.empty());

    TPeripheralNotice none(nullptr);
    // There is nothing to compare here: the update must simply get through without a notifier.
    none.Update(Detail({{"/m", wlCritical}}));

    TPeripheralNotice notice(&notifier);
    TPowerDetail gone = Detail({{"/m", wlCritical}});
    // The device is still listed as critical, so it is this flag alone that must keep the notice
    // from being sent.
    gone.Reachable = false;
    notice.Update(gone);
    EXPECT_TRUE(notifier.Sent.empty());
}

TEST(PeripheralNotice, AHostileDaemonsEndlessDevicesAreForgotten)
{
    TFakeNotifier notifier;
    TPeripheralNotice notice(&notifier);
    // Each reading lists one new device and drops the one before. A device that goes away is
    // remembered for a while, so 500 must be more than the notice keeps, or the last step would
    // send nothing.
    for (int i = 0; i < 500; ++i) {
        const std::string path = "/d" + std::to_string(i);
        notice.Update(Detail({{path.c_str(), wlLow}}));
    }
    EXPECT_EQ(notifier.Sent.size(), 500u) << "each a device of its own";
    // The first is long forgotten: low again, it is told of again.
    notice.Update(Detail({{"/d0", wlLow}}));
    EXPECT_EQ(notifier.Sent.size(), 501u);
}

} // namespace
