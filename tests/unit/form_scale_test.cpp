/*
 * Checks that the window and its controls grow by the application's scale while screen positions,
 * stored images and saved settings do not. The scale is set on the application before Create, and
 * the form and its controls then carry it. Expected bounds are written once for scale 1 and
 * multiplied for the others. The last test works on a bare application and follows FLTK's global
 * font size, which outlives it.
 */
#include <FL/Fl.H>
#include <FL/Fl_Image.H>

#include "platform/fltk/timage.h"

#include "unit/form_fixture.h"

namespace {

// Where a control sits and how large it is.
struct TBounds {
    int Left, Top, Width, Height;
    // EXPECT_EQ compares bounds with this and prints a mismatch through the stream operator below,
    // so one check covers all four numbers.
    friend bool operator==(const TBounds& a, const TBounds& b)
    {
        return a.Left == b.Left && a.Top == b.Top && a.Width == b.Width && a.Height == b.Height;
    }
    friend std::ostream& operator<<(std::ostream& out, const TBounds& b)
    {
        return out << "(" << b.Left << ", " << b.Top << ", " << b.Width << " x " << b.Height << ")";
    }
};

TBounds BoundsOf(const Fl_Widget* widget)
{
    return {widget->x(), widget->y(), widget->w(), widget->h()};
}

// Places are multiplied as well as sizes, so the gaps between controls grow too: label2 at 36, 22
// moves to 108, 66 at scale 3.
TBounds Times(const TBounds& b, int scale)
{
    return {b.Left * scale, b.Top * scale, b.Width * scale, b.Height * scale};
}

// The fixture's application puts FLTK's normal size back when it goes.
using FormScaleTest = FormTest;

TEST_F(FormScaleTest, EverySizeAndPlaceOfTheWindowIsTimesTheScale)
{
    // The window at scale 1, as designed.
    const TBounds clock{0, 0, 72, 20}, label1{0, 22, 36, 20}, label2{36, 22, 36, 20};
    const TBounds battLife{72, 4, 32, 32}, icoDisplay{106, 4, 32, 32};
    for (int scale = 1; scale <= 4; ++scale) {
        for (const bool mains : {false, true}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << (mains ? ", on mains" : ", on battery"));
            // Scale and power state come first because the form takes up both while it is created;
            // no broadcast follows here.
            App.SetScale(scale);
            Power.Set(mains ? 1 : 0, 80, 7200);
            auto& form = Create();
            EXPECT_EQ(form.Scale(), scale);
            EXPECT_EQ(form.Width(), (mains ? 142 : 109) * scale);
            // The labels' need times the scale, and the frame the window was
            // drawn for, which keeps its size (68 at scale 1).
            EXPECT_EQ(form.Height(), 47 * scale + 21);
            // The client part alone, without the fixed 21: at scale 4 it is 188 within a height of
            // 209.
            EXPECT_EQ(form.MinClientHeight(), 47 * scale);
            EXPECT_EQ(form.Tooltip().Scale(), scale);
            // Screen places are not scaled.
            EXPECT_EQ(form.Left(), 396);
            EXPECT_EQ(form.Top(), 7);

            EXPECT_EQ(BoundsOf(form.LEDClock1), Times(clock, scale));
            EXPECT_EQ(BoundsOf(form.LEDLabel1), Times(label1, scale));
            EXPECT_EQ(BoundsOf(form.LEDLabel2), Times(label2, scale));
            EXPECT_EQ(BoundsOf(form.BattLife), Times(battLife, scale));
            EXPECT_EQ(BoundsOf(form.IcoDisplay), Times(icoDisplay, scale));
            for (const TLEDGadget* control : {static_cast<TLEDGadget*>(form.LEDClock1), static_cast<TLEDGadget*>(form.LEDLabel1),
                                        static_cast<TLEDGadget*>(form.LEDLabel2)}) {
                // The segment size stays 1 at each scale; the enlargement is held in Scale()
                // alone.
                EXPECT_EQ(control->SegmentSize(), 1);
                EXPECT_EQ(control->Scale(), scale);
            }
            for (const TImage* picture : {form.BattLife, form.IcoDisplay, form.IcoPower, form.Batt1, form.Batt2,
                                          form.Batt3, form.Batt4}) {
                ASSERT_NE(picture->image(), nullptr);
                // The stored image keeps its 32 pixels even where the control showing it has
                // grown, as BattLife has to 128 at scale 4.
                EXPECT_EQ(picture->image()->w(), 32);
                EXPECT_EQ(picture->image()->h(), 32);
                EXPECT_EQ(picture->Scale(), scale);
            }

            // The width rules of the menu commands, times the scale.
            form.DisplayIconsClick();
            EXPECT_EQ(form.Width(), 77 * scale);
            form.DisplayIconsClick();
            EXPECT_EQ(form.Width(), (mains ? 142 : 109) * scale);
            // The double click opens the menu as far inside the corner, times the scale.
            form.FormDblClick();
            ASSERT_EQ(form.Popups.size(), 1u);
            // The corner is taken from the current size, after the icons are back. On mains at
            // scale 2 that is 396 + 284 - 40 = 640 across and 7 + 115 - 40 = 82 down.
            EXPECT_EQ(form.Popups[0], std::make_pair(396 + form.Width() - 20 * scale, 7 + form.Height() - 20 * scale));
            Form.reset();
        }
    }
}

