// The time left on LEDLabel1 between power broadcasts: Plim's estimate (or
// with [Display] SmoothTime=0 UPower's figure) follows with the clock's tick,
// quietly; the tooltip says the same.
#include <fstream>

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

    // UPower tells of a new reading: the snapshot changes, and only a change
    // of what the status shows would broadcast.
    void Read(const TPowerDetail& detail)
    {
        Power.Detail = detail;
        const bool discharging = detail.OnBattery && detail.State == bsDischarging && detail.TimeToEmpty > 0;
        Power.Set(detail.OnBattery ? 0 : 1, 80, discharging ? static_cast<std::uint32_t>(detail.TimeToEmpty)
                                                            : 0xFFFFFFFFu);
    }

    std::string Shown() const { return Form->LEDLabel1->Caption().substr(0, 4); }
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

} // namespace
