#include "platform/x11/inputmethod.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xresource.h>

#include <malloc.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

// FLTK's input context: FLTK passes key events through it when it is set.
extern XIC fl_xim_ic;

// The program is linked with --wrap=XOpenIM (see platform/CMakeLists.txt):
// the input method FLTK asks for as it opens the display is refused, and
// the program opens its own through the real function when it needs one.
extern "C" XIM __real_XOpenIM(Display* display, XrmDatabase database, char* name, char* className);

extern "C" XIM __wrap_XOpenIM(Display*, XrmDatabase, char*, char*)
{
    return nullptr;
}

namespace {

XIM GInputMethod = nullptr;
XIC GInputContext = nullptr;
Window GFocusWindow = 0;

// FLTK warns once that it got no input method. Here that is by design, so
// the program drops that one warning (the filter is put in place as the
// program starts) and passes every other on to FLTK's own handler.
void (*GFltkWarning)(const char*, ...) = nullptr;

void Warning(const char* format, ...)
{
    if (std::strcmp(format, "XOpenIM() failed") == 0) return;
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

XIC CreateContext(Window window)
{
    // The server or the local compose table shows its own state, if any:
    // no preedit area to place, so no font set to build.
    for (const XIMStyle style : {XIMPreeditNothing | XIMStatusNothing, XIMPreeditNone | XIMStatusNone}) {
        if (XIC context = XCreateIC(GInputMethod, XNInputStyle, style, XNClientWindow, window,
                                    XNFocusWindow, window, nullptr))
            return context;
    }
    return nullptr;
}

} // namespace

void OpenInputMethod(Fl_Window& window)
{
    if (!fl_display || !window.shown()) return;
    const Window xid = fl_xid(&window);
    if (GInputContext && GFocusWindow == xid) {
        fl_xim_ic = GInputContext; // FLTK drops it when it thinks an input server has gone
        return;
    }
    if (GInputContext) {
        if (fl_xim_ic == GInputContext) fl_xim_ic = nullptr;
        XDestroyIC(GInputContext);
        GInputContext = nullptr;
    }
    if (!GInputMethod) {
        XSetLocaleModifiers(""); // the user's XMODIFIERS, as FLTK would take them
        GInputMethod = __real_XOpenIM(fl_display, nullptr, nullptr, nullptr);
        if (!GInputMethod) return;
    }
    GInputContext = CreateContext(xid);
    if (!GInputContext) {
        CloseInputMethod();
        return;
    }
    GFocusWindow = xid;
    XSetICFocus(GInputContext);
    fl_xim_ic = GInputContext;
}

void CloseInputMethod()
{
    if (fl_xim_ic == GInputContext) fl_xim_ic = nullptr;
    if (GInputContext) XDestroyIC(GInputContext);
    if (GInputMethod) XCloseIM(GInputMethod);
    const bool wasOpen = GInputMethod != nullptr;
    GInputContext = nullptr;
    GInputMethod = nullptr;
    GFocusWindow = 0;
    // The compose table is many small blocks amid the heap: without a trim
    // their pages would stay with the process.
    if (wasOpen) malloc_trim(0);
}