TEST_F(FormScaleTest, ThePictureChangesWithTheChargeAtEveryScale)
{
    App.SetScale(3);
    Power.Set(0, 80, 7200);
    auto& form = Create();
    const Fl_Image* full = form.BattLife->image();
    EXPECT_EQ(full, form.Batt1->image());
    // Neighbouring rows need different pictures, so each broadcast has to make a change, and 100
    // leads back to Batt1. Comparing image pointers shows that BattLife uses the store's own image
    // and not a scaled copy.
    for (const auto& [percent, store] : {std::pair<int, TImage*>{50, form.Batt2}, {10, form.Batt3},
                                         {5, form.Batt4}, {100, form.Batt1}}) {
        SCOPED_TRACE(percent);
        Power.Set(0, static_cast<std::uint8_t>(percent), 7200);
        Power.Broadcast();
        EXPECT_EQ(form.BattLife->image(), store->image());
        EXPECT_EQ(form.BattLife->Scale(), 3);
    }
    Power.Set(1, 100, 0);
    Power.Broadcast();
    EXPECT_EQ(form.IcoDisplay->image(), form.IcoPower->image());
}

TEST_F(FormScaleTest, SavedPlacesAreScreenPixelsAndTheDisplaySectionIsLeftAsItIs)
{
    App.SetScale(2);
    // The display section stands first so that, after saving, everything ahead of [PLIM] can be
    // compared as one piece of text.
    std::ofstream(Dir + "PLIM.INI") << "[Display]\nScale=2\nTooltip=0\n[PLIM]\nTop=100\nLeft=200\n";
    auto& form = Create();
    EXPECT_EQ(form.Top(), 100);
    EXPECT_EQ(form.Left(), 200);
    form.SaveOptions();
    const std::string text = Slurp(Dir + "PLIM.INI");
    EXPECT_EQ(text.substr(0, text.find("[PLIM]")), "[Display]\nScale=2\nTooltip=0\n");
    // The numbers return as they were read: at scale 2, Top stays 100 and is neither doubled nor
    // halved.
    EXPECT_NE(text.find("Top=100\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Left=200\n"), std::string::npos) << text;
}

TEST(ApplicationScale, FltksNormalSizeFollowsTheScaleAndComesBack)
{
    // Taken before the application exists, as the value that must be back once its destructor has
    // run.
    const Fl_Fontsize normal = FL_NORMAL_SIZE;
    {
        TApplication app;
        app.SetScale(3);
        EXPECT_EQ(app.Scale(), 3);
        EXPECT_EQ(FL_NORMAL_SIZE, normal * 3);
        // A scale above 4 is held to 4. The font size is worked out from the original, so after 3
        // and then 9 it is four times normal, not twelve.
        app.SetScale(9);
        EXPECT_EQ(app.Scale(), 4);
        EXPECT_EQ(FL_NORMAL_SIZE, normal * 4);
    }
    EXPECT_EQ(FL_NORMAL_SIZE, normal);
}

} // namespace
