// The additions beside the menu as designed: the power mode, Keep Awake and
// the clock following the system's locale, with their services faked.
#include "fakes/fakeservices.h"
#include "unit/form_fixture.h"

#include "platform/base/exception.h"

namespace {

// An environment variable set, or unset, for the life of the object.
class TScopedVariable {
public:
    // Keeps the pointer to the name, not a copy, so the name must outlive the object; the callers
    // pass literals.
    TScopedVariable(const char* name, const char* value) : FName(name)
    {
        // The old value is copied, because the pointer from getenv may no longer hold once the
        // variable is changed.
        if (const char* old = std::getenv(name))
            FOld = std::make_unique<std::string>(old);
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~TScopedVariable()
    {
        // An empty FOld means the variable did not exist before, so it is removed again rather
        // than left with some value.
        if (FOld)
            setenv(FName, FOld->c_str(), 1);
        else
            unsetenv(FName);
    }
    // A copy would restore the variable a second time, possibly after someone else had set it.
    TScopedVariable(const TScopedVariable&) = delete;
    TScopedVariable& operator=(const TScopedVariable&) = delete;

private:
    const char* FName;
    std::unique_ptr<std::string> FOld;
};

// Adds the three faked services to the form's fixture. The form gets pointers to them, so a test
// can change a fake after the form is created and see the form follow.
class FormServicesTest : public FormTest {
protected:
    TFakePowerProfiles Profiles;
    TFakeKeepAwake Awake;
    TFakeTimeLocale Locale;

