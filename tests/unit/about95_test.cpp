/*
 * Builds the About box without showing it and checks its controls' places, sizes, texts and
 * picture against fixed numbers. The scale test then uses the unscaled box as its yardstick:
 * Controls flattens the widget trees of both boxes into lists in the same order, and the entries
 * are compared pair by pair. The last test fires the OK button's callback directly and reads the
 * modal result, so no event loop is needed.
 */
#include "app/about95.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Return_Button.H>
#include <gtest/gtest.h>
#include <vector>

#include "platform/fltk/timage.h"

// After gtest: X's macros (None, Bool) would clash with its names.
#include <FL/x.H>

namespace {

TEST(AboutBox, ControlsStandWhereTheBoxDefinesThemInsideThePanel)
{
    // Remembered before the box is built, so that the check at the end blames the box only for a
    // display it opened itself.
    const bool hadDisplay = fl_display != nullptr;
    TAboutBox box;
    EXPECT_EQ(box.Caption(), "Plim About Plim !");
    EXPECT_EQ(box.w(), 298);
    EXPECT_EQ(box.h(), 213);

    // FLTK places children in window coordinates: the panel's labels are
    // offset by the panel's own place (8, 8).
    const struct {
        Fl_Widget* control;
        int x, y;
        const char* text;
    } rows[] = {
        {box.Panel1, 8, 8, nullptr},
        {box.ProgramIcon, 16, 16, nullptr},
        {box.ProductName, 96, 24, "Plim !"},
        {box.Version, 96, 48, "Version 1.0  (June 1996) "},
        {box.MakerName, 18, 88, nullptr},
        {box.Label1, 18, 104, nullptr},
        {box.Label2, 18, 120, nullptr},
        {box.Comments, 18, 136, nullptr},
        {box.OKButton, 111, 180, "OK"},
    };
    for (const auto& row : rows) {
        // Asserted first, because the trace below calls label() on the control, which a null
        // pointer would not survive.
        ASSERT_NE(row.control, nullptr);
        SCOPED_TRACE(row.control->label() ? row.control->label() : "(no label)");
        EXPECT_EQ(row.control->x(), row.x);
        EXPECT_EQ(row.control->y(), row.y);
        // Rows with a null text have their label left unchecked here; the maker, label and comment
        // texts need only be non-empty, as tested further down.
        if (row.text) {
            EXPECT_STREQ(row.control->label(), row.text);
        }
    }
    EXPECT_EQ(box.Panel1->w(), 281);
    EXPECT_EQ(box.Panel1->h(), 161);
    EXPECT_EQ(box.ProgramIcon->w(), 65);
    EXPECT_EQ(box.ProgramIcon->h(), 57);
    ASSERT_NE(box.ProgramIcon->image(), nullptr);
    EXPECT_EQ(box.ProgramIcon->image()->w(), 65);
    EXPECT_EQ(box.ProgramIcon->image()->h(), 57);
    for (Fl_Widget* label : {static_cast<Fl_Widget*>(box.MakerName), static_cast<Fl_Widget*>(box.Label1),
                             static_cast<Fl_Widget*>(box.Label2), static_cast<Fl_Widget*>(box.Comments)}) {
        EXPECT_GT(std::string(label->label()).size(), 0u);
        EXPECT_EQ(label->parent(), box.Panel1);
    }
    if (!hadDisplay) {
        EXPECT_EQ(fl_display, nullptr);
    }
}

// Every control of the box, depth first.
void Controls(Fl_Group* group, std::vector<Fl_Widget*>& out)
{
    // A group is listed before its own children, so two boxes built alike give lists in which
    // equal indexes mean the same control.
    for (int i = 0; i < group->children(); ++i) {
        Fl_Widget* child = group->child(i);
        out.push_back(child);
        if (Fl_Group* inner = child->as_group())
            Controls(inner, out);
    }
}

TEST(AboutBox, AtAScaleEverySizePlaceAndFontIsTimesTheScale)
{
    TAboutBox plain;
    std::vector<Fl_Widget*> plainControls;
    Controls(&plain, plainControls);
    for (int scale : {2, 3}) {
        SCOPED_TRACE(scale);
        TAboutBox box(scale);
        EXPECT_EQ(box.w(), plain.w() * scale);
        EXPECT_EQ(box.h(), plain.h() * scale);
        EXPECT_EQ(box.Caption(), plain.Caption());
        std::vector<Fl_Widget*> controls;
        Controls(&box, controls);
        // Stops the test if the lists differ in length, since the loop indexes both by the same i.
        ASSERT_EQ(controls.size(), plainControls.size());
        for (std::size_t i = 0; i < controls.size(); ++i) {
            const Fl_Widget* a = plainControls[i];
            const Fl_Widget* b = controls[i];
            SCOPED_TRACE(a->label() ? a->label() : "(no label)");
            // Places scale from the window's corner: the OK button at 111, 180 must stand at 222,
            // 360 for scale 2.
            EXPECT_EQ(b->x(), a->x() * scale);
            EXPECT_EQ(b->y(), a->y() * scale);
            EXPECT_EQ(b->w(), a->w() * scale);
            EXPECT_EQ(b->h(), a->h() * scale);
            if (a->label()) {
                EXPECT_EQ(b->labelsize(), a->labelsize() * scale);
            }
        }
        ASSERT_NE(box.ProgramIcon->image(), nullptr);
        EXPECT_EQ(box.ProgramIcon->image()->w(), 65 * scale);
        EXPECT_EQ(box.ProgramIcon->image()->h(), 57 * scale);
    }
}

TEST(AboutBox, OKGivesTheOKResult)
{
    TAboutBox box;
    box.OKButton->do_callback();
    EXPECT_EQ(box.ModalResult(), mrOk);
}

} // namespace
