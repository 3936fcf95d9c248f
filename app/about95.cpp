#include "app/about95.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Pixmap.H>
#include <FL/Fl_Return_Button.H>

#include "platform/fltk/timage.h"
#include "platform/base/translate.h"
#include "platform/tplace.h"

#include "app/pictures/plim.xpm"

namespace {

constexpr Fl_Font LabelFont = FL_HELVETICA;
constexpr Fl_Fontsize LabelFontSize = 11;

// The box's definition, at 96 pixels per inch; sizes, places and the font are
// multiplied by the program's scale. Places inside the panel are relative to it.
constexpr TPlace BoxPlace = {219, 116, 298, 213};
constexpr TPlace Panel1Place = {8, 8, 281, 161};
constexpr TPlace ProgramIconPlace = {8, 8, 65, 57};
constexpr TPlace ProductNamePlace = {88, 16, 32, 13};
constexpr TPlace VersionPlace = {88, 40, 118, 13};
constexpr TPlace MakerNamePlace = {10, 80, 63, 13};
constexpr TPlace Label1Place = {10, 96, 63, 13};
constexpr TPlace Label2Place = {10, 112, 134, 13};
constexpr TPlace CommentsPlace = {10, 128, 123, 25};
constexpr TPlace OKButtonPlace = {111, 180, 75, 25};

// FLTK reads "@" in a label as a symbol; "@@" shows one "@".
constexpr const char* MakerNameText = "Plim Works";
constexpr const char* Label1Text = "12 Example Lane";
constexpr const char* Label2Text = "Sampletown, Nowhere";
constexpr const char* CommentsText = "plim@@example.invalid";

// A label of the panel, sized for its designed text but free to run past it
// as a self-sizing label would.
Fl_Box* AddLabel(const TPlace& design, const char* text, int scale, bool wordWrap = false)
{
    const TPlace panel = Panel1Place * scale;
    const TPlace place = design * scale;
    auto* label = new Fl_Box(panel.Left + place.Left, panel.Top + place.Top, place.Width, place.Height, text);
    label->box(FL_NO_BOX);
    label->labelfont(LabelFont);
    label->labelsize(LabelFontSize * scale);
    Fl_Align align = FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE;
    if (wordWrap) align |= FL_ALIGN_WRAP;
    label->align(align);
    return label;
}

// The panel's two bevels: a raised one inside a sunken one, each a pixel
// wide at scale 1.
class TBevelPanel : public Fl_Group {
public:
    TBevelPanel(const TPlace& place, int scale)
        : Fl_Group(place.Left, place.Top, place.Width, place.Height), FScale(scale)
    {
    }

protected:
    void draw() override
    {
        if (damage() & ~FL_DAMAGE_CHILD) {
            for (int i = 0; i < 2 * FScale; ++i)
                draw_box(i < FScale ? FL_THIN_DOWN_BOX : FL_THIN_UP_BOX, x() + i, y() + i, w() - 2 * i,
                         h() - 2 * i, color());
        }
        draw_children();
    }

private:
    int FScale;
};

void OKButtonClick(Fl_Widget* button, void*)
{
    static_cast<TForm*>(button->window())->SetModalResult(mrOk);
}

} // namespace

TAboutBox::TAboutBox(int scale)
    : TForm(BoxPlace.Left, BoxPlace.Top, BoxPlace.Width * scale, BoxPlace.Height * scale,
            Tr("Plim About Plim !"))
{
    labelfont(LabelFont);
    labelsize(LabelFontSize * scale);

    const TPlace panel = Panel1Place * scale;
    const TPlace icon = ProgramIconPlace * scale;
    Panel1 = new TBevelPanel(panel, scale);
    ProgramIcon = new TImage(panel.Left + icon.Left, panel.Top + icon.Top, icon.Width, icon.Height);
    {
        // Stretched pixel for pixel (nearest neighbour), at every scale.
        Fl_Pixmap original(plim_xpm);
        FIcon.reset(original.copy(icon.Width, icon.Height));
    }
    ProgramIcon->SetPicture(FIcon.get());
    ProductName = AddLabel(ProductNamePlace, "Plim !", scale);
    Version = AddLabel(VersionPlace, Tr("Version 1.0  (June 1996) "), scale);
    MakerName = AddLabel(MakerNamePlace, MakerNameText, scale);
    Comments = AddLabel(CommentsPlace, CommentsText, scale, true);
    Label1 = AddLabel(Label1Place, Label1Text, scale);
    Label2 = AddLabel(Label2Place, Label2Text, scale);
    Panel1->end();
    Panel1->resizable(nullptr);

    const TPlace ok = OKButtonPlace * scale;
    OKButton = new Fl_Return_Button(ok.Left, ok.Top, ok.Width, ok.Height, Tr("OK"));
    OKButton->labelfont(LabelFont);
    OKButton->labelsize(LabelFontSize * scale);
    OKButton->callback(OKButtonClick);
    end();
}

TAboutBox::~TAboutBox()
{
    // The picture box is freed with the window, after this body.
    ProgramIcon->image(nullptr);
}

int ShowAboutBox(int scale)
{
    TAboutBox box(scale);
    return box.ShowModal();
}
