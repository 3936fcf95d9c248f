#include "platform/tform.h"

#include <gtest/gtest.h>
// After gtest: X's macros (None, Bool) would clash with its names.
#include <FL/x.H>

namespace {

// Before a form is shown there is no frame yet: the outer bounds asked for
// are kept as they are and read back unchanged, and nothing touches X.
TEST(TForm, BoundsSetBeforeShowReadBackAsSet)
{
    const bool hadDisplay = fl_display != nullptr;
    TForm form(396, 7, 152, 125, "Plim");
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
    if (!hadDisplay) {
        EXPECT_EQ(fl_display, nullptr);
    }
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
