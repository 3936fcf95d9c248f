#pragma once
#include "platform/fltk/tform.h"

#include <memory>

class Fl_Box;
class Fl_Group;
class Fl_Image;
class Fl_Return_Button;
class TImage;

// The About box: the program's icon, name and version and its maker's
// contact lines. It closes by its OK button (Enter) or its close box, never
// by Esc.
class TAboutBox : public TForm {
public:
    // Fonts and sizes are multiplied by scale.
    explicit TAboutBox(int scale = 1);
    ~TAboutBox() override;

    Fl_Group* Panel1 = nullptr;
    TImage* ProgramIcon = nullptr;
    Fl_Box* ProductName = nullptr;
    Fl_Box* Version = nullptr;
    Fl_Box* MakerName = nullptr;
    Fl_Box* Comments = nullptr;
    Fl_Box* Label1 = nullptr;
    Fl_Box* Label2 = nullptr;
    Fl_Return_Button* OKButton = nullptr;

private:
    std::unique_ptr<Fl_Image> FIcon;
};

// Creates a box at the given scale, shows it modally, frees it; returns its
// modal result (mrOk by OK or Enter, mrCancel by the close box).
int ShowAboutBox(int scale = 1);
