#pragma once
#include <FL/Fl_Input.H>

// A one-line text field that stays one line: text pasted or dropped into it
// keeps only what comes before its first line break (CR or LF), as single-line
// fields on desktops do. FLTK's own field would take the break in.
class TSingleLineInput : public Fl_Input {
public:
    TSingleLineInput(int x, int y, int w, int h, const char* label = nullptr);

    int handle(int event) override;

    // Selects the whole text, with the cursor after it.
    void SelectAll();
};
