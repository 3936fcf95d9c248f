// The status window's additions: the detail tooltip and the low-battery
// notice, their keys, and that neither disturbs what was there before.
#include <FL/Fl.H>

#include "unit/form_fixture.h"

namespace {

// On battery at 9 %, fourteen minutes left, UPower warning of it.
TPowerDetail LowBattery(std::uint32_t level = wlLow)
{
    TPowerDetail d;
    d.Reachable = true;
    d.OnBattery = true;
    d.Present = true;
    d.State = bsDischarging;
    d.Percentage = 9.0;
    d.TimeToEmpty = 840;
    d.WarningLevel = level;
    return d;
}

class FormDetailTest : public FormTest {
protected:
    void TearDown() override
    {
        // No tooltip timer may outlive the test: it would open a window.
        if (Form)
            Send(FL_LEAVE);
        FormTest::TearDown();
    }

    // As the event loop delivers an event to the window.
    void Send(int event) { static_cast<Fl_Widget&>(*Form).handle(event); }

    void Press(int button)
    {
        Fl::e_keysym = FL_Button + button;
        Fl::e_clicks = 0;
        Send(FL_PUSH);
        Send(FL_RELEASE);
    }
};

TEST_F(FormDetailTest, TheTooltipWaitsOnlyWhileThePointerIsOverTheWindow)
{
    auto& form = Create();
    EXPECT_FALSE(form.Tooltip().Waiting()) << "nothing runs before the pointer comes";
    Power.Broadcast();
    EXPECT_FALSE(form.Tooltip().Waiting()) << "nor after a power broadcast";
    Power.DetailChange();
    EXPECT_FALSE(form.Tooltip().Waiting()) << "nor after a change of the detail";

    Send(FL_ENTER);
    EXPECT_TRUE(form.Tooltip().Waiting());
    Send(FL_MOVE);
    EXPECT_TRUE(form.Tooltip().Waiting());
    Send(FL_LEAVE);
    EXPECT_FALSE(form.Tooltip().Waiting());

    // A move over the window starts it too, as when the window maps under
    // the pointer and no entering is seen.
    Send(FL_MOVE);
    EXPECT_TRUE(form.Tooltip().Waiting());
    Send(FL_HIDE);
    EXPECT_FALSE(form.Tooltip().Waiting());
}

TEST_F(FormDetailTest, AClickClosesTheTooltipAndStillOpensTheMenu)
{
    auto& form = Create();
    auto pointerAt = [&](int dx, int dy) {
        Fl::e_x_root = form.x() + dx;
        Fl::e_y_root = form.y() + dy;
    };
    pointerAt(20, 20);
    Send(FL_ENTER);
    ASSERT_TRUE(form.Tooltip().Waiting());
    Press(FL_RIGHT_MOUSE);
    EXPECT_FALSE(form.Tooltip().Waiting());
    EXPECT_EQ(form.Popups.size(), 1u) << "the right click opens the menu as before";

    // Moving does not bring it back, nor does the menu opening and closing
    // over the place of the click; the pointer coming in anew does.
    Send(FL_MOVE);
    EXPECT_FALSE(form.Tooltip().Waiting());
    Send(FL_LEAVE);
    Send(FL_ENTER);
    EXPECT_FALSE(form.Tooltip().Waiting());
    pointerAt(-50, 20);
    Send(FL_LEAVE);
    pointerAt(20, 20);
    Send(FL_ENTER);
    EXPECT_TRUE(form.Tooltip().Waiting());

    Press(FL_LEFT_MOUSE);
    EXPECT_FALSE(form.Tooltip().Waiting());
    Send(FL_LEAVE);
    pointerAt(40, 30);
    Send(FL_ENTER);
    EXPECT_TRUE(form.Tooltip().Waiting()) << "coming in elsewhere";
}

TEST_F(FormDetailTest, TheTooltipTextIsMadeFromTheLatestDetail)
{
    auto& form = Create();
    Power.Detail = LowBattery();
    Power.DetailChange();
    EXPECT_EQ(form.TooltipText(), "Discharging: 9" + LocaleDecimalSeparator() + "0 %\nTime left 0:14");
    Power.Detail.Percentage = 8.5;
    Power.Detail.TimeToEmpty = 780;
    Power.DetailChange();
    EXPECT_EQ(form.TooltipText(), "Discharging: 8" + LocaleDecimalSeparator() + "5 %\nTime left 0:13")
        << "no broadcast needed: the change of detail brings it";
}

TEST_F(FormDetailTest, KeysSwitchEachAdditionOff)
{
    const struct {
        const char* File;
        bool Tooltip;
        bool Notice;
    } rows[] = {
        {"", true, true},
        {"[Display]\nTooltip=0\n", false, true},
        {"[Notify]\nLowBattery=0\n", true, false},
        {"[Display]\nTooltip=0\n[Notify]\nLowBattery=0\n", false, false},
        {"[Display]\nTooltip=1\n[Notify]\nLowBattery=1\n", true, true},
        {"[Display]\nTooltip=off\n", true, true}, // not a number: the default
        // the keys of the window's own section are not these
        {"[PLIM]\nTooltip=0\nLowBattery=0\n", true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.File);
        std::ofstream(Dir + "PLIM.INI") << row.File;
        Power.Detail = LowBattery();
        Notifier.Sent.clear();
        auto& form = Create();
        EXPECT_EQ(form.Tooltip().Enabled(), row.Tooltip);
        Send(FL_ENTER);
        EXPECT_EQ(form.Tooltip().Waiting(), row.Tooltip);
        Send(FL_LEAVE);
        EXPECT_EQ(Notifier.Sent.size(), row.Notice ? 1u : 0u) << "a battery already low at start";
        Form.reset();
    }
}

TEST_F(FormDetailTest, SaveOptionsLeavesTheAdditionsKeysAlone)
{
    const std::string others = "[Display]\nTooltip=0\n[Notify]\nLowBattery=0\n[Sound]\nPowerBeep=0\n";
    std::ofstream(Dir + "PLIM.INI") << others;
    auto& form = Create();
    form.SavePosClick();
    const std::string text = Slurp(Dir + "PLIM.INI");
    EXPECT_NE(text.find(others), std::string::npos) << text;
    EXPECT_EQ(SettingKeys(), (std::vector<std::string>{"Tooltip", "LowBattery", "PowerBeep", "Top", "Left", "Icons",
                                                       "StayOnTop", "Sound", "Chimer", "Last Run"}));

    // Without them in the file, Save Options does not add them.
    std::remove((Dir + "PLIM.INI").c_str());
    form.SavePosClick();
    EXPECT_EQ(SettingKeys(),
              (std::vector<std::string>{"Top", "Left", "Icons", "StayOnTop", "Sound", "Chimer", "Last Run"}));
}

TEST_F(FormDetailTest, PowerBroadcastsDriveTheNotice)
{
    auto& form = Create();
    (void)form;
    ASSERT_TRUE(Notifier.Sent.empty());

    Power.Detail = LowBattery(wlNone);
    Power.Broadcast();
    Power.Detail.WarningLevel = wlLow;
    Power.Broadcast();
    ASSERT_EQ(Notifier.Sent.size(), 1u);
    EXPECT_EQ(Notifier.Sent[0], (TFakeNotifier::TNotice{"Battery low", "9 % left (0:14)", nuNormal}));
    Power.Broadcast();
    EXPECT_EQ(Notifier.Sent.size(), 1u) << "the same level again";

    const std::size_t start = Log.Calls.size();
    Power.Detail.OnBattery = false;
    Power.Detail.WarningLevel = wlNone;
    Power.Broadcast();
    EXPECT_EQ(Notifier.Closes, 1);
    const auto calls = LoggedSince(start);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "CloseNotification") << "after the display is up to date";
}

} // namespace
