/*
 * Checks the popup menu: the order, captions and kinds of its items, and what the handlers do to
 * the window and the fake services. Handlers are called in two ways: directly, as with
 * SuspendClick, or through the item's callback, as the menu runs it. The second way matters for
 * failures, which then end in an error box instead of reaching the caller. Rows of a table share
 * one window, so a row starts from the state the one before it left, and the records of the fakes
 * are cleared in between where they are counted anew.
 */
#include <string>

#include "unit/form_fixture.h"

namespace {

// The caption as the menu shows it: FLTK's "@@" is one "@".
std::string Shown(const char* label)
{
    std::string text(label);
    // After one of a pair is erased the search goes on behind the one kept, so "a@@@@b" becomes
    // "a@@b" and not "a@b".
    for (std::size_t at = text.find("@@"); at != std::string::npos; at = text.find("@@", at + 1))
        text.erase(at, 1);
    return text;
}

TEST_F(FormTest, MenuHoldsItsItemsInOrder)
{
    auto& form = Create();
    const struct {
        Fl_Menu_Item* Item;
        const char* Caption;
        int Kind; // FL_MENU_TOGGLE, FL_MENU_RADIO, FL_SUBMENU or 0
    } items[] = {
        {form.DisplayIcons, "&Display Icons", FL_MENU_TOGGLE},
        {form.OnTop, "Stay On &Top", FL_MENU_TOGGLE},
        {form.MinimizeItem, "Mi&nimize", 0},
        {form.Sound, "&Sound", FL_MENU_TOGGLE},
        {form.TestC, "&Hourly Chime", FL_SUBMENU},
        {form.TestC1, "Chime &Once pre Hour", FL_MENU_RADIO},
        {form.TestCH, "Chime &Number of Hours", FL_MENU_RADIO},
        {form.TestCX, "&Turn the !@#$% Chime OFF !!!", FL_MENU_RADIO},
        {form.Suspend, "Sus&pend", 0},
        {form.KeepAwake, "&Keep Awake", FL_MENU_TOGGLE},
        {form.PowerMode, "Power &Mode", FL_SUBMENU},
        {form.PowerSaver, "Power &Saver", FL_MENU_RADIO},
        {form.Balanced, "&Balanced", FL_MENU_RADIO},
        {form.Performance, "&Performance", FL_MENU_RADIO},
        {form.SavePos, "Save &Options", 0},
        {form.Run, "&Run", 0},
        {form.BatteryHistory, "&Battery History...", 0},
        {form.ChargeLimitItem, "Charge &Limit", FL_MENU_TOGGLE},
        {form.about, "&About", 0},
        {form.Exit, "E&xit", 0},
    };
    const Fl_Menu_Item* walk = form.PopupMenu1;
    for (const auto& expected : items) {
        SCOPED_TRACE(expected.Caption);
        ASSERT_NE(walk->label(), nullptr);
        EXPECT_EQ(walk, expected.Item);
        EXPECT_EQ(Shown(walk->label()), expected.Caption);
        // The mask leaves out flags such as hidden or checked, which depend on the settings.
        EXPECT_EQ(walk->flags & (FL_MENU_TOGGLE | FL_MENU_RADIO | FL_SUBMENU), expected.Kind);
        EXPECT_EQ(walk->shortcut(), 0);
        // Items go in order, each submenu's three ending with their terminator.
        ++walk;
        // An entry without a label ends a submenu and is stepped over. The last entry of the array
        // ends the whole menu, and there walk stays, so that it does not leave the array.
        if (!walk->label() && walk + 1 != form.PopupMenu1 + sizeof form.PopupMenu1 / sizeof form.PopupMenu1[0])
            ++walk;
    }
    EXPECT_EQ(form.TestC->next(), form.Suspend) << "the three chime items sit inside the submenu";
    // Beside the menu as designed: hidden until their services answer.
    EXPECT_FALSE(form.KeepAwake->visible());
    EXPECT_FALSE(form.PowerMode->visible());
    // next() passes over hidden items, the one it starts from included, so the submenu has to be
    // shown before its neighbour can be checked.
    form.PowerMode->show();
    EXPECT_EQ(form.PowerMode->next(), form.SavePos) << "the three power modes sit inside the submenu";
}

TEST_F(FormTest, EveryItemRunsItsHandler)
{
    auto& form = Create();
    // The items run one after another on the same window, so the checks count on the defaults and
    // on the rows above. Icons and sound start switched on, hence a cleared value proves the
    // toggle ran; Exit comes last because it closes the window.
    const struct {
        const char* Name;
        Fl_Menu_Item* Item;
        std::function<bool()> Ran;
    } items[] = {
        {"DisplayIcons", form.DisplayIcons, [&] { return !form.DisplayIcons->value(); }},
        {"OnTop", form.OnTop, [&] { return form.FormStyle() == fsNormal; }},
        {"MinimizeItem", form.MinimizeItem, [&] { return App.Minimizes == 1; }},
        {"Sound", form.Sound, [&] { return !form.Sound->value(); }},
        {"TestC1", form.TestC1, [&] { return form.Chime().ChimeMode() == 1; }},
        {"TestCH", form.TestCH, [&] { return form.Chime().ChimeMode() == 2; }},
        {"TestCX", form.TestCX, [&] { return form.Chime().ChimeMode() == 0; }},
        {"Suspend", form.Suspend, [&] { return App.Boxes.size() == 1; }},
        {"SavePos", form.SavePos, [&] { return SettingKeys().size() == 7; }},
        {"Run", form.Run, [&] { return App.Queries.size() == 1; }},
        {"Exit", form.Exit, [&] { return form.Closes == 1; }},
    };
    for (const auto& item : items) {
        SCOPED_TRACE(item.Name);
        ASSERT_NE(item.Item->callback(), nullptr);
        item.Item->do_callback(&form);
        EXPECT_TRUE(item.Ran());
    }
    // About is checked for a callback but not run; TestC only opens its submenu and has none.
    EXPECT_NE(form.about->callback(), nullptr);
    EXPECT_EQ(form.TestC->callback(), nullptr);
}

TEST_F(FormTest, DoubleClickOpensTheMenuNearTheBottomRightCorner)
{
    auto& form = Create();
    form.FormDblClick();
    Power.Set(1, 100, 0xFFFFFFFFu);
    Power.Broadcast();
    form.FormDblClick();
    // The point lies 20 pixels in from both edges: 396 + 109 - 20 = 485 and 7 + 68 - 20 = 55, and
    // on mains power 396 + 142 - 20 = 518.
    EXPECT_EQ(form.Popups, (std::vector<std::pair<int, int>>{{485, 55}, {518, 55}}));
}

TEST_F(FormTest, ControlsDoubleClickedOpenTheMenuToo)
{
    auto& form = Create();
    // The list needs one element type, hence the casts to the common base.
    for (TLEDGadget* control : {static_cast<TLEDGadget*>(form.LEDClock1), static_cast<TLEDGadget*>(form.LEDLabel1),
                                static_cast<TLEDGadget*>(form.LEDLabel2)}) {
        ASSERT_TRUE(static_cast<bool>(control->OnDblClick));
        control->OnDblClick(*control);
    }
    EXPECT_EQ(form.Popups.size(), 3u);
}

TEST_F(FormTest, DisplayIconsTogglesWidthAndBeepsOnlyWhenSwitchedOn)
{
    Power.Set(1, 100, 0xFFFFFFFFu);
    auto& form = Create();
    // Drops the beep that creation made.
    Beeper.Beeps = 0;
    form.DisplayIconsClick();
    EXPECT_FALSE(form.DisplayIcons->value());
    EXPECT_EQ(form.Width(), 77) << "narrow even on mains power";
    EXPECT_EQ(Beeper.Beeps, 0);
    form.DisplayIconsClick();
    EXPECT_TRUE(form.DisplayIcons->value());
    EXPECT_EQ(form.Width(), 142);
    EXPECT_EQ(Beeper.Beeps, 1);

    form.SoundClick();
    form.DisplayIconsClick();
    // No broadcast follows: the next click reads the power itself, and so finds the battery width
    // of 109.
    Power.Set(0, 50, 3600);
    form.DisplayIconsClick();
    EXPECT_EQ(form.Width(), 109);
    EXPECT_EQ(Beeper.Beeps, 1);
}

TEST_F(FormTest, StayOnTopFollowsTheWindowStyle)
{
    auto& form = Create();
    form.OnTopClick();
    EXPECT_EQ(form.FormStyle(), fsNormal);
    EXPECT_FALSE(form.OnTop->value());
    form.OnTopClick();
    EXPECT_EQ(form.FormStyle(), fsStayOnTop);
    EXPECT_TRUE(form.OnTop->value());
    // The style decides, not the check mark.
    form.SetFormStyle(fsNormal);
    // The mark is still checked while the style is normal. Flipping the mark would clear it; going
    // by the style sets both.
    form.OnTopClick();
    EXPECT_EQ(form.FormStyle(), fsStayOnTop);
    EXPECT_TRUE(form.OnTop->value());
}

TEST_F(FormTest, SoundHidesTheChimeSubmenuAndKeepsTheMode)
{
    WriteSettings("Chimer=2\n");
    auto& form = Create();
    form.SoundClick();
    EXPECT_FALSE(form.Sound->value());
    EXPECT_FALSE(form.TestC->visible());
    EXPECT_EQ(Form->Chime().ChimeMode(), 2);
    form.SoundClick();
    EXPECT_TRUE(form.Sound->value());
    EXPECT_TRUE(form.TestC->visible());
    EXPECT_TRUE(form.TestCH->value());
    EXPECT_EQ(Form->Chime().ChimeMode(), 2);
}

TEST_F(FormTest, SuspendAsksThenBeepsThenRequests)
{
    auto& form = Create();
    // Only IDOK goes ahead; closing the box, answer 0, counts as Cancel and leaves no calls at
    // all.
    const struct {
        const char* Name;
        int Answer;
        bool Sound;
        std::vector<std::string> Calls;
    } rows[] = {
        {"OK with sound", IDOK, true, {"Beep 0 0", "Beep 0 0", "Beep 0 0", "SetSystemPowerState"}},
        {"OK without sound", IDOK, false, {"SetSystemPowerState"}},
        {"Cancel", IDCANCEL, true, {}},
        {"closed", 0, true, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        // SoundClick toggles, so it is called just when the state differs from the row: before the
        // second and the third.
        if ((form.Sound->value() != 0) != row.Sound)
            form.SoundClick();
        App.Boxes.clear();
        Request.Requests.clear();
        App.BoxAnswers = {row.Answer};
        // Taken after the sound click, so that only the suspend's own calls are compared.
        const auto start = Log.Calls.size();
        form.SuspendClick();
        EXPECT_EQ(LoggedSince(start), row.Calls);
        ASSERT_EQ(App.Boxes.size(), 1u);
        EXPECT_EQ(App.Boxes[0].Text, "Do you want to Suspend this Laptop ?");
        EXPECT_EQ(App.Boxes[0].Caption, "Plim! Suspend");
        EXPECT_EQ(App.Boxes[0].Flags, MB_OKCANCEL);
        const std::vector<std::pair<bool, bool>> requested =
            row.Answer == IDOK ? std::vector<std::pair<bool, bool>>{{false, true}} : std::vector<std::pair<bool, bool>>{};
        EXPECT_EQ(Request.Requests, requested);
    }
}

TEST_F(FormTest, RunStoresTheConfirmedCommandAndLaunchesIt)
{
    auto& form = Create();
    const std::string longCommand = "echo " + std::string(300, 'x');
    // The rows form a chain: Initial is the After of the row above, starting from a single blank.
    // Cancelling gives nullopt, which keeps the stored command and launches nothing; an empty
    // answer is a confirmed one, stored and launched as it is.
    const struct {
        const char* Name;
        std::optional<std::string> Answer;
        std::string Initial, After;
        bool Launched;
    } rows[] = {
        {"typed", std::string("touch /tmp/x"), " ", "touch /tmp/x", true},
        {"cancelled after editing", std::nullopt, "touch /tmp/x", "touch /tmp/x", false},
        {"emptied", std::string(), "touch /tmp/x", "", true},
        {"next starts empty", std::string(79, 'a'), "", std::string(79, 'a'), true},
        {"longer than any fixed buffer", longCommand, std::string(79, 'a'), longCommand, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        App.Queries.clear();
        Launcher.Launches.clear();
        App.QueryAnswers = {row.Answer};
        form.RunClick();
        ASSERT_EQ(App.Queries.size(), 1u);
        EXPECT_EQ(App.Queries[0].Caption, "Run Plim!");
        EXPECT_EQ(App.Queries[0].Prompt, "Command to Run");
        EXPECT_EQ(App.Queries[0].Initial, row.Initial);
        EXPECT_EQ(LastRunCommand, row.After);
        // Must stop here on a wrong count, as Launches[0] is read next.
        ASSERT_EQ(Launcher.Launches.size(), row.Launched ? 1u : 0u);
        if (row.Launched) {
            EXPECT_EQ(Launcher.Launches[0].File, row.After);
            EXPECT_EQ(Launcher.Launches[0].Parameters, "");
            EXPECT_EQ(Launcher.Launches[0].Directory, "");
            EXPECT_EQ(Launcher.Launches[0].ShowCommand, SW_SHOW);
        }
    }
}

TEST_F(FormTest, MinimizeMinimizesTheApplication)
{
    auto& form = Create();
    form.MinimizeItemClick();
    EXPECT_EQ(App.Minimizes, 1);
    // Iconified by the window manager, from the caption bar: the same command.
    ASSERT_TRUE(form.OnMinimize);
    form.OnMinimize();
    EXPECT_EQ(App.Minimizes, 2);
}

TEST_F(FormTest, ExitSavesThenCloses)
{
    auto& form = Create();
    form.SetTop(123);
    form.Exit->do_callback(&form);
    EXPECT_EQ(form.Closes, 1);
    // Top, Left, Icons, StayOnTop, Sound, Chimer and Last Run, written to a file that did not
    // exist before.
    EXPECT_EQ(SettingKeys().size(), 7u);
    EXPECT_TRUE(App.Errors.empty());
}

TEST_F(FormTest, ExitWithAFailedWriteReportsAndKeepsRunning)
{
    // A directory that does not exist cannot take the settings file.
    const std::string exe = Dir + "gone/plim";
    auto& form = Create(exe);
    App.SetTitle("10:11:12");
    // The write fails before the window is closed, so Closes stays 0 and the next command still
    // runs, giving the second box.
    form.Exit->do_callback(&form);
    form.SavePos->do_callback(&form);
    EXPECT_EQ(form.Closes, 0);
    ASSERT_EQ(App.Errors.size(), 2u);
    for (const auto& error : App.Errors) {
        EXPECT_EQ(error.Text, "Unable to write to " + Dir + "gone/PLIM.INI.");
        EXPECT_EQ(error.Title, "10:11:12");
    }
}

} // namespace
