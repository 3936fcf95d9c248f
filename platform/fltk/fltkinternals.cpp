#include "platform/fltk/fltkinternals.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Export.H>
#include <FL/x.H>
#if FL_MINOR_VERSION >= 4
#include <FL/fl_config.h>
#endif
#include <X11/Xresource.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

static_assert(FL_MAJOR_VERSION == 1 && (FL_MINOR_VERSION == 3 || FL_MINOR_VERSION == 4),
              "the FLTK internals in this file are those of FLTK 1.3 and 1.4");

#if FL_MINOR_VERSION == 3
// (1) Defined in FLTK 1.3's src/Fl_x.cxx.
extern XIC fl_xim_ic;
#else
// (1) FLTK 1.4's static member Fl_X11_Screen_Driver::xim_ic, whose class is
// declared in no installed header: reached by its linker name.
extern XIC fl_xim_ic __asm__("_ZN20Fl_X11_Screen_Driver6xim_icE");
#endif

XIC FltkInputContext()
{
    return fl_xim_ic;
}

void SetFltkInputContext(XIC context)
{
    fl_xim_ic = context;
}

#ifdef FLTK_USE_WAYLAND
// (6) FLTK's documented switch for programs that speak X11: it looks for
// this name in the program's dynamic symbols (platform/CMakeLists.txt
// exports it), and then never connects to a Wayland compositor.
FL_EXPORT bool fl_disable_wayland = true;
#endif

// (7)
void OpenFltkDisplay()
{
#if FL_MINOR_VERSION >= 4
    Fl::keyboard_screen_scaling(0);
    fl_open_display();
    for (int screen = 0; screen < Fl::screen_count(); ++screen) Fl::screen_scale(screen, 1.0f);
#else
    fl_open_display();
#endif
}

// (2) With --wrap=XOpenIM, FLTK's calls land here, and __real_XOpenIM is
// Xlib's own.
extern "C" XIM __real_XOpenIM(Display* display, XrmDatabase database, char* name, char* className);

extern "C" XIM __wrap_XOpenIM(Display*, XrmDatabase, char*, char*)
{
    return nullptr;
}

XIM OpenRealInputMethod(Display* display)
{
    return __real_XOpenIM(display, nullptr, nullptr, nullptr);
}

// (3) FLTK warns once that it got no input method: by design here, so that
// one warning is dropped (the filter is put in place as the program starts)
// and every other goes on to FLTK's own handler.
namespace {

constexpr const char* NoInputMethodWarning = "XOpenIM() failed";

void (*GFltkWarning)(const char*, ...) = nullptr;

void Warning(const char* format, ...)
{
    if (std::strcmp(format, NoInputMethodWarning) == 0) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    GFltkWarning("%s", text);
}

const bool GWarningFiltered = [] {
    GFltkWarning = Fl::warning;
    Fl::warning = Warning;
    return true;
}();

} // namespace

// (4)
char* FltkEventText()
{
    return Fl::e_text;
}

int FltkEventLength()
{
    return Fl::e_length;
}

void SetFltkEventLength(int length)
{
    Fl::e_length = length;
}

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

// (5)
void PlaceFltkFontTable()
{
    Fl::set_font(FL_HELVETICA, Fl::get_font(FL_HELVETICA));
}
