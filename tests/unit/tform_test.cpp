#include "platform/fltk/tform.h"

#include <gtest/gtest.h>
// After gtest: X's macros (None, Bool) would clash with its names.
#include <FL/x.H>

namespace {

// A form that counts the calls of its resize().
class TCountingForm : public TForm {
public:
    using TForm::TForm;
    void resize(int x, int y, int w, int h) override
    {
        ++Resizes;
        TForm::resize(x, y, w, h);
    }
    int Resizes = 0;
};

// Before a form is shown there is no frame yet: the outer bounds asked for
// are kept as they are and read back unchanged, and nothing touches X, nor
// the window itself until it maps.
TEST(TForm, BoundsSetBeforeShowReadBackAsSet)
{
    const bool hadDisplay = fl_display != nullptr;
    TCountingForm form(396, 7, 152, 125, "Plim");
    form.end();
    EXPECT_EQ(form.Left(), 396);
    EXPECT_EQ(form.Top(), 7);

    form.SetHeight(68);
    form.SetWidth(77);
    form.SetTop(30);
    form.SetLeft(500);
    EXPECT_EQ(form.Left(), 500);
    EXPECT_EQ(form.Top(), 30);
    EXPECT_EQ(form.Width(), 77);
    EXPECT_EQ(form.Height(), 68);

    form.SetBounds(10, 20, 109, 68);
    form.SetWidth(142);
    EXPECT_EQ(form.Left(), 10);
    EXPECT_EQ(form.Top(), 20);
    EXPECT_EQ(form.Width(), 142);
    EXPECT_EQ(form.Height(), 68);

    form.SetFormStyle(fsStayOnTop);
    form.SetFormStyle(fsNormal);
    form.SetFormStyle(fsStayOnTop);
    EXPECT_EQ(form.FormStyle(), fsStayOnTop);
    EXPECT_EQ(form.WindowState(), wsNormal);
    form.SetMinClientWidth(200);
    form.SetMinClientHeight(80);
    form.SetClientSize(90, 40);
    form.CenterOnScreen();
    EXPECT_EQ(form.Resizes, 0);
    if (!hadDisplay) {
        EXPECT_EQ(fl_display, nullptr);
    }
}

// The lowest client height wins over a lower outer height: the window grows
// instead of clipping what it shows, and gives the height back when the
// lowest height allows it again.
TEST(TForm, NeverLowerThanTheLowestClientHeight)
{
    TForm form(396, 7, 152, 125, "Plim");
    form.end();
    form.SetHeight(68);
    form.SetMinClientHeight(47);
    EXPECT_EQ(form.Height(), 68);
    form.SetHeight(30);
    EXPECT_EQ(form.Height(), 47);
    form.SetLeft(10); // keeps the height asked for
    form.SetMinClientHeight(20);
    EXPECT_EQ(form.Height(), 30);
    EXPECT_EQ(form.Left(), 10);
    form.SetClientSize(100, 10);
    EXPECT_EQ(form.Height(), 20);
}

TEST(TForm, CaptionIsTheWindowTitle)
{
    TForm form(0, 0, 50, 50, "Plim");
    form.end();
    EXPECT_STREQ(form.label(), "Plim");
    std::string caption = "Battery";
    form.SetCaption(caption);
    caption = "changed afterwards";
    EXPECT_EQ(form.Caption(), "Battery");
    EXPECT_STREQ(form.label(), "Battery");
}

} // namespace
