#include "platform/fltk/fltkinternals.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>

static_assert(FL_MAJOR_VERSION == 1 && FL_MINOR_VERSION == 3,
              "the FLTK internals in this file are those of FLTK 1.3");

// (5)
void ForgetFltkFonts()
{
    static const char Elsewhere[] = "";
    for (int face = 0; face < FL_FREE_FONT; ++face) {
        const char* name = Fl::get_font(face);
        if (!name) continue;
        Fl::set_font(face, Elsewhere);
        Fl::set_font(face, name);
    }
}
