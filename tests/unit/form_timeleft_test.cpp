// The time left on LEDLabel1 between power broadcasts: Plim's estimate (or
// with [Display] SmoothTime=0 UPower's figure) follows with the clock's tick,
// quietly; the tooltip says the same. The usual power from UPower's rate
// history is asked once a discharge.
#include <fstream>

#include "fakes/fakepowerhistory.h"
#include "unit/form_fixture.h"

namespace {

// On battery with 40 Wh left.
TPowerDetail OnBattery(double rate, std::int64_t timeToEmpty)
{
    TPowerDetail d;
    d.Reachable = true;
    d.OnBattery = true;
    d.Present = true;
    d.State = bsDischarging;
    d.Percentage = 80.0;
    d.Energy = 40.0;
    d.EnergyRate = rate;
    d.TimeToEmpty = timeToEmpty;
    return d;
}

class FormTimeLeftTest : public FormTest {
protected:
    void WriteDisplay(const std::string& lines) { std::ofstream(Dir + "PLIM.INI") << "[Display]\n" << lines; }

    // UPower tells of a new reading: the snapshot changes and comes with the
    // change of detail; only a change of what the status shows would
    // broadcast.
    void Read(const TPowerDetail& detail)
    {
        Power.Detail = detail;
        const bool discharging = detail.OnBattery && detail.State == bsDischarging && detail.TimeToEmpty > 0;
        Power.Set(detail.OnBattery ? 0 : 1, 80, discharging ? static_cast<std::uint32_t>(detail.TimeToEmpty)
                                                            : 0xFFFFFFFFu);
        Power.DetailChange();
    }

    std::string Shown() const { return Form->LEDLabel1->Caption().substr(0, 4); }

    // The window with UPower's rate history beside it.
    TFakeHistory History;
    TTestForm1& CreateWithHistory()
    {
        TForm1Services services = Services();
        services.RateHistory = &History;
        return Create(services);
    }

    TPowerDetail Charging()
    {
        TPowerDetail d = OnBattery(45.0, 0);
        d.OnBattery = false;
        d.State = bsCharging;
        return d;
    }