    TTestForm1& CreateWithServices()
    {
        // Starts from the fixture's usual services and replaces just these three, so the rest
        // behaves as in the other form tests.
        TForm1Services services = Services();
        services.PowerProfiles = &Profiles;
        services.SleepInhibitor = &Awake;
        services.TimeLocale = &Locale;
        return Create(services);
    }
};

TEST_F(FormServicesTest, ItemsShowOnlyWhereTheirServicesAnswer)
{
    const struct {
        const char* Name;
        const char* Ini; // [Power]
        bool ProfilesPresent;
        bool AwakePresent;
        bool PowerMode;
        bool KeepAwake;
    } cases[] = {
        {"both there", "", true, true, true, true},
        {"no power profile daemon", "", false, true, false, true},
        {"no logind", "", true, false, true, false},
        {"switched off", "PowerMode=0\nKeepAwake=0\n", true, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::ofstream(Dir + "PLIM.INI") << "[Power]\n" << c.Ini;
        // Fresh fakes, so that Started from the case before can't satisfy this one. Present is set
        // after this, as the assignment would overwrite it.
        Profiles = TFakePowerProfiles{};
        Awake = TFakeKeepAwake{};
        Profiles.Present = c.ProfilesPresent;
        Awake.Present = c.AwakePresent;
        auto& form = CreateWithServices();
        // A service switched off is never started.
        EXPECT_EQ(Profiles.Started, *c.Ini == '\0');
        // Only the case with [Power] lines expects no start. An absent service is still started:
        // without logind, Started is true and yet the item stays hidden.
        EXPECT_EQ(Awake.Started, *c.Ini == '\0');
        // The double click brings the menu up to date, so visibility is checked after it.
        form.FormDblClick();
        EXPECT_EQ(form.PowerMode->visible() != 0, c.PowerMode);
        EXPECT_EQ(form.KeepAwake->visible() != 0, c.KeepAwake);
        Form.reset();
    }
}

TEST_F(FormServicesTest, WithoutServicesTheMenuIsAsDesigned)
{
    auto& form = Create();
    form.FormDblClick();
    EXPECT_FALSE(form.PowerMode->visible());
    EXPECT_FALSE(form.KeepAwake->visible());
    // FLTK's next() skips invisible items and the contents of submenus, so this holds only if
    // nothing visible stands between the two.
    EXPECT_EQ(form.Suspend->next(), form.SavePos);
    form.KeepAwake->do_callback(&form); // nothing to ask: quietly nothing
    form.Performance->do_callback(&form);
    EXPECT_TRUE(App.Errors.empty());
}

TEST_F(FormServicesTest, PowerModesAreMarkedAsTheDaemonSaysAndAskedForWhenChosen)
{
    Profiles.Active = ppPerformance;
    // Two bits set, the third clear: PowerSaver can be chosen and Performance is greyed.
    // Performance is marked all the same, since the mark comes from Active and not from what is
    // offered.
    Profiles.OfferedBits = 0x3; // no performance driver
    auto& form = CreateWithServices();
    form.FormDblClick();
    EXPECT_FALSE(form.PowerSaver->value());
    EXPECT_FALSE(form.Balanced->value());
    EXPECT_TRUE(form.Performance->value());
    EXPECT_TRUE(form.PowerSaver->active());
    EXPECT_FALSE(form.Performance->active());

    // do_callback runs an item's callback directly, even for the inactive Performance, so all
    // three requests reach the service in the order of the clicks.
    form.PowerSaver->do_callback(&form);
    form.Balanced->do_callback(&form);
    form.Performance->do_callback(&form);
    EXPECT_EQ(Profiles.Asked, (std::vector<int>{ppPowerSaver, ppBalanced, ppPerformance}));
    // The mark follows the daemon, not the click.
    Profiles.Active = ppPowerSaver;
    // The marks are set anew when the menu is opened, so the daemon's change shows after another
    // double click.
    form.FormDblClick();
    EXPECT_TRUE(form.PowerSaver->value());
    EXPECT_FALSE(form.Performance->value());
}

TEST_F(FormServicesTest, KeepAwakeIsCheckedWhileAskedForAndNeverSaved)
{
    auto& form = CreateWithServices();
    form.FormDblClick();
    EXPECT_FALSE(form.KeepAwake->value()) << "each start begins without it";
    form.KeepAwake->do_callback(&form);
    EXPECT_TRUE(form.KeepAwake->value());
    // Saved while Keep Awake is on, the one moment at which it could slip into the file.
    form.SavePos->do_callback(&form);
    form.KeepAwake->do_callback(&form);
    EXPECT_FALSE(form.KeepAwake->value());
    // One request for each click, on and then off; saving in between asks for nothing.
    EXPECT_EQ(Awake.Asked, (std::vector<bool>{true, false}));
    // Save Options writes its seven keys and nothing of the additions.
    EXPECT_EQ(SettingKeys().size(), 7u);
    EXPECT_EQ(Slurp(Dir + "PLIM.INI").find("[Power]"), std::string::npos);
}

TEST_F(FormServicesTest, RefusalsShowTheErrorBox)
{
    CreateWithServices();
    App.SetTitle("10:11:12");
    // Asserted, not just expected: calling an empty std::function would throw.
    ASSERT_TRUE(Profiles.OnRefused && Awake.OnRefused);
    // As the services call them: outside their bus rounds, guarded.
    Guarded([&] { Profiles.OnRefused("Not authorized to switch the profile."); });
    Guarded([&] { Awake.OnRefused("Access denied"); });
    ASSERT_EQ(App.Errors.size(), 2u);
    // The first reason already ends in a full stop and the second doesn't; both messages must end
    // in exactly one.
    EXPECT_EQ(App.Errors[0].Text, "Cannot change the power mode: Not authorized to switch the profile.");
    EXPECT_EQ(App.Errors[1].Text, "Cannot keep the laptop awake: Access denied.");
    EXPECT_EQ(App.Errors[0].Title, "10:11:12");
}

TEST_F(FormServicesTest, TheTooltipTellsOfADegradedPerformanceMode)
{
    auto& form = CreateWithServices();
    const std::string plain = form.TooltipText();
    Profiles.Degraded = "lap-detected";
    // The tooltip asks the service each time it is built, so no notice is needed. The hyphen of
    // the daemon's word becomes a space.
    EXPECT_EQ(form.TooltipText(), plain + "\nPerformance limited: lap detected");
    // Degraded is still set here; a service that isn't present must not add its line.
    Profiles.Present = false;
    EXPECT_EQ(form.TooltipText(), plain);
}

TEST_F(FormServicesTest, TheClockFollowsTheSystemsLocaleUnlessTheSessionChoseOne)
{
    const struct {
        const char* Name;
        const char* LcAll;
        const char* LcTime;
        const char* Ini;
        bool Follows;
    } cases[] = {
        {"neither set", "", nullptr, "", true},
        {"LC_ALL set", "C.UTF-8", nullptr, "", false},
        {"LC_TIME set", nullptr, "C.UTF-8", "", false},
        {"switched off", nullptr, nullptr, "[Display]\nFollowLocale=0\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Both variables are pinned before the form is created, so the locale of whoever runs the
        // tests has no say. They are restored at the end of each round, before the next case sets
        // its own.
        const TScopedVariable all("LC_ALL", c.LcAll);
        const TScopedVariable time("LC_TIME", c.LcTime);
        std::ofstream(Dir + "PLIM.INI") << c.Ini;
        Locale = TFakeTimeLocale{};
        CreateWithServices();
        EXPECT_EQ(Locale.Started, c.Follows);
        Form.reset();
    }
}

TEST_F(FormServicesTest, ANewTimeLocaleTakesEffectAtTheNextTick)
{
    auto& form = CreateWithServices();
    Tick(21, 5, 7);
    EXPECT_EQ(form.LEDClock1->Caption(), "21:05:07");
    // The form must have set this handler when it was created; the calls below stand in for the
    // service's notice.
    ASSERT_TRUE(Locale.OnTimeLocaleChange);
    // A locale that isn't installed changes nothing.
    Locale.OnTimeLocaleChange("xx_NOWHERE.UTF-8");
    Tick(21, 5, 8);
    EXPECT_EQ(form.LEDClock1->Caption(), "21:05:08");
    // POSIX's own: 24-hour with a leading zero.
    Locale.OnTimeLocaleChange("C");
    // A one-digit hour, since 21 could not show the leading zero.
    Tick(9, 5, 9);
    EXPECT_EQ(form.LEDClock1->Caption(), "09:05:09");
}

} // namespace
