// Needs an X display with a window manager (tests/tools/with-xvfb.sh --wm), but
// for FormWithoutManager, which needs one without (with-xvfb.sh).
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/appsettings.h"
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
#include "platform/fltk/tform.h"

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
        Form = std::make_unique<TForm1>(
            TForm1Services{App, Power, Beeper, Player, Request, Launcher,
                           LocateAppFiles(PlimFileNames(), Temp.Path().string() + "/plim"), Power, Notifier},
            TPlimOptions());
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

// The root window's substructure as the X server carries requests out, seen
// from a connection of its own: which windows are made where, moved, taken in.
class TRootWatch {
public:
    TRootWatch() : FDisplay(XOpenDisplay(DisplayString(fl_display)))
    {
        if (!FDisplay) return;
        XSelectInput(FDisplay, DefaultRootWindow(FDisplay), SubstructureNotifyMask);
        XSync(FDisplay, False);
    }
    ~TRootWatch()
    {
        if (FDisplay) XCloseDisplay(FDisplay);
    }
    TRootWatch(const TRootWatch&) = delete;
    TRootWatch& operator=(const TRootWatch&) = delete;

    bool Open() const { return FDisplay != nullptr; }

    // Every event about window seen so far.
    const std::vector<XEvent>& Of(Window window)
    {
        while (XPending(FDisplay)) {
            XEvent event;
            XNextEvent(FDisplay, &event);
            // A made window's event names the parent first; the others
            // (configure, reparent, map) name the window where a configure does.
            const Window about = event.type == CreateNotify ? event.xcreatewindow.window : event.xconfigure.window;
            if (about == window) FEvents.push_back(event);
        }
        return FEvents;
    }

private:
    Display* FDisplay;
    std::vector<XEvent> FEvents;
};

// A plain form that counts the calls of its resize().
class TCountingForm : public TForm {
public:
    TCountingForm() : TForm(0, 0, 100, 40, "Bounds") { end(); }
    void resize(int x, int y, int w, int h) override
    {
        ++Resizes;
        TForm::resize(x, y, w, h);
    }
    int Resizes = 0;
};

bool Has(const std::vector<XEvent>& events, int type)
{
    for (const XEvent& event : events)
        if (event.type == type) return true;
    return false;
}

// The bounds set before the window is shown go to the X server once, as the
// window is made; from then on the form's resize() hears only what the server
// did, never the program's own setting on its way out.
TEST(FormBounds, GivenOnceAsTheWindowIsMadeAndNeverEchoedThroughResize)
{
    fl_open_display();
    TRootWatch watch;
    ASSERT_TRUE(watch.Open());
    TCountingForm form;
    // As the status window starts: the lowest client size, the outer size,
    // then the saved place.
    form.SetMinClientHeight(47);
    form.SetHeight(68);
    form.SetMinClientWidth(105);
    form.SetWidth(109);
    form.SetTop(100);
    form.SetLeft(200);
    EXPECT_EQ(form.Resizes, 0) << "the setters before the map only keep the bounds";

    form.show();
    const Window window = fl_xid(&form);
    XSync(fl_display, False);
    // Settled once the place is read back from the server.
    ASSERT_TRUE(WaitUntil([&] { return Has(watch.Of(window), ReparentNotify) && RequestsOf([&] { form.Left(); }) > 0; }))
        << "openbox never took the window in";
    const std::vector<XEvent> events = watch.Of(window);
    ASSERT_EQ(events.front().type, CreateNotify);
    // openbox's frame is the one a first window is placed for: no move after.
    const XCreateWindowEvent& made = events.front().xcreatewindow;
    EXPECT_EQ(made.x, form.x());
    EXPECT_EQ(made.y, form.y());
    EXPECT_EQ(made.width, form.w());
    EXPECT_EQ(made.height, form.h());
    EXPECT_EQ((std::vector<int>{form.Left(), form.Top(), form.Width(), form.Height()}),
              (std::vector<int>{200, 100, 109, 68}));
    for (const XEvent& event : events) {
        if (event.type == ReparentNotify) break;
        EXPECT_NE(event.type, ConfigureNotify) << "moved before the manager took it in";
    }

    // Settled, a new place goes out to the server and comes back from it.
    form.Resizes = 0;
    form.SetLeft(250);
    EXPECT_EQ(form.Resizes, 0) << "the program's own move is not handed back to resize()";
    const auto realX = [&] {
        int x = 0, y = 0;
        Window child = None;
        XTranslateCoordinates(fl_display, window, DefaultRootWindow(fl_display), 0, 0, &x, &y, &child);
        return x;
    };
    ASSERT_TRUE(WaitUntil([&] { return realX() == made.x + 50; })) << "openbox never moved the window";
    EXPECT_TRUE(WaitUntil([&] { return form.Resizes > 0; })) << "the server's move never reached resize()";
    EXPECT_EQ(form.Left(), 250);
}

