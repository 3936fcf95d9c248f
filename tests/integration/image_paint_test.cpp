// Needs an X display; run through tests/tools/with-xvfb.sh.
// gtest before Xlib, whose macros (None) clash with it.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Pixmap.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <array>
#include <memory>
#include <vector>

#include "fakes/pixels.h"
#include "platform/fltk/timage.h"
#include "platform/x11/cursorlibrary.h"

namespace {

constexpr TRGB Red{255, 0, 0};
constexpr TRGB Blue{0, 0, 255};

// Four colours and a transparent corner, so that an offset, a flip or a lost
// mask each shows.
const char* const Corners[] = {
    "4 4 5 1",
    ". c None", "r c #FF0000", "g c #00FF00", "b c #0000FF", "k c #000000",
    "..gg",
    ".kgg",
    "bbkr",
    "bbrr",
};
// The same size, opaque where Corners is transparent and transparent where
// it is not.
const char* const Dot[] = {
    "4 4 2 1",
    ". c None", "b c #0000FF",
    "b...",
    "....",
    "....",
    "....",
};

// Forms of XPM the control leaves to FLTK: a colour by name, two characters a
// pixel.
const char* const Named[] = {
    "4 4 3 1",
    ". c None", "g c green", "k c #000000",
    "..gg",
    ".kgg",
    "kkkk",
    "gggg",
};
const char* const TwoChars[] = {
    "4 4 3 2",
    ".. c None", "gg c #00FF00", "kk c #000000",
    "....gggg",
    "..kkgggg",
    "kkkkkkkk",
    "gggggggg",
};

// A shown window with a red background.
class PictureWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fl_open_display(); }
    void SetUp() override
    {
        Window = std::make_unique<Fl_Window>(0, 0, 100, 60);
        Window->box(FL_FLAT_BOX);
        Window->color(FL_RED);
    }
    void Show()
    {
        Window->end();
        Window->show();
    }
    TPixels Read(int x, int y, int w, int h)
    {
        // Drawn once the server has shown the window, not after a while.
        Window->wait_for_expose();
        Fl::flush();
        XSync(fl_display, False);
        Window->make_current();
        TPixels p{w, h, {}};
        p.Data.resize(static_cast<std::size_t>(w) * h * 3);
        fl_read_image(p.Data.data(), x, y, w, h);
        return p;
    }
    std::unique_ptr<Fl_Window> Window;
    Fl_Pixmap CornersPicture{Corners};
    Fl_Pixmap DotPicture{Dot};
    Fl_Pixmap NamedPicture{Named};
    Fl_Pixmap TwoCharsPicture{TwoChars};
};

} // namespace

TEST_F(PictureWindow, AtScaleOneItDrawsAsAnImageBoxWould)
{
    // Odd sizes, so the centring rounds as the box's does.
    auto* box = new Fl_Box(0, 0, 9, 7);
    box->image(&CornersPicture);
    auto* picture = new TImage(20, 0, 9, 7);
    picture->SetPicture(&CornersPicture);
    Show();
    EXPECT_EQ(picture->Scale(), 1);
    const TPixels boxPixels = Read(0, 0, 9, 7);
    EXPECT_EQ(boxPixels.At(2 + 3, 1 + 3), Red);   // a painted red pixel...
    EXPECT_EQ(boxPixels.At(2 + 0, 1 + 2)[2], 255); // ...and a blue one, in place
    EXPECT_EQ(Read(20, 0, 9, 7).Data, boxPixels.Data);
}

TEST_F(PictureWindow, PicturesOfOtherFormsAreDrawnAsAnImageBoxWould)
{
    Fl_Pixmap* pictures[] = {&NamedPicture, &TwoCharsPicture};
    for (int i = 0; i < 2; ++i) {
        auto* box = new Fl_Box(0, 10 * i, 6, 6);
        box->image(pictures[i]);
        (new TImage(20, 10 * i, 6, 6))->SetPicture(pictures[i]);
    }
    Show();
    for (int i = 0; i < 2; ++i) {
        const TPixels boxPixels = Read(0, 10 * i, 6, 6);
        EXPECT_EQ(boxPixels.At(1 + 2, 1 + 0), (TRGB{0, 255, 0})) << i;
        EXPECT_EQ(boxPixels.At(1 + 0, 1 + 0), Red) << i;
        EXPECT_EQ(Read(20, 10 * i, 6, 6).Data, boxPixels.Data) << i;
    }
}

TEST_F(PictureWindow, EachPixelBecomesASquareOfTheScale)
{
    auto* one = new TImage(0, 0, 4, 4);
    one->SetPicture(&CornersPicture);
    auto* three = new TImage(10, 0, 12, 12);
    three->SetPicture(&CornersPicture);
    three->SetScale(3);
    Show();
    const TPixels small = Read(0, 0, 4, 4);
    const TPixels big = Read(10, 0, 12, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(big.At(x, y), small.At(x / 3, y / 3)) << x << "," << y;
    // A scale below one is one.
    three->SetScale(0);
    EXPECT_EQ(three->Scale(), 1);
}

TEST_F(PictureWindow, ANewPictureLeavesNothingOfTheOldOne)
{
    auto* picture = new TImage(0, 0, 4, 4);
    picture->SetPicture(&CornersPicture);
    Show();
    EXPECT_EQ(Read(0, 0, 4, 4).At(3, 3), Red);
    EXPECT_EQ(Read(0, 0, 4, 4).At(0, 3), Blue);
    picture->SetPicture(&DotPicture);
    const TPixels p = Read(0, 0, 4, 4);
    EXPECT_EQ(p.At(0, 0), Blue);
    // Where the new picture is transparent the background shows again.
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            if (x == 0 && y == 0) continue;
            ASSERT_EQ(p.At(x, y), Red) << x << "," << y;
        }
    }
}

// FLTK makes a cursor from an image through libXcursor, which the program
// loads on that first call.
TEST_F(PictureWindow, ACursorFromAnImageLoadsTheCursorLibrary)
{
    Show();
    Read(0, 0, 4, 4);
    EXPECT_FALSE(CursorLibraryLoaded());
    static const unsigned char Opaque[4 * 4 * 4] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    const Fl_RGB_Image picture(Opaque, 4, 4, 4);
    Window->cursor(&picture, 0, 0);
    XSync(fl_display, False);
    EXPECT_TRUE(CursorLibraryLoaded());
    Window->cursor(FL_CURSOR_DEFAULT);
}
