/*
 * Checks when the hourly chime strikes, how many times, and what its menu items do to it, with a
 * fake clock and a fake player in place of the real ones. Start writes the settings before it
 * builds the window, because they are read once at creation. Tick then moves the clock and
 * delivers a timer tick, and Struck turns the player's record into counts and empties it. A count
 * therefore covers what happened since the record was last emptied, so the order of Tick, click
 * and Struck matters.
 */
#include "unit/form_fixture.h"

namespace {

class ChimeTest : public FormTest {
protected:
    // A window whose chime mode comes from the settings file, sound on.
    void Start(const std::string& chimer, int hour = 9, int minute = 30, int second = 0)
    {
        // The time has to be set before Create, as a window may be built inside minute zero;
        // 10:00:30 is one such start.
        Clock.Set(hour, minute, second);
        WriteSettings("Chimer=" + chimer + "\n");
        Create();
        Player.Clear();
    }

    struct TStrike {
        int Opens, Plays, Closes;
        friend bool operator==(const TStrike& a, const TStrike& b)
        {
            return a.Opens == b.Opens && a.Plays == b.Plays && a.Closes == b.Closes;
        }
        friend std::ostream& operator<<(std::ostream& out, const TStrike& s)
        {
            return out << "{" << s.Opens << " opens, " << s.Plays << " plays, " << s.Closes << " closes}";
        }
    };
    TStrike Struck()
    {
        TStrike s{Player.Count("Open"), Player.Count("Play"), Player.Count("Close")};
        EXPECT_EQ(Player.Count("Wait"), s.Plays) << "every strike waits for its end";
        Player.Clear();
        return s;
    }
};

TEST_F(ChimeTest, StrikeCountsAtTheTopOfTheHour)
{
    // Modes 2 and 5 strike the hour on a twelve-hour dial: 13 gives 1, 15 gives 3, 23 gives 11 and
    // 12 stays 12. Midnight in mode 2 plays nothing yet still opens and closes the file, while
    // mode 1 plays once at the hours listed. Modes 0 and -1 do not open it at all.
    const struct {
        const char* Mode;
        int Hour;
        TStrike Expected;
    } rows[] = {
        {"2", 0, {1, 0, 1}},  {"2", 1, {1, 1, 1}},  {"2", 12, {1, 12, 1}}, {"2", 13, {1, 1, 1}},
        {"2", 23, {1, 11, 1}}, {"1", 0, {1, 1, 1}}, {"1", 12, {1, 1, 1}},  {"1", 23, {1, 1, 1}},
        {"5", 15, {1, 3, 1}}, {"0", 12, {0, 0, 0}}, {"-1", 12, {0, 0, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("mode ") + row.Mode + " at " + std::to_string(row.Hour));
        Start(row.Mode);
        Tick(row.Hour, 0, 0);
        EXPECT_EQ(Struck(), row.Expected);
        Form.reset();
    }
}

TEST_F(ChimeTest, EachStrikeIsWaitThenPlayBetweenOneOpenAndOneClose)
{
    Start("2");
    Tick(14, 0, 0);
    // Two strikes for 14:00. A Wait stands before each Play, so a strike begins only when the one
    // before has ended, and none separates the last Play from Close.
    EXPECT_EQ(Player.Calls.Calls, (std::vector<std::string>{"Open", "Wait", "Play", "Wait", "Play", "Close"}));
}

TEST_F(ChimeTest, AnHourStrikesOnceAndTheNextMinuteRearms)
{
    Start("1");
    Tick(10, 0, 0);
    EXPECT_TRUE(Form->Chime().HourChimed());
    EXPECT_EQ(Struck().Plays, 1);
    for (int second = 1; second < 60; ++second)
        Tick(10, 0, second);
    EXPECT_EQ(Struck().Opens, 0);
    // A tick outside minute zero lowers the flag; while it is up, the 59 ticks above strike
    // nothing, and 11:00 would be passed over too.
    Tick(10, 1, 0);
    EXPECT_FALSE(Form->Chime().HourChimed());
    Tick(11, 0, 0);
    EXPECT_EQ(Struck().Plays, 1);
}

TEST_F(ChimeTest, DisabledChimeNeitherStrikesNorTouchesTheFlag)
{
    // Struck at 10:00, then switched off: the flag stays up past the hour.
    Start("1");
    Tick(10, 0, 0);
    Form->TestCXClick();
    Tick(10, 5, 0);
    EXPECT_TRUE(Form->Chime().HourChimed());
    Form.reset();
    // Never struck, and off at the top of the hour: it stays down.
    for (const char* mode : {"0", "-1"}) {
        SCOPED_TRACE(mode);
        Start(mode);
        Tick(10, 0, 0);
        EXPECT_FALSE(Form->Chime().HourChimed());
        EXPECT_EQ(Struck().Opens, 0);
        Form.reset();
    }
    Start("2");
    Tick(10, 0, 0);
    Form->SoundClick(); // sound off
    Struck();
    Tick(10, 5, 0);
    EXPECT_TRUE(Form->Chime().HourChimed());
    Tick(11, 0, 0);
    EXPECT_EQ(Struck().Opens, 0);
}

// Sound goes off after the 10 o'clock strike and comes back on later: an hour
// that turned while it was off is missed, one still ahead strikes.
TEST_F(ChimeTest, SoundBackOnStrikesOnlyAnHourStillAhead)
{
    struct TTime {
        int Hour, Minute, Second;
    };
    // Ticks with the sound off leave the flag up from 10:00. In the first row it is still up at
    // 11:00:20, so 11:00:21 strikes nothing. In the second the tick at 10:59:00 comes with the
    // sound on and lowers it, so 11:00:00 strikes once.
    const struct {
        const char* Name;
        std::vector<TTime> WhileOff; // ticks after 10:30:00, sound off
        TTime BackOn;                // the tick sound is back on for
        TTime Then;
        TStrike Expected;
    } rows[] = {
        {"back on at 11:00:20, within the hour: missed", {{10, 59, 0}, {11, 0, 10}}, {11, 0, 20}, {11, 0, 21}, {0, 0, 0}},
        {"back on at 10:59:00, before the hour: struck", {}, {10, 59, 0}, {11, 0, 0}, {1, 1, 1}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        Start("1");
        Tick(10, 0, 0);
        Form->SoundClick(); // off
        Tick(10, 30, 0);
        for (const TTime& t : row.WhileOff)
            Tick(t.Hour, t.Minute, t.Second);
        Form->SoundClick(); // on again
        Tick(row.BackOn.Hour, row.BackOn.Minute, row.BackOn.Second);
        Struck();
        Tick(row.Then.Hour, row.Then.Minute, row.Then.Second);
        EXPECT_EQ(Struck(), row.Expected);
        Form.reset();
    }
}

TEST_F(ChimeTest, StartedWithinMinuteZeroStrikesAtTheFirstTick)
{
    Start("2", 10, 0, 30);
    EXPECT_EQ(Player.Count("Open"), 0) << "nothing strikes while the window is being built";
    // The clock has not moved since creation, but the flag starts down, so the hour still counts
    // as not struck and mode 2 plays all ten.
    Tick(10, 0, 30);
    EXPECT_EQ(Struck().Plays, 10);
}

TEST_F(ChimeTest, MissingChimeFileGivesOneErrorBoxAnHour)
{
    Start("2");
    Player.FailOpen = true;
    Tick(10, 0, 0);
    for (int second = 1; second < 60; ++second)
        Tick(10, 0, second);
    Tick(10, 1, 0);
    Tick(11, 0, 0);
    Tick(11, 0, 1);
    // Sixty ticks fall in minute zero of 10:00 and two in that of 11:00, yet each hour gives one
    // box: a failed open uses up the hour as a strike does.
    ASSERT_EQ(App.Errors.size(), 2u);
    EXPECT_EQ(App.Errors[0].Text, Player.OpenError + ".");
    // The box carries the new time, so the title is set before the chime is tried.
    EXPECT_EQ(App.Errors[0].Title, "10:00:00");
    EXPECT_EQ(App.Errors[1].Title, "11:00:00");
    EXPECT_EQ(Player.Count("Play"), 0);
    EXPECT_EQ(Player.Count("Close"), 0);
    EXPECT_EQ(App.Title(), "11:00:01") << "the clock goes on";
}

TEST_F(ChimeTest, MissingChimeFileAtMidnightStillReports)
{
    Start("2");
    Player.FailOpen = true;
    // Mode 2 has no strikes to play at hour 0, but it opens the file all the same, and so the
    // failure shows.
    Tick(0, 0, 0);
    EXPECT_EQ(App.Errors.size(), 1u);
}

TEST_F(ChimeTest, NoErrorBoxWhileTheChimeIsOff)
{
    Start("0");
    Player.FailOpen = true;
    Tick(10, 0, 0);
    Form->TestC1->do_callback(Form.get()); // mode 1 now; its sample reports at once
    Form->SoundClick();                    // and sound off
    Tick(11, 0, 0);
    ASSERT_EQ(App.Errors.size(), 1u);
    // The 10:00:00 title marks the one box as the sample's, made before the clock moved on; the
    // ticks at 10:00 and 11:00 add none.
    EXPECT_EQ(App.Errors[0].Title, "10:00:00");
}

TEST_F(ChimeTest, ChimeItemsSetTheModeCheckTheItemAndPlayTheirSample)
{
    Start("0");
    auto& form = *Form;
    const struct {
        void (TForm1::*Click)();
        int Mode;
        Fl_Menu_Item* Checked;
        int Plays;
    } rows[] = {
        {&TForm1::TestC1Click, 1, form.TestC1, 1},
        {&TForm1::TestCHClick, 2, form.TestCH, 2},
        {&TForm1::TestCHClick, 2, form.TestCH, 2}, // already checked: plays again
        {&TForm1::TestCXClick, 0, form.TestCX, 0},
    };
    for (const auto& row : rows) {
        (form.*row.Click)();
        EXPECT_EQ(form.Chime().ChimeMode(), row.Mode);
        for (Fl_Menu_Item* item : {form.TestC1, form.TestCH, form.TestCX})
            EXPECT_EQ(item->value() != 0, item == row.Checked);
        const TStrike s = Struck();
        EXPECT_EQ(s.Plays, row.Plays);
        EXPECT_EQ(s.Opens, row.Plays ? 1 : 0);
        EXPECT_EQ(s.Closes, s.Opens);
    }
}

TEST_F(ChimeTest, ASampleInMinuteZeroLeavesTheHourToTheTick)
{
    Start("0", 10, 0, 30);
    Tick(10, 0, 30);
    Form->TestC1Click();
    EXPECT_EQ(Struck().Plays, 1);
    EXPECT_FALSE(Form->Chime().HourChimed());
    // The sample did not raise the flag, so this tick still owes the hour its strike; had it been
    // raised, 10:00 would be lost.
    Tick(10, 0, 31); // chime now on, hour not yet struck
    EXPECT_EQ(Struck().Plays, 1);
    Form->TestC1Click(); // sample again; the hour has been struck
    Tick(10, 0, 32);
    EXPECT_EQ(Struck().Plays, 1);
}

TEST_F(ChimeTest, FailedSampleKeepsTheChosenMode)
{
    Start("0");
    Player.FailOpen = true;
    Form->TestCH->do_callback(Form.get()); // as the menu runs it
    EXPECT_EQ(Form->Chime().ChimeMode(), 2);
    EXPECT_TRUE(Form->TestCH->value());
    ASSERT_EQ(App.Errors.size(), 1u);
    EXPECT_EQ(App.Errors[0].Text, Player.OpenError + ".");
}

TEST_F(ChimeTest, TitleIsTheTimeWithoutTheClocksLeadingBlank)
{
    Start("0");
    Tick(9, 5, 7);
    EXPECT_EQ(App.Title(), "9:05:07");
    EXPECT_EQ(Form->LEDClock1->Caption(), " 9:05:07");

    TTimeFormatSettings twelve; // 12-hour, no leading zero
    twelve.PM = "PM";
    UseTimeFormat(twelve);
    Tick(21, 5, 7);
    EXPECT_EQ(App.Title(), "9:05:07 PM");
}

} // namespace