// Where the server has the window's client area, on the root window.
std::pair<int, int> OnRoot(Window window)
{
    int x = 0, y = 0;
    Window child = None;
    XTranslateCoordinates(fl_display, window, DefaultRootWindow(fl_display), 0, 0, &x, &y, &child);
    return {x, y};
}

// A window manager that starts after the window is mapped (fluxbox) may take
// it in before it says what it supports, into a window that is no frame yet,
// and carry out no configure for a moment. The frame it reports then counts:
// the window's place is not worked out from what it was put into.
TEST(FormWithoutManager, ALateManagerThatTakesTheWindowInBeforeItSaysWhatItSupports)
{
    fl_open_display();
    TForm form(396, 7, 107, 47, "Late");
    form.end();
    form.show();
    const Window window = fl_xid(&form);
    ASSERT_TRUE(WaitUntil([&] { return OnRoot(window) == std::make_pair(396, 7); })) << "never at its place";

    // The manager, on a connection of its own: a window over the whole
    // screen that ours goes into where it stands. It owns no redirect, so
    // the program's requests go through as they come.
    Display* wm = XOpenDisplay(DisplayString(fl_display));
    ASSERT_NE(wm, nullptr);
    const Window root = DefaultRootWindow(wm);
    const Window holder = XCreateSimpleWindow(wm, root, 0, 0, 1024, 768, 0, 0, 0);
    XMapWindow(wm, holder);
    XReparentWindow(wm, window, holder, 396, 7);
    XSync(wm, False);
    // The program has read the reparent once a round trip of its own is back.
    XSync(fl_display, False);
    Fl::wait(0);

    // Then it says what it supports, and tells the frame it will draw.
    const auto atom = [wm](const char* name) { return XInternAtom(wm, name, False); };
    const long supported[] = {static_cast<long>(atom("_NET_SUPPORTED")),
                              static_cast<long>(atom("_NET_SUPPORTING_WM_CHECK")),
                              static_cast<long>(atom("_NET_FRAME_EXTENTS"))};
    const long check[] = {static_cast<long>(holder)};
    const long extents[] = {1, 1, 20, 1};
    const auto put = [wm](Window on, Atom property, Atom type, const long* values, int count) {
        XChangeProperty(wm, on, property, type, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(values),
                        count);
    };
    put(holder, atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, check, 1);
    put(root, atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, check, 1);
    put(root, atom("_NET_SUPPORTED"), XA_ATOM, supported, 3);
    put(window, atom("_NET_FRAME_EXTENTS"), XA_CARDINAL, extents, 4);
    XSync(wm, False);

    // The holder stands at the root's corner: the place the program asks
    // for inside it is the place on the screen.
    EXPECT_TRUE(WaitUntil([&] { return OnRoot(window) == std::make_pair(397, 27); }))
        << "the client stands at " << OnRoot(window).first << "," << OnRoot(window).second;
    EXPECT_EQ(std::make_pair(form.Left(), form.Top()), std::make_pair(396, 7));

    form.hide();
    XDeleteProperty(wm, root, atom("_NET_SUPPORTED"));
    XDeleteProperty(wm, root, atom("_NET_SUPPORTING_WM_CHECK"));
    XCloseDisplay(wm);
}

} // namespace
