// The status window's charge limit item and the devices' lines and notices:
// hidden where UPower reports no limit and no device, the check mark true to
// the batteries, a refusal in an error box, and their keys.
#include "platform/chargelimit.h"
#include "unit/form_fixture.h"

namespace {

// Records each request; a test answers it by changing the detail or refusing.
class TFakeChargeLimit : public TChargeLimitControl {
public:
    std::vector<bool> Requests;
    // Only notes the request and changes no battery, so a test can look at the form between the
    // asking and the answer.
    void SetChargeLimit(bool enabled) override { Requests.push_back(enabled); }
    // Passes the refusal on through OnRefused, as the control would, and does nothing while no
    // handler is set.
    void Refuse(bool enabled, TChargeLimitRefusal why, const std::string& reason)
    {
        if (OnRefused)
            OnRefused(enabled, why, reason);
    }
};

// Has the path of the battery in OnMains(), so a test can put it in that one's place. The state is
// a pending charge whether the limit is on or off.
TBatteryDetail LimitedBattery(bool enabled)
{
    TBatteryDetail b;
    b.Path = "/org/freedesktop/UPower/devices/battery_BAT0";
    b.Percentage = 80.0;
    b.State = bsPendingCharge;
    b.ChargeThresholdSupported = true;
    b.ChargeThresholdEnabled = enabled;
    b.ChargeStartThreshold = 75;
    b.ChargeEndThreshold = 80;
    return b;
}

// On mains at 80 %.
TPowerDetail OnMains()
{
    TPowerDetail d;
    d.Reachable = true;
    d.OnBattery = false;
    d.Present = true;
    d.State = bsFullyCharged;
    d.Percentage = 80.0;
    // The threshold fields are left at their defaults, so this battery reports no limit and the
    // menu item stays hidden.
    TBatteryDetail b;
    b.Path = "/org/freedesktop/UPower/devices/battery_BAT0";
    b.Percentage = 80.0;
    b.State = bsFullyCharged;
    d.Batteries = {b};
    return d;
}

TPeripheralDetail LowMouse()
{
    TPeripheralDetail p;
    p.Path = "/org/freedesktop/UPower/devices/mouse_hidpp_battery_0";
    p.Type = 5;
    p.Model = "MX Anywhere 3";
    p.Percentage = 9.0;
    p.State = bsDischarging;
    // Low from the start, so a form made with this mouse sends its notice while it is being
    // created.
    p.WarningLevel = wlLow;
    return p;
}

class FormChargeLimitTest : public FormTest {
protected:
    TFakeChargeLimit Limit;
    TFakeNotifier DeviceNotifier;

    TTestForm1& CreateWithServices()
    {
        // Adds the two fakes to the fixture's own services. They belong to the test and not to the
        // form, so forms made one after another share them, along with what they have recorded.
        TForm1Services services = Services();
        services.ChargeLimit = &Limit;
        services.DeviceNotifier = &DeviceNotifier;
        return Create(services);
    }

