#include "app/about95.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Pixmap.H>
#include <FL/Fl_Return_Button.H>

#include "app/pictures/plim.xpm"

namespace {

constexpr Fl_Font kFont = FL_HELVETICA;
constexpr Fl_Fontsize kFontSize = 11;

struct TPlace {
    int left, top, width, height;
};

// The box's definition, at 96 pixels per inch. Places inside the panel are
// relative to it.
constexpr TPlace kBox = {219, 116, 298, 213};
constexpr TPlace kPanel1 = {8, 8, 281, 161};
constexpr TPlace kProgramIcon = {8, 8, 65, 57};
constexpr TPlace kProductName = {88, 16, 32, 13};
constexpr TPlace kVersion = {88, 40, 118, 13};
constexpr TPlace kMakerName = {10, 80, 63, 13};
constexpr TPlace kLabel1 = {10, 96, 63, 13};
constexpr TPlace kLabel2 = {10, 112, 134, 13};
constexpr TPlace kComments = {10, 128, 123, 25};
constexpr TPlace kOKButton = {111, 180, 75, 25};

// FLTK reads "@" in a label as a symbol; "@@" shows one "@".
constexpr const char* kMakerNameText = "Plim Works";
constexpr const char* kLabel1Text = "12 Example Lane";
constexpr const char* kLabel2Text = "Sampletown, Nowhere";
constexpr const char* kCommentsText = "plim@@example.invalid";

// A label of the panel, sized for its designed text but free to run past it
// as a self-sizing label would.
Fl_Box* AddLabel(const TPlace& place, const char* text, bool wordWrap = false)
{
    auto* label = new Fl_Box(kPanel1.left + place.left, kPanel1.top + place.top, place.width, place.height, text);
    label->box(FL_NO_BOX);
    label->labelfont(kFont);
    label->labelsize(kFontSize);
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
    : TForm(kBox.left, kBox.top, kBox.width, kBox.height, "Plim About Plim !")
{
    labelfont(kFont);
    labelsize(kFontSize);

    Panel1 = new TBevelPanel(kPanel1.left, kPanel1.top, kPanel1.width, kPanel1.height);
    ProgramIcon = new Fl_Box(kPanel1.left + kProgramIcon.left, kPanel1.top + kProgramIcon.top,
                             kProgramIcon.width, kProgramIcon.height);
    ProgramIcon->box(FL_NO_BOX);
    {
        Fl_Pixmap icon(plim_xpm);
        FIcon.reset(icon.copy(kProgramIcon.width, kProgramIcon.height));
    }
    ProgramIcon->image(FIcon.get());
    ProgramIcon->align(FL_ALIGN_INSIDE | FL_ALIGN_CENTER);
    ProductName = AddLabel(kProductName, "Plim !");
    Version = AddLabel(kVersion, "Version 1.0  (June 1996) ");
    MakerName = AddLabel(kMakerName, kMakerNameText);
    Comments = AddLabel(kComments, kCommentsText, true);
    Label1 = AddLabel(kLabel1, kLabel1Text);
    Label2 = AddLabel(kLabel2, kLabel2Text);
    Panel1->end();
    Panel1->resizable(nullptr);

    OKButton = new Fl_Return_Button(kOKButton.left, kOKButton.top, kOKButton.width, kOKButton.height, "OK");
    OKButton->labelfont(kFont);
    OKButton->labelsize(kFontSize);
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
