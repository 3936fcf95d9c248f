#include "app/about95.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Pixmap.H>
#include <FL/Fl_Return_Button.H>

#include "platform/tplace.h"

#include "app/pictures/plim.xpm"

namespace {

constexpr Fl_Font LabelFont = FL_HELVETICA;
constexpr Fl_Fontsize LabelFontSize = 11;

// The box's definition, at 96 pixels per inch. Places inside the panel are
// relative to it.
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
Fl_Box* AddLabel(const TPlace& place, const char* text, bool wordWrap = false)
{
    auto* label =
        new Fl_Box(Panel1Place.Left + place.Left, Panel1Place.Top + place.Top, place.Width, place.Height, text);
    label->box(FL_NO_BOX);
    label->labelfont(LabelFont);
    label->labelsize(LabelFontSize);
    Fl_Align align = FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE;
    if (wordWrap) align |= FL_ALIGN_WRAP;
    label->align(align);
    return label;
}

// The panel's two bevels: a raised one inside a sunken one.
class TBevelPanel : public Fl_Group {
public:
    TBevelPanel(int x, int y, int w, int h) : Fl_Group(x, y, w, h) {}

protected:
    void draw() override
    {
        if (damage() & ~FL_DAMAGE_CHILD) {
            draw_box(FL_THIN_DOWN_BOX, x(), y(), w(), h(), color());
            draw_box(FL_THIN_UP_BOX, x() + 1, y() + 1, w() - 2, h() - 2, color());
        }
        draw_children();
    }
};

void OKButtonClick(Fl_Widget* button, void*)
{
    static_cast<TForm*>(button->window())->SetModalResult(mrOk);
}

} // namespace

TAboutBox::TAboutBox()
    : TForm(BoxPlace.Left, BoxPlace.Top, BoxPlace.Width, BoxPlace.Height, "Plim About Plim !")
{
    labelfont(LabelFont);
    labelsize(LabelFontSize);

    Panel1 = new TBevelPanel(Panel1Place.Left, Panel1Place.Top, Panel1Place.Width, Panel1Place.Height);
    ProgramIcon = new Fl_Box(Panel1Place.Left + ProgramIconPlace.Left, Panel1Place.Top + ProgramIconPlace.Top,
                             ProgramIconPlace.Width, ProgramIconPlace.Height);
    ProgramIcon->box(FL_NO_BOX);
    {
        Fl_Pixmap icon(plim_xpm);
        FIcon.reset(icon.copy(ProgramIconPlace.Width, ProgramIconPlace.Height));
    }
    ProgramIcon->image(FIcon.get());
    ProgramIcon->align(FL_ALIGN_INSIDE | FL_ALIGN_CENTER);
    ProductName = AddLabel(ProductNamePlace, "Plim !");
    Version = AddLabel(VersionPlace, "Version 1.0  (June 1996) ");
    MakerName = AddLabel(MakerNamePlace, MakerNameText);
    Comments = AddLabel(CommentsPlace, CommentsText, true);
    Label1 = AddLabel(Label1Place, Label1Text);
    Label2 = AddLabel(Label2Place, Label2Text);
    Panel1->end();
    Panel1->resizable(nullptr);

    OKButton = new Fl_Return_Button(OKButtonPlace.Left, OKButtonPlace.Top, OKButtonPlace.Width,
                                    OKButtonPlace.Height, "OK");
    OKButton->labelfont(LabelFont);
    OKButton->labelsize(LabelFontSize);
    OKButton->callback(OKButtonClick);
    end();
}

TAboutBox::~TAboutBox()
{
    // The picture box is freed with the window, after this body.
    ProgramIcon->image(nullptr);
}

int ShowAboutBox()
{
    TAboutBox box;
    return box.ShowModal();
}
