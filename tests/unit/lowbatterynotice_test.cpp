// The low-battery notice, step by step through discharges: which reading
// sends a notice, which closes it, and which does nothing.
#include "app/lowbatterynotice.h"
#include "fakes/fakenotifier.h"
#include "platform/powerdetail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A reading: on battery or not, the warning level, and the charge.
struct TReading {
    bool OnBattery;
    std::uint32_t Level;
    // The defaults serve the steps where only the level matters: 9 % and 840 seconds, which is
    // fourteen minutes.
    double Percentage = 9.0;
    std::int64_t TimeToEmpty = 840;
};

TPowerDetail Detail(const TReading& r)
{
    TPowerDetail d;
    // Readings made here come from a reachable UPower with a battery present. The case of UPower
    // going away passes a plain TPowerDetail{} instead.
    d.Reachable = true;
    d.Present = true;
    d.OnBattery = r.OnBattery;
    d.State = r.OnBattery ? bsDischarging : bsCharging;
    d.WarningLevel = r.Level;
    d.Percentage = r.Percentage;
    d.TimeToEmpty = r.TimeToEmpty;
    return d;
}

// What one step did: "" nothing, "low", "critical" (a notice), "close".
struct TStep {
    TReading Reading;
    // Compared with the text the loop puts together, so the spelling must match the words used
    // there.
    const char* Did;
};

struct TCase {
    const char* Name;
    std::vector<TStep> Steps;
};

// Values for TReading::OnBattery, so that a step reads as a power source and a level.
constexpr bool Battery = true, Mains = false;

TEST(LowBatteryNotice, OneNoticeForEachLevelEachDischarge)
{
    // A level once notified stays silent until a reading on mains. Going straight to critical also
    // uses up the low level: in that row the wlLow after wlCritical sends nothing. A fall back to
    // wlNone on battery does not arm a level again, so a reading that wavers around a threshold
    // does not repeat its notice.
    const TCase cases[] = {
        {"low, then the same level again",
         {{{Battery, wlNone}, ""}, {{Battery, wlLow}, "low"}, {{Battery, wlLow}, ""}}},
        {"low, critical, action: action counts as critical",
         {{{Battery, wlLow}, "low"}, {{Battery, wlCritical}, "critical"}, {{Battery, wlAction}, "critical"}}},
        {"straight to critical: no low notice on the way",
         {{{Battery, wlNone}, ""}, {{Battery, wlCritical}, "critical"}, {{Battery, wlLow}, ""}}},
        {"a level that falls back and rises again notifies once",
         {{{Battery, wlLow}, "low"}, {{Battery, wlNone}, ""}, {{Battery, wlLow}, ""},
          {{Battery, wlCritical}, "critical"}, {{Battery, wlLow}, ""}, {{Battery, wlCritical}, ""}}},
        {"plugging in closes the notice and arms every level again",
         {{{Battery, wlLow}, "low"}, {{Mains, wlNone}, "close"}, {{Battery, wlNone}, ""},
          {{Battery, wlLow}, "low"}}},
        {"plugging in with no notice open closes nothing",
         {{{Battery, wlNone}, ""}, {{Mains, wlNone}, ""}, {{Mains, wlNone}, ""}}},
        {"a closed notice is closed once",
         {{{Battery, wlCritical}, "critical"}, {{Mains, wlNone}, "close"}, {{Mains, wlNone}, ""}}},
        {"on mains no level notifies",
         {{{Mains, wlLow}, ""}, {{Mains, wlCritical}, ""}, {{Mains, wlAction}, ""}}},
        {"unplugged at a level already low: a notice then",
         {{{Mains, wlNone}, ""}, {{Battery, wlLow}, "low"}}},
        {"levels outside Low to Action send nothing",
         {{{Battery, wlUnknown}, ""}, {{Battery, wlDischarging}, ""}, {{Battery, 9}, ""}}},
        {"already low at the first reading",
         {{{Battery, wlLow}, "low"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Both objects are new for each case, because the notice remembers what it has sent and
        // would otherwise stay silent in the next case. The notifier is declared first so that it
        // outlives the notice that was given it.
        TFakeNotifier notifier;
        TLowBatteryNotice notice(notifier);
        int step = 0;
        for (const auto& s : c.Steps) {
            SCOPED_TRACE(step++);
            // The counts are taken before Update, so the comparison below shows what this step did
            // and not the sum of the earlier ones.
            const std::size_t sent = notifier.Sent.size();
            const int closes = notifier.Closes;
            notice.Update(Detail(s.Reading));
            std::string did;
            if (notifier.Closes > closes)
                did = "close";
            // Appended to did, not assigned: a step that closed and sent at once would read
            // "closelow", which no row expects, so it fails visibly.
            if (notifier.Sent.size() > sent) {
                const auto& n = notifier.Sent.back();
                // Summary and urgency must agree. "Battery low" sent with critical urgency becomes
                // "?Battery low", which matches no row and shows up in the failure message.
                did += n.Summary == "Battery low" && n.Urgency == nuNormal          ? "low"
                       : n.Summary == "Battery critical" && n.Urgency == nuCritical ? "critical"
                                                                                     : "?" + n.Summary;
            }
            EXPECT_EQ(did, s.Did);
            // Only the last notice is looked at above, so a second one sent by the same Update
            // would go unnoticed without this check.
            EXPECT_LE(notifier.Sent.size(), sent + 1) << "one notice at most";
        }
    }
}

TEST(LowBatteryNotice, SwitchedOffItNeitherNotifiesNorCloses)
{
    TFakeNotifier notifier;
    TLowBatteryNotice notice(notifier);
    // Switched off before the first reading. With the notice enabled, the same three readings
    // would send a low and a critical notice and then close.
    notice.SetEnabled(false);
    for (const TReading& r : {TReading{Battery, wlLow}, TReading{Battery, wlCritical}, TReading{Mains, wlNone}})
        notice.Update(Detail(r));
    EXPECT_TRUE(notifier.Sent.empty());
    EXPECT_EQ(notifier.Closes, 0);
}

TEST(LowBatteryNotice, WithoutUPowerNothingChanges)
{
    TFakeNotifier notifier;
    TLowBatteryNotice notice(notifier);
    notice.Update(Detail({Battery, wlLow}));
    // UPower gone: no reading says the discharge ended.
    notice.Update(TPowerDetail{});
    // The empty reading in between must not pass for mains. If it did, it would close the notice
    // and arm the low level, and this reading would send a second one.
    notice.Update(Detail({Battery, wlLow}));
    EXPECT_EQ(notifier.Sent.size(), 1u);
    EXPECT_EQ(notifier.Closes, 0);
}

TEST(LowBatteryNotice, BodyGivesTheWholePercentAndTheTimeLeft)
{
    // The percentage is rounded to a whole number, 9.4 to 9 and 4.5 to 5, and -1 is held at 0. The
    // time is cut, not rounded: 3599 seconds give 0:59. A time of zero or less drops the brackets
    // altogether.
    const struct {
        double Percentage;
        std::int64_t TimeToEmpty;
        const char* Body;
    } rows[] = {
        {9.0, 840, "9 % left (0:14)"}, {9.4, 840, "9 % left (0:14)"}, {4.5, 3599, "5 % left (0:59)"},
        {10.0, 0, "10 % left"},        {-1.0, -5, "0 % left"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Body);
        EXPECT_EQ(TLowBatteryNotice::Body(Detail({Battery, wlLow, row.Percentage, row.TimeToEmpty})), row.Body);
    }
}

} // namespace
