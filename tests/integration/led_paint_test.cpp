// Needs an X display; run through tests/tools/with-xvfb.sh.
// gtest before Xlib, whose macros (None) clash with it.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <array>
#include <memory>
#include <vector>

#include "fakes/pixels.h"
#include "led/ledclock.h"
#include "led/ledlabel.h"
#include "platform/canvas/fltkcanvas.h"
#include "platform/canvas/offscreen.h"

namespace {

constexpr TRGB Black{0, 0, 0};
constexpr TRGB Lime{0, 255, 0};
constexpr TRGB DarkGreen{0, 64, 0};
constexpr TRGB Red{255, 0, 0};

TPixels PaintOffscreen(TLEDGadget& gadget)
{
    TOffscreen surface(gadget.Width(), gadget.Height());
    surface.DrawInto([&] {
        TFltkCanvas canvas(0, 0);
        gadget.DrawOn(canvas);
    });
    return TPixels{gadget.Width(), gadget.Height(), surface.ReadRGB()};
}

class LEDPaint : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fl_open_display(); }
};

// A shown window with a red background and one label on it.
class LEDWindow : public LEDPaint {
protected:
    void SetUp() override
    {
        Window = std::make_unique<Fl_Window>(0, 0, 200, 100);
        Window->box(FL_FLAT_BOX);
        Window->color(FL_RED);
        Label = new TLEDLabel(10, 10);
        Window->end();
        Window->show();
        Settle();
    }
    void Settle()
    {
        // Drawn once the server has shown the window, not after a while.
        Window->wait_for_expose();
        Fl::flush();
        XSync(fl_display, False);
    }
    TPixels ReadWindow()
    {
        Settle();
        Window->make_current();
        TPixels p{Window->w(), Window->h(), {}};
        p.Data.resize(static_cast<std::size_t>(p.Width) * p.Height * 3);
        fl_read_image(p.Data.data(), 0, 0, p.Width, p.Height);
        return p;
    }
    std::unique_ptr<Fl_Window> Window;
    TLEDLabel* Label = nullptr;
};

} // namespace

TEST_F(LEDPaint, PolygonCellsShowLitUnlitAndBackground)
{
    TLEDLabel label(0, 0);
    label.SetColumns(2); // 34 x 30 at segment size 2: cells at x 2 and 19
    label.SetCaption("1:");
    const TPixels p = PaintOffscreen(label);
    EXPECT_EQ(p.At(0, 0), Black);
    EXPECT_EQ(p.At(33, 29), Black);
    EXPECT_EQ(p.At(2 + 7, 8), Lime);       // upper centre vertical of the 1
    EXPECT_EQ(p.At(2 + 7, 20), Lime);      // lower centre vertical
    EXPECT_EQ(p.At(2 + 7, 2), DarkGreen);  // top bar, unlit
    EXPECT_EQ(p.At(2 + 2, 8), DarkGreen);  // upper left vertical, unlit
    EXPECT_EQ(p.At(2 + 15, 26), Black);    // an unlit point is never drawn
    EXPECT_EQ(p.At(19 + 7, 11), Lime);     // colon, upper dot
    EXPECT_EQ(p.At(19 + 7, 17), Lime);     // colon, lower dot
    EXPECT_EQ(p.At(19 + 7, 2), Black);     // a colon cell draws nothing else
}

TEST_F(LEDPaint, ThinLinesLeaveTheirEndPointOut)
{
    TLEDLabel label(0, 0);
    label.SetSegmentSize(1); // line shapes, pen 1, first cell at x 1
    label.SetCaption("7");
    const TPixels p = PaintOffscreen(label);
    // Top bar (2,2)-(6,2): x 3 to 6 painted, its end point 7 not.
    for (int x = 3; x <= 6; ++x)
        EXPECT_EQ(p.At(x, 2), Lime) << x;
    EXPECT_EQ(p.At(7, 2), Black);
    EXPECT_EQ(p.At(2, 2), Black);
    // Upper right vertical (6,3)-(6,7): rows 3 to 6.
    EXPECT_EQ(p.At(7, 6), Lime);
    EXPECT_EQ(p.At(7, 3), Lime);
    // Upper left vertical, unlit.
    EXPECT_EQ(p.At(3, 4), DarkGreen);
}

TEST_F(LEDWindow, TheControlPaintsItsRectangleOnlyInBothModes)
{
    Label->SetDrawMode(dmLine); // 58 wide: the fourth cell reaches past the right edge
    Label->SetCaption("8888");
    const int right = 10 + Label->Width(), bottom = 10 + Label->Height();
    const TPixels offscreen = ReadWindow();
    Label->SetDrawOnScreen(true);
    const TPixels direct = ReadWindow();

    for (const TPixels* p : {&offscreen, &direct}) {
        for (int y = 0; y < p->Height; ++y) {
            for (int x = 0; x < p->Width; ++x) {
                if (x < 10 || y < 10 || x >= right || y >= bottom) {
                    ASSERT_EQ(p->At(x, y), Red) << x << "," << y;
                }
            }
        }
        EXPECT_EQ(p->At(10, 10), Black);
        EXPECT_EQ(p->At(10 + 2 + 8, 10 + 4), Lime); // top bar of the first 8 at pen width 2
    }
    // Direct drawing shows the same picture as the off-screen copy.
    EXPECT_EQ(offscreen.Data, direct.Data);
}

TEST_F(LEDWindow, ShrinkingUncoversTheParentBackground)
{
    Label->SetCaption("12");
    ReadWindow();
    Label->SetColumns(1); // 75 x 31 -> 17 x 30
    const TPixels p = ReadWindow();
    EXPECT_EQ(p.At(10 + 16, 20), Black);
    EXPECT_EQ(p.At(10 + 40, 20), Red);
    EXPECT_EQ(p.At(10 + 17, 10), Red);
}

TEST_F(LEDWindow, AGridWithoutCellsShowsNothing)
{
    Label->SetColumns(0);
    Label->SetCaption("123");
    const TPixels p = ReadWindow();
    for (int y = 0; y < p.Height; ++y)
        for (int x = 0; x < p.Width; ++x)
            ASSERT_EQ(p.At(x, y), Red) << x << "," << y;
}

TEST_F(LEDWindow, AClockRepaintsWhenItsSecondTurns)
{
    // The system clock drives this one: its caption must reach the screen.
    auto* clock = new TLEDClock(10, 50);
    Window->add(clock);
    clock->SetSegmentSize(1);
    const TPixels p = ReadWindow();
    bool lit = false;
    for (int y = 50; y < 70; ++y)
        for (int x = 10; x < 10 + clock->Width(); ++x)
            lit = lit || p.At(x, y) == Lime;
    EXPECT_TRUE(lit);
}
