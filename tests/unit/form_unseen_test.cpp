#include <FL/Fl.H>

#include <chrono>

#include "fakes/fakescreenwatch.h"
#include "unit/form_fixture.h"

namespace {

// The status window with two screen watches, as the program has: the screen
// saver's and the session lock's.
class UnseenTest : public FormTest {
protected:
    TFakeScreenWatch Blank;
    TFakeScreenWatch Lock;

    TTestForm1& Start(const std::string& chimer = "0", const std::string& more = "")
    {
        WriteSettings("Sound=1\nChimer=" + chimer + "\n" + more);
        TForm1Services services = Services();
        services.ScreenWatches = {&Blank, &Lock};
        Create(services);
        Player.Clear();
        return *Form;
    }

    void SetTime(int hour, int minute, int second, int milliseconds)
    {
        Clock.Set(hour, minute, second, milliseconds);
    }

    // Runs the loop until done() holds or a generous limit has passed.
    static bool RunUntil(const std::function<bool()>& done, double limit = 5)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
        while (!done() && std::chrono::steady_clock::now() < end)
            Fl::wait(0.05);
        return done();
    }
};

double Seconds(int minute, int second, int milliseconds)
{
    return minute * 60 + second + milliseconds / 1000.0;
}

} // namespace

TEST(ChimeWakeTest, TheWakeComesJustAfterTheHourAndJustAfterItsFirstMinute)
{
    TSystemTime now;
    const struct {
        int Minute, Second, Milliseconds;
        double Delay; // without the few milliseconds past the turn
    } cases[] = {
        {59, 59, 900, 0.1},               // the hour strikes next
        {0, 0, 5, Seconds(1, 0, 0) - 0.005}, // struck: the flag clears at the next minute
        {0, 30, 0, 30},                   // blanked within minute 0
        {1, 0, 5, Seconds(59, 0, 0) - 0.005}, // cleared: the next hour
        {37, 12, 500, Seconds(22, 47, 500)}, // a wake that came late (a resume) aims anew
        {59, 59, 999, 0.001},             // a wake a hair early aims again at the hour
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Minute) + ":" + std::to_string(c.Second) + "." +
                     std::to_string(c.Milliseconds));
        for (const int hour : {0, 9, 23}) {
            now.Hour = hour;
            now.Minute = c.Minute;
            now.Second = c.Second;
            now.Milliseconds = c.Milliseconds;
            const double delay = TChimeWake::DelayFrom(now);
            EXPECT_GT(delay, c.Delay);
            EXPECT_LT(delay, c.Delay + 0.02);
        }
    }
}

TEST_F(UnseenTest, TheClockStandsStillWhileEitherWatchSaysUnseen)
{
    Start();
    EXPECT_TRUE(Form->LEDClock1->Enabled());
    EXPECT_FALSE(Form->ChimeWake().Running());

    Blank.Set(true);
    EXPECT_TRUE(Form->Unseen());
    EXPECT_FALSE(Form->LEDClock1->Enabled());
    EXPECT_TRUE(Form->ChimeWake().Running());
    Lock.Set(true);
    Blank.Set(false); // the screen back on, but the session still locked
    EXPECT_TRUE(Form->Unseen());
    EXPECT_FALSE(Form->LEDClock1->Enabled());
    Lock.Set(false);
    EXPECT_FALSE(Form->Unseen());
    EXPECT_TRUE(Form->LEDClock1->Enabled());
    EXPECT_FALSE(Form->ChimeWake().Running());

    Lock.Set(true);
    EXPECT_FALSE(Form->LEDClock1->Enabled());
    Lock.Set(false);
    EXPECT_TRUE(Form->LEDClock1->Enabled());
}

