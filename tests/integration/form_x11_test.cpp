// Needs an X display with a window manager; run through tests/tools/with-xvfb.sh --wm.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/plim.h"
#include "fakes/fakeapplication.h"
#include "fakes/fakebeeper.h"
#include "fakes/fakelauncher.h"
#include "fakes/fakemediaplayer.h"
#include "fakes/fakenotifier.h"
#include "fakes/fakepowerrequest.h"
#include "fakes/fakepowersource.h"
#include "fakes/testfiles.h"
#include "led/ledlabel.h"

// Last: Xlib's macros (Status) clash with the program's names.
#include <FL/x.H>

namespace {

// Runs the event loop until the condition holds, for at most five seconds.
bool WaitUntil(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Fl::wait(0.1);
    }
    return true;
}

// The requests a call sends to the X server.
unsigned long RequestsOf(const std::function<void()>& call)
{
    const unsigned long before = NextRequest(fl_display);
    call();
    return NextRequest(fl_display) - before;
}

class FormOnX : public ::testing::Test {
protected:
    void SetUp() override
    {
        fl_open_display();
        Power.Set(0, 80, 7200); // on battery, 80 %, two hours
        Form = std::make_unique<TForm1>(TForm1Services{App, Power, Beeper, Player, Request, Launcher,
                                                       Temp.Path().string() + "/plim", Power, Notifier});
        Form->show();
        // Taken in by the window manager, placed, and from then on read back
        // from the server, as the user may move it.
        ASSERT_TRUE(WaitUntil([this] { return RequestsOf([this] { Form->Left(); }) > 0; }))
            << "the window never settled";
    }
    void TearDown() override { Form.reset(); }

    TFakeApplication App;
    TFakePowerSource Power;
    TFakeBeeper Beeper;
    TFakeMediaPlayer Player;
    TFakePowerRequest Request;
    TFakeLauncher Launcher;
    TFakeNotifier Notifier;
    const TTempDir Temp{"plim-form-x11"};
    std::unique_ptr<TForm1> Form;
};

// A power change the window shows without a change of width costs nothing of
// the X server until the repaint: not a round trip per change.
TEST_F(FormOnX, APowerChangeThatKeepsTheWidthAsksNothingOfTheServerButTheRepaint)
{
    const int width = Form->Width();
    Power.Set(0, 79, 7000);
    EXPECT_EQ(RequestsOf([this] { Power.Broadcast(); }), 0u);
    EXPECT_TRUE(Form->LEDLabel2->damage()) << "the percent label is repainted";
    EXPECT_EQ(Form->Width(), width);
    Fl::flush();

    // On mains the plug comes into view: the window grows, and says so.
    Power.Set(1, 79, 7000);
    EXPECT_GT(RequestsOf([this] { Power.Broadcast(); }), 0u);
    EXPECT_GT(Form->Width(), width);
}

} // namespace