    // A week of discharging at 10 W, as UPower records it.
    static std::vector<TBatteryHistory> TenWatts()
    {
        TBatteryHistory battery{"/org/freedesktop/UPower/devices/battery_BAT0", {}, {}};
        for (int i = 0; i < 40; ++i)
            battery.Rate.push_back(THistoryPoint{1000 + i * 30, 10.0, bsDischarging});
        return {battery};
    }
};

TEST_F(FormTimeLeftTest, UPowersFigureIsFollowedWithoutABroadcast)
{
    WriteDisplay("SmoothTime=0\n");
    Read(OnBattery(45.0, 3200)); // the charger's rate, carried over
    auto& form = Create();
    EXPECT_EQ(Shown(), "0:53");

    const std::size_t start = Log.Calls.size();
    const std::string percent = form.LEDLabel2->Caption();
    Read(OnBattery(8.0, 18000));
    Tick(9, 30, 1);
    EXPECT_EQ(Shown(), "5:00");
    EXPECT_EQ(form.LEDLabel1->LitColor(), clLime);
    EXPECT_EQ(form.LEDLabel2->Caption(), percent);
    for (const std::string& call : LoggedSince(start))
        EXPECT_NE(call.rfind("Beep", 0), 0u) << "no beep: " << call;

    // Ten minutes and less turn it red, as a broadcast would.
    Read(OnBattery(8.0, 590));
    Tick(9, 30, 2);
    EXPECT_EQ(Shown(), "0:09");
    EXPECT_EQ(form.LEDLabel1->LitColor(), clRed);
}

TEST_F(FormTimeLeftTest, AfterAnUnplugTheChargersRateIsNeverShown)
{
    TPowerDetail charging = OnBattery(45.0, 0);
    charging.OnBattery = false;
    charging.State = bsCharging;
    Read(charging);
    auto& form = Create();
    EXPECT_EQ(Shown(), "0:0-");

    // Unplugged: UPower's first figure divides by the charger's 45 W.
    Read(OnBattery(45.0, 3200));
    Power.Broadcast();
    Tick(9, 30, 1);
    EXPECT_EQ(Shown(), "0:0-");
    EXPECT_EQ(form.TooltipText().find("Time left"), std::string::npos) << form.TooltipText();

    // The first discharging rate: 40 Wh at 8 W.
    const std::size_t start = Log.Calls.size();
    Read(OnBattery(8.0, 18000));
    Tick(9, 30, 2);
    EXPECT_EQ(Shown(), "5:00");
    EXPECT_NE(form.TooltipText().find("Time left 5:00"), std::string::npos) << form.TooltipText();
    EXPECT_EQ(LoggedSince(start), std::vector<std::string>{}) << "no beep, no power reading";

    // Minutes later, a moment of 32 W hardly moves it.
    for (int minute = 31; minute <= 33; ++minute)
        Tick(9, minute, 2);
    Read(OnBattery(32.0, 4500));
    Tick(9, 33, 3);
    Read(OnBattery(8.0, 18000));
    Tick(9, 33, 4);
    EXPECT_EQ(Shown().substr(0, 3), "4:5");
    EXPECT_NE(form.TooltipText().find("Time left " + Shown()), std::string::npos) << form.TooltipText();
}

TEST_F(FormTimeLeftTest, TheUsualPowerIsAskedOnceADischargeAndShown)
{
    Read(Charging());
    CreateWithHistory();
    Tick(9, 30, 1);
    EXPECT_EQ(History.Requests, std::vector<std::uint32_t>{}) << "not on mains";

    // Unplugged: UPower still divides by the charger's 45 W.
    Read(OnBattery(45.0, 3200));
    Power.Broadcast();
    Tick(9, 30, 2);
    ASSERT_EQ(History.Requests, std::vector<std::uint32_t>{7 * 24 * 3600});
    EXPECT_EQ(Shown(), "0:0-");
    History.Answer(TenWatts());
    Tick(9, 30, 3);
    EXPECT_EQ(Shown(), "4:00") << "40 Wh at the usual 10 W";
    EXPECT_NE(Form->TooltipText().find("Time left 4:00"), std::string::npos) << Form->TooltipText();

    // A burst as the first reading hardly moves it.
    Read(OnBattery(40.0, 3600));
    for (int second = 4; second < 24; ++second) {
        Tick(9, 30, second);
        EXPECT_GE(Form->LifeTime(), 0.9 * 4 * 3600) << "at " << second << " s";
    }
    Read(OnBattery(10.0, 14400));
    for (int second = 24; second < 60; ++second)
        Tick(9, 30, second);
    EXPECT_EQ(History.Requests.size(), 1u) << "once a discharge";

    // Plugged in and out again: a new discharge, asked anew.
    Read(Charging());
    Power.Broadcast();
    Tick(9, 31, 0);
    Read(OnBattery(45.0, 3200));
    Power.Broadcast();
    Tick(9, 31, 1);
    EXPECT_EQ(History.Requests.size(), 2u);
    EXPECT_EQ(Shown(), "0:0-") << "the last discharge's usual power is not this one's";
}

TEST_F(FormTimeLeftTest, WithoutAUsualPowerTheTimeLeftIsAsBefore)
{
    struct TCase {
        const char* Name;
        const char* Display; // [Display] lines
        bool Asked;
        const char* Unplugged; // shown while UPower still has the charger's rate
    };
    const TCase cases[] = {
        {"an empty history", "", true, "0:0-"},
        {"switched off", "TimeLeftPrior=0\n", false, "0:0-"},
        {"UPower's own figure shown", "SmoothTime=0\n", false, "0:53"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteDisplay(c.Display);
        History.Requests.clear();
        Read(Charging());
        CreateWithHistory();
        Read(OnBattery(45.0, 3200));
        Power.Broadcast();
        Tick(9, 30, 1);
        EXPECT_EQ(History.Requests.size(), c.Asked ? 1u : 0u);
        if (History.Pending)
            History.Answer({});
        Tick(9, 30, 2);
        EXPECT_EQ(Shown(), c.Unplugged);
        Read(OnBattery(8.0, 18000));
        Tick(9, 30, 3);
        EXPECT_EQ(Shown(), "5:00");
        Form.reset();
    }
}

TEST_F(FormTimeLeftTest, AnAnswerAfterTheWindowHasGoneIsForgotten)
{
    Read(OnBattery(8.0, 18000));
    CreateWithHistory();
    Tick(9, 30, 1);
    ASSERT_EQ(History.Requests.size(), 1u) << "started on battery: a discharge too";
    Form.reset();
    EXPECT_FALSE(History.Pending) << "cancelled";
}

} // namespace