TEST_F(UnseenTest, PauseUnseenOffKeepsTheClockTicking)
{
    Start("1", "[Display]\nPauseUnseen=0\n");
    Blank.Set(true);
    Lock.Set(true);
    EXPECT_FALSE(Form->Unseen());
    EXPECT_TRUE(Form->LEDClock1->Enabled());
    EXPECT_FALSE(Form->ChimeWake().Running());
    // Save Options leaves the key as it was written, and never adds it.
    Form->SaveOptions();
    EXPECT_NE(Slurp(Dir + "PLIM.INI").find("PauseUnseen=0"), std::string::npos);
    Form.reset();
    Start();
    Form->SaveOptions();
    EXPECT_EQ(Slurp(Dir + "PLIM.INI").find("PauseUnseen"), std::string::npos);
}

TEST_F(UnseenTest, BackInViewTheClockAndTitleAreRightAtOnceAndTheTickFindsTheSecond)
{
    Start();
    Blank.Set(true);
    SetTime(9, 41, 7, 400);
    EXPECT_EQ(Form->LEDClock1->Caption(), " 9:30:00"); // nobody has looked
    Blank.Set(false);
    EXPECT_EQ(Form->LEDClock1->Caption(), " 9:41:07");
    EXPECT_EQ(App.Title(), "9:41:07");
    // The next tick just after the wall clock's second turns.
    const double delay = Form->LEDClock1->NextDelay();
    EXPECT_GT(delay, 0.6);
    EXPECT_LT(delay, 0.62);
}

TEST_F(UnseenTest, AWindowBuiltWhileTheSessionIsLockedStandsStillFromTheStart)
{
    Lock.Set(true);
    Start();
    EXPECT_TRUE(Form->Unseen());
    EXPECT_FALSE(Form->LEDClock1->Enabled());
    EXPECT_TRUE(Form->ChimeWake().Running());
}

TEST_F(UnseenTest, EveryHourStrikesOnTimeThroughHoursOfBlankedScreen)
{
    // The fake clock follows the wake's own schedule through three hours.
    Start("2");
    Blank.Set(true);
    std::vector<std::string> wakes;
    std::vector<std::pair<std::string, int>> strikes;
    std::int64_t ms = ((9 * 60 + 30) * 60) * 1000;
    while (ms < ((12 * 60 + 30) * 60) * 1000) {
        ms += static_cast<std::int64_t>(TChimeWake::NextDelay() * 1000 + 0.5);
        SetTime(static_cast<int>(ms / 3600000), static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60),
                static_cast<int>(ms % 1000));
        Form->ChimeWake().Wake();
        wakes.push_back(App.Title());
        if (Player.Count("Open")) {
            strikes.emplace_back(App.Title(), Player.Count("Play"));
            Player.Clear();
        }
    }
    EXPECT_EQ(wakes, (std::vector<std::string>{"10:00:00", "10:01:00", "11:00:00", "11:01:00", "12:00:00",
                                               "12:01:00", "13:00:00"}));
    EXPECT_EQ(strikes, (std::vector<std::pair<std::string, int>>{{"10:00:00", 10}, {"11:00:00", 11},
                                                                 {"12:00:00", 12}, {"13:00:00", 1}}));
    // Back in view during minute 0: that hour has struck.
    SetTime(13, 0, 20, 0);
    Blank.Set(false);
    EXPECT_EQ(Player.Count("Open"), 0);
    EXPECT_EQ(App.Title(), "13:00:20");
}

TEST_F(UnseenTest, TheWakeTimerFiresAtTheHour)
{
    Start("1");
    SetTime(9, 59, 59, 800);
    Blank.Set(true);
    const auto blanked = std::chrono::steady_clock::now();
    // From here on the wall clock reads the top of the hour: only the wake
    // can strike, and only when its timer fires.
    SetTime(10, 0, 0, 5);
    ASSERT_TRUE(RunUntil([&] { return Player.Count("Play") > 0; }));
    const double after = std::chrono::duration<double>(std::chrono::steady_clock::now() - blanked).count();
    EXPECT_GE(after, 0.2);
    EXPECT_LT(after, 1.0);
    EXPECT_EQ(App.Title(), "10:00:00");
    // Rearmed for the next minute's wake.
    EXPECT_TRUE(Form->ChimeWake().Running());
    Blank.Set(false);
    EXPECT_FALSE(Form->ChimeWake().Running());
}