    static bool Shown(const Fl_Menu_Item* item) { return item->visible() != 0; }
};

TEST_F(FormChargeLimitTest, HiddenWithoutALimitOrAService)
{
    // The item needs both a battery with a limit and a service to set it. Here the service is
    // there and the limit is not; the second half turns that round.
    Power.Detail = OnMains();
    auto& form = CreateWithServices();
    EXPECT_FALSE(Shown(form.ChargeLimitItem)) << "no battery reports a limit";
    // Ends the first form before the detail changes under it. The reference to it is dead from
    // here on, so the second form has a name of its own.
    Form.reset();

    Power.Detail.State = bsPendingCharge;
    Power.Detail.Batteries[0] = LimitedBattery(false);
    auto& without = Create(); // no charge limit service
    EXPECT_FALSE(Shown(without.ChargeLimitItem));
    EXPECT_EQ(without.TooltipText(), "Not charging: 80" + LocaleDecimalSeparator() + "0 %")
        << "a pending charge the limit does not hold";
}

TEST_F(FormChargeLimitTest, TheCheckMarkIsWhatTheBatteriesReport)
{
    Power.Detail = OnMains();
    Power.Detail.Batteries[0] = LimitedBattery(false);
    auto& form = CreateWithServices();
    ASSERT_TRUE(Shown(form.ChargeLimitItem));
    EXPECT_FALSE(form.ChargeLimitItem->value());

    // Asked, not set: the mark waits for the battery.
    form.ChargeLimitItem->do_callback(&form);
    // The request is the opposite of the mark: unchecked asks for true.
    EXPECT_EQ(Limit.Requests, std::vector<bool>{true});
    EXPECT_FALSE(form.ChargeLimitItem->value());
    // The test now plays the battery: it changes the detail first and then reports it through
    // DetailChange(), which is when the form looks again.
    Power.Detail.Batteries[0].ChargeThresholdEnabled = true;
    Power.Detail.State = bsPendingCharge;
    Power.DetailChange();
    EXPECT_TRUE(form.ChargeLimitItem->value());
    // The charge is 80.0, the same as the limit's end, so no "Charge" line follows.
    EXPECT_EQ(form.TooltipText(), "Plugged in, held at 80 %");

    // Turning it off asks for off.
    form.ChargeLimitItem->do_callback(&form);
    EXPECT_EQ(Limit.Requests, (std::vector<bool>{true, false}));

    // The battery going away takes the item with it.
    Power.Detail.Batteries.clear();
    Power.DetailChange();
    EXPECT_FALSE(Shown(form.ChargeLimitItem));
    // The mark was on in the last report; it is cleared as well as hidden.
    EXPECT_FALSE(form.ChargeLimitItem->value());
}

TEST_F(FormChargeLimitTest, ARefusalIsAnErrorBoxAndTheMarkStays)
{
    Power.Detail = OnMains();
    Power.Detail.Batteries[0] = LimitedBattery(false);
    auto& form = CreateWithServices();
    // The error box is expected to carry the window's title of the moment, here the time.
    App.SetTitle("10:15:00");
    form.ChargeLimitItem->do_callback(&form);
    Limit.Refuse(true, crNotAllowed, "Operation is not allowed.");
    ASSERT_EQ(App.Errors.size(), 1u);
    // The cause has words of its own, so the reason passed to Refuse() is not quoted. The full
    // stop is added on the way to the box; ChargeLimitRefusalText() ends without one.
    EXPECT_EQ(App.Errors[0].Text,
              "The charge limit could not be turned on: the system allows it only to the active local session.");
    EXPECT_EQ(App.Errors[0].Title, "10:15:00");
    EXPECT_FALSE(form.ChargeLimitItem->value());
    EXPECT_TRUE(Shown(form.ChargeLimitItem));
}

TEST_F(FormChargeLimitTest, ADevicesLowBatteryHasANoticeOfItsOwn)
{
    Power.Detail = OnMains();
    Power.Detail.Peripherals = {LowMouse()};
    auto& form = CreateWithServices();
    ASSERT_EQ(DeviceNotifier.Sent.size(), 1u) << "already low at start";
    // The summary holds the kind and the charge, the body the model; a low level has normal
    // urgency.
    EXPECT_EQ(DeviceNotifier.Sent[0], (TFakeNotifier::TNotice{"Mouse battery low: 9 %", "MX Anywhere 3", nuNormal}));
    EXPECT_TRUE(Notifier.Sent.empty()) << "the machine's notice is another";
    EXPECT_EQ(form.TooltipText(),
              "Fully charged: 80" + LocaleDecimalSeparator() + "0 %\nMouse MX Anywhere 3: 9 %");

    // A detail change alone (no power broadcast) brings the next level.
    Power.Detail.Peripherals[0].WarningLevel = wlCritical;
    // The change of level brings the second notice, which gives the charge as it is now, 4 %.
    Power.Detail.Peripherals[0].Percentage = 4.0;
    Power.DetailChange();
    ASSERT_EQ(DeviceNotifier.Sent.size(), 2u);
    EXPECT_EQ(DeviceNotifier.Sent[1].Summary, "Mouse battery critical: 4 %");
}

TEST_F(FormChargeLimitTest, KeysSwitchEachOff)
{
    // Each key takes away one thing and leaves the other two. LowBattery does not silence the
    // devices' notice, and the same keys under [PLIM] have no effect.
    const struct {
        const char* File;
        bool Item;
        bool Lines;
        bool Notice;
    } rows[] = {
        {"", true, true, true},
        {"[Menu]\nChargeLimit=0\n", false, true, true},
        {"[Display]\nDevices=0\n", true, false, true},
        {"[Notify]\nLowDevice=0\n", true, true, false},
        {"[Notify]\nLowBattery=0\n", true, true, true},
        {"[PLIM]\nChargeLimit=0\nDevices=0\nLowDevice=0\n", true, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.File);
        // Replaces the file of the row before and closes it within the statement, so the form
        // created below reads the new text.
        std::ofstream(Dir + "PLIM.INI") << row.File;
        Power.Detail = OnMains();
        Power.Detail.Batteries[0] = LimitedBattery(false);
        Power.Detail.Peripherals = {LowMouse()};
        // The notifier outlives the forms, so without this the notice of an earlier row would be
        // counted again.
        DeviceNotifier.Sent.clear();
        auto& form = CreateWithServices();
        EXPECT_EQ(Shown(form.ChargeLimitItem), row.Item);
        EXPECT_EQ(form.TooltipText().find("Mouse") != std::string::npos, row.Lines);
        EXPECT_EQ(DeviceNotifier.Sent.size(), row.Notice ? 1u : 0u);
        Form.reset();
    }

    // Save Options writes none of them.
    const std::string keys = "[Menu]\nChargeLimit=0\n[Display]\nDevices=0\n[Notify]\nLowDevice=0\n";
    std::ofstream(Dir + "PLIM.INI") << keys;
    auto& form = CreateWithServices();
    form.SavePosClick();
    // Found at position 0: the save leaves these lines as they were, at the head of the file, and
    // what it writes comes after them.
    EXPECT_EQ(Slurp(Dir + "PLIM.INI").find(keys), 0u);
    // With the file gone, the next save shows what the form writes by itself. The form was created
    // with all three keys at 0, yet none of them is among the seven.
    std::remove((Dir + "PLIM.INI").c_str());
    form.SavePosClick();
    EXPECT_EQ(SettingKeys(),
              (std::vector<std::string>{"Top", "Left", "Icons", "StayOnTop", "Sound", "Chimer", "Last Run"}));
}

} // namespace
