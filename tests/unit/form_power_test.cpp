/*
 * Feeds faked power readings to the form and checks what the window and the beeper make of them. A
 * test creates the form, changes Power's status, calls Broadcast and then compares captions,
 * colours, widths, pictures or beeps. Tables share one form where a row may build on what the row
 * before left showing, and rebuild it where the settings file differs.
 */
#include "platform/fltk/timage.h"

#include "platform/base/timeformat.h"
#include "unit/form_fixture.h"

namespace {

TEST_F(FormTest, ChargePercentSetsTextColourAndPicture)
{
    auto& form = Create();
    TImage* const none = nullptr;
    const struct {
        int Percent;
        const char* Text;
        TColor Color;
        TImage* Picture; // nullptr: the picture shown before stays
    } rows[] = {
        {0, "  0*", clRed, form.Batt4},    {5, "  5*", clRed, form.Batt4},   {6, "  6*", clLime, form.Batt3},
        {10, " 10*", clLime, form.Batt3},  {11, " 11*", clLime, form.Batt2}, {50, " 50*", clLime, form.Batt2},
        {51, " 51*", clLime, form.Batt1},  {100, "100*", clLime, form.Batt1}, {30, " 30*", clLime, form.Batt2},
        {101, "101*", clLime, none},       {255, "255*", clLime, none},
    };
    // Row order matters: 30 puts up Batt2's picture, and 101 and 255 must then leave that one in
    // place.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Percent);
        Power.Status.BatteryLifePercent = static_cast<std::uint8_t>(row.Percent);
        const auto* before = form.BattLife->image();
        Power.Broadcast();
        EXPECT_EQ(form.LEDLabel2->Caption(), row.Text);
        EXPECT_EQ(form.LEDLabel2->LitColor(), row.Color);
        EXPECT_EQ(form.BattLife->image(), row.Picture ? row.Picture->image() : before);
    }
}

TEST_F(FormTest, LifeTimeSetsTextAndColour)
{
    auto& form = Create();
    const struct {
        std::uint32_t Seconds;
        // A std::string, since two rows join the locale's decimal separator in at run time.
        std::string Text;
        TColor Color;
    } rows[] = {
        {0, "0:00", clRed},
        {600, "0:10", clRed},
        {601, "0:10" + LocaleDecimalSeparator() + "0166666666628", clLime},
        {660, "0:11", clLime},
        {5400, "1:30", clLime},
        {0xFFFFFFFFu, "0:0-0" + LocaleDecimalSeparator() + "0166666666666799", clRed},
    };
    // The colour turns between 600 s, still red, and 601 s. 601 s is 10 minutes and 1/60, hence
    // the 0166... after the separator. 0xFFFFFFFF gives the text of -1 second: -1/60 of a minute
    // set behind "0:0".
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Seconds);
        Power.Status.BatteryLifeTime = row.Seconds;
        Power.Broadcast();
        EXPECT_EQ(form.LEDLabel1->Caption(), row.Text);
        EXPECT_EQ(form.LEDLabel1->LitColor(), row.Color);
    }
}

TEST_F(FormTest, MainsPowerSetsCaptionWidthAndPlug)
{
    auto& form = Create();
    const auto* ownPicture = form.IcoDisplay->image();
    const struct {
        std::uint8_t ACLine;
        const char* Caption;
        int Width;
    } rows[] = {{1, "Charging", 142}, {0, "Battery", 109}, {255, "Battery", 109}, {7, "Battery", 109}};
    // Only 1 counts as mains. That row has to come first, so that the battery rows after it can
    // show that the plug stays.
    for (const auto& row : rows) {
        // Cast to int because a std::uint8_t would be printed as a character.
        SCOPED_TRACE(int(row.ACLine));
        Power.Status.ACLineStatus = row.ACLine;
        Power.Broadcast();
        EXPECT_EQ(form.Caption(), row.Caption);
        EXPECT_EQ(form.Width(), row.Width);
    }
    // The plug came with the first mains reading and stays on battery power.
    EXPECT_NE(ownPicture, form.IcoPower->image());
    EXPECT_EQ(form.IcoDisplay->image(), form.IcoPower->image());
}

TEST_F(FormTest, WithIconsOffMainsPowerKeepsTheWidthButStillSetsThePlug)
{
    WriteSettings("Icons=0\n");
    auto& form = Create();
    Power.Set(1, 90, 0xFFFFFFFFu);
    Power.Broadcast();
    EXPECT_EQ(form.Caption(), "Charging");
    // With the icons off neither 142 nor 109 is applied.
    EXPECT_EQ(form.Width(), 77);
    EXPECT_EQ(form.IcoDisplay->image(), form.IcoPower->image());
}

TEST_F(FormTest, EveryBroadcastBeepsWhileSoundIsOn)
{
    auto& form = Create();
    // Leaves out any beep made while the form was being created.
    Beeper.Beeps = 0;
    Power.Broadcast();
    Power.Broadcast(); // nothing changed: still a beep
    EXPECT_EQ(Beeper.Beeps, 2);
    form.SoundClick();
    Power.Broadcast();
    EXPECT_EQ(Beeper.Beeps, 2);
}

TEST_F(FormTest, PowerBeepZeroQuietsTheBroadcastsAndNothingElse)
{
    const struct {
        const char* File;
        int BroadcastBeeps;
    } rows[] = {
        {"", 2},
        {"[Sound]\nPowerBeep=0\n", 0},
        {"[Sound]\nPowerBeep=1\n", 2},
        {"[Sound]\nPowerBeep=no\n", 2}, // not a number: the default
        {"[PLIM]\nPowerBeep=0\n", 2},   // not the window's own section
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.File);
        // Each row brings its own section line. Opening truncates the previous row's file, and the
        // temporary stream is closed before Create reads it.
        std::ofstream(Dir + "PLIM.INI") << row.File;
        auto& form = Create();
        Beeper.Beeps = 0;
        Power.Broadcast();
        Power.Set(1, 81, 7200);
        Power.Broadcast();
        EXPECT_EQ(Beeper.Beeps, row.BroadcastBeeps);
        EXPECT_EQ(form.Caption(), "Charging") << "the display follows all the same";

        // Sound's other beeps stay.
        Beeper.Beeps = 0;
        // The first click switches the icons off silently, the second switches them on with one
        // beep.
        form.DisplayIconsClick();
        form.DisplayIconsClick();
        EXPECT_EQ(Beeper.Beeps, 1) << "switching the icons on";
        App.BoxAnswers = {IDOK};
        form.SuspendClick();
        // The count runs on from the icons' beep: 1 and three more make 4.
        EXPECT_EQ(Beeper.Beeps, 4) << "before suspending";
        Form.reset();
    }
}

TEST_F(FormTest, ABroadcastAfterTheWindowIsGoneReachesNothing)
{
    Create();
    Form.reset();
    Power.Broadcast();
    // The form must clear both handlers as it goes, or a later broadcast would call into a
    // destroyed window.
    EXPECT_FALSE(static_cast<bool>(Power.OnPowerBroadcast));
    EXPECT_FALSE(static_cast<bool>(Power.OnDetailChange));
}

} // namespace
