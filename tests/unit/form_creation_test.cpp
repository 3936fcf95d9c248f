/*
 * Builds the window under different settings files, power readings and folder contents, and checks
 * the result: its place, size, style and pictures, and the calls it made to the fake services.
 * Whatever should affect creation is put in place before Create, which does the whole work. The
 * fakes write to one shared Log, so a list of its calls also proves the order between services.
 * The width tells the state: 77 with icons off, 109 on battery, 142 on mains power.
 */
#include "platform/fltk/timage.h"

#include "unit/form_fixture.h"

#include <sys/stat.h>

#include <filesystem>

namespace {

TEST_F(FormTest, CreationRunsItsStepsInOrderAndBeepsOnceWithoutSettings)
{
    std::ofstream(Dir + "Cuckoo.wav") << "RIFF";
    auto& form = Create();

    EXPECT_EQ(Log.Calls, (std::vector<std::string>{
                             "HideApplicationWindow",
                             "MediaPlayer.SetFileName " + Dir + "Cuckoo.wav",
                             "GetSystemPowerStatus", // the first refresh: no beep
                             "Beep 0 0",             // the second: icons and sound are on
                             "GetSystemPowerStatus",
                         }));
    EXPECT_EQ(form.Left(), 396);
    EXPECT_EQ(form.Top(), 7);
    EXPECT_EQ(form.Height(), 68);
    EXPECT_EQ(form.Width(), 109);
    EXPECT_EQ(form.FormStyle(), fsStayOnTop);
    EXPECT_EQ(form.Caption(), "Battery");
    EXPECT_TRUE(App.Errors.empty());
}

TEST_F(FormTest, TheWindowIsADesktopGadgetThatKeepsItsLabelsWhole)
{
    auto& form = Create();
    EXPECT_TRUE(form.AllWorkspaces());
    // The labels and the band below them, as under a 21-pixel frame.
    EXPECT_EQ(form.MinClientHeight(), 47);
    // A client area of 47 under a frame of 21 makes 68.
    EXPECT_EQ(form.Height(), 68);
}

TEST_F(FormTest, CreationOnMainsPowerIsWidest)
{
    Power.Set(1, 100, 0xFFFFFFFFu);
    auto& form = Create();
    EXPECT_EQ(form.Width(), 142);
    EXPECT_EQ(form.Caption(), "Charging");
    EXPECT_EQ(Beeper.Beeps, 1);
}

TEST_F(FormTest, IconsOffGivesTheNarrowWindowAndNoBeepWithSoundOnOrOff)
{
    for (const char* sound : {"1", "0"}) {
        SCOPED_TRACE(sound);
        // The fakes outlive the window, so the first pass's calls and beeps must go before the
        // second.
        Log.Calls.clear();
        Beeper.Beeps = 0;
        Power.Set(1, 100, 0xFFFFFFFFu); // mains power would make it widest with icons
        WriteSettings(std::string("Icons=0\nSound=") + sound + "\n");
        auto& form = Create();
        EXPECT_EQ(form.Width(), 77);
        EXPECT_EQ(Beeper.Beeps, 0);
        // One power reading, where creation with icons takes two, and no SetFileName, as there is
        // no chime file.
        EXPECT_EQ(Log.Calls, (std::vector<std::string>{"HideApplicationWindow", "GetSystemPowerStatus"}));
        Form.reset();
    }
}

TEST_F(FormTest, WithoutTheChimeFileThePlayerKeepsNoName)
{
    Create();
    EXPECT_EQ(Player.FileName(), "");
    EXPECT_EQ(Player.Count("Open"), 0);
    Form.reset();

    // A FIFO, or a folder, by that name is no chime file either.
    ASSERT_EQ(mkfifo((Dir + "Cuckoo.wav").c_str(), 0600), 0);
    // Opening a FIFO to read blocks until a writer comes, so a window that tried it would hang
    // here.
    Create();
    EXPECT_EQ(Player.FileName(), "");
    Form.reset();
    // The FIFO has to go first, as a folder cannot be made over it.
    std::filesystem::remove(Dir + "Cuckoo.wav");
    std::filesystem::create_directory(Dir + "Cuckoo.wav");
    Create();
    EXPECT_EQ(Player.FileName(), "");
}

TEST_F(FormTest, AnErrorInCreationSkipsTheRestAndIsReportedOnce)
{
    // Each value differs from what an untouched window has, so the checks below show that none was
    // applied.
    WriteSettings("Top=100\nLeft=200\nStayOnTop=1\n");
    Power.ReadError = "No power reading";
    App.SetTitle("12:00:00");
    auto& form = Create();

    ASSERT_EQ(App.Errors.size(), 1u);
    EXPECT_EQ(App.Errors[0].Text, "No power reading.");
    EXPECT_EQ(App.Errors[0].Title, "12:00:00");
    // Steps 5 and 6 ran; the settings (step 8) and what follows did not.
    EXPECT_EQ(form.Height(), 68);
    EXPECT_EQ(form.Width(), 77);
    EXPECT_EQ(form.Top(), 7);
    EXPECT_EQ(form.Left(), 396);
    EXPECT_EQ(form.FormStyle(), fsNormal);
    // The first refresh failed and creation stopped there, so the second reading never came.
    EXPECT_EQ(Power.Reads, 1);
}

TEST_F(FormTest, ControlsStandWhereTheWindowIsDesigned)
{
    auto& form = Create();
    // The right edges fit the three widths: the clock ends at 72 inside 77, the charge picture at
    // 72 + 32 = 104 inside 109, and IcoDisplay at 106 + 32 = 138 inside 142.
    const struct {
        const char* Name;
        Fl_Widget* Control;
        int X, Y, W, H;
    } places[] = {
        {"BattLife", form.BattLife, 72, 4, 32, 32},     {"LEDClock1", form.LEDClock1, 0, 0, 72, 20},
        {"LEDLabel1", form.LEDLabel1, 0, 22, 36, 20},   {"LEDLabel2", form.LEDLabel2, 36, 22, 36, 20},
        {"IcoPower", form.IcoPower, 102, 62, 32, 32},   {"IcoDisplay", form.IcoDisplay, 106, 4, 32, 32},
        {"Batt1", form.Batt1, 52, 62, 32, 32},          {"Batt2", form.Batt2, 50, 90, 32, 32},
        {"Batt3", form.Batt3, 6, 94, 32, 32},           {"Batt4", form.Batt4, 90, 88, 32, 32},
    };
    for (const auto& p : places) {
        SCOPED_TRACE(p.Name);
        EXPECT_EQ(p.Control->x(), p.X);
        EXPECT_EQ(p.Control->y(), p.Y);
        EXPECT_EQ(p.Control->w(), p.W);
        EXPECT_EQ(p.Control->h(), p.H);
    }
    EXPECT_EQ(form.LEDClock1->UnlitColor(), clBlack);
    EXPECT_EQ(form.LEDClock1->LitColor(), clLime);
    EXPECT_EQ(form.LEDClock1->Interval(), 1000);
    EXPECT_TRUE(form.LEDClock1->ShowSeconds());
    EXPECT_EQ(form.LEDLabel1->UnlitColor(), 0x004000);
    EXPECT_EQ(form.LEDLabel2->UnlitColor(), 0x004000);
    // The stores are never shown, whatever the window's size.
    for (TImage* store : {form.IcoPower, form.Batt1, form.Batt2, form.Batt3, form.Batt4})
        EXPECT_FALSE(store->visible());
    // Every picture is a distinct one, the charge picture starting full.
    EXPECT_EQ(form.BattLife->image(), form.Batt1->image());
    EXPECT_NE(form.IcoDisplay->image(), form.IcoPower->image());
    for (TImage* picture : {form.IcoPower, form.IcoDisplay, form.Batt1, form.Batt2, form.Batt3, form.Batt4}) {
        // Stops the test before a null image is used below.
        ASSERT_NE(picture->image(), nullptr);
        EXPECT_EQ(picture->image()->w(), 32);
        EXPECT_EQ(picture->image()->h(), 32);
    }
}

TEST_F(FormTest, PaintHidesTheApplicationWindow)
{
    auto& form = Create();
    // Creation has already hidden it once, so only the increase counts.
    const int before = App.Hides;
    form.FormPaint();
    EXPECT_EQ(App.Hides, before + 1);
}

} // namespace
