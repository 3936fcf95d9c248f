#include "platform/x11/cursorlibrary.h"

#include "platform/files/debuglog.h"
#include "platform/x11/displayrecords.h"
#include "platform/x11/lazylibrary.h"

#include <FL/x.H>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlibint.h>

// FLTK's calls land on the functions below. Nothing else in the program may
// call the library directly.

namespace {

TLazyLibrary CursorLibrary("libXcursor.so.1");

// The font of the core cursors, and its colours, as Xlib has them.
constexpr const char* CursorFont = "cursor";
constexpr XColor Foreground = {0, 0, 0, 0, 0, 0};
constexpr XColor Background = {0, 65535, 65535, 65535, 0, 0};

// The core cursor of the font's glyph: Xlib's XCreateGlyphCursor without its
// call to libXcursor, which would load the library for good. (Xlib's request
// macros name the display dpy.)
Cursor CoreGlyphCursor(Display* dpy, Font font, unsigned int glyph)
{
    LockDisplay(dpy);
    xCreateGlyphCursorReq* request;
    GetReq(CreateGlyphCursor, request);
    const Cursor cursor = XAllocID(dpy);
    request->cid = static_cast<CARD32>(cursor);
    request->source = static_cast<CARD32>(font);
    request->mask = static_cast<CARD32>(font);
    request->sourceChar = static_cast<CARD16>(glyph);
    request->maskChar = static_cast<CARD16>(glyph + 1);
    request->foreRed = Foreground.red;
    request->foreGreen = Foreground.green;
    request->foreBlue = Foreground.blue;
    request->backRed = Background.red;
    request->backGreen = Background.green;
    request->backBlue = Background.blue;
    UnlockDisplay(dpy);
    SyncHandle();
    return cursor;
}

} // namespace

bool CursorLibraryLoaded()
{
    return CursorLibrary.Loaded();
}

bool UnloadCursorLibrary()
{
    if (!CursorLibrary.Loaded()) return true;
    // It keeps the theme and the fonts it has seen on the display.
    if (!CloseLibraryOnDisplay(fl_display, CursorLibrary.Symbol("XcursorTryShapeCursor"))) {
        DebugLog("cursor library kept: it holds more than a close hook on the display");
        return false;
    }
    CursorLibrary.Unload();
    return true;
}

extern "C" {

// As Xlib's: the theme's cursor of that shape where the theme has one, else
// the glyph of the core cursor font. Without the library, the core cursor,
// as Xlib gives then.
Cursor XCreateFontCursor(Display* display, unsigned int shape)
{
    if (display->cursor_font == None) {
        display->cursor_font = XLoadFont(display, CursorFont);
        if (display->cursor_font == None) return None;
    }
    if (CursorLibrary.Load()) {
        const Cursor themed = Real<&XcursorTryShapeCursor>(CursorLibrary, "XcursorTryShapeCursor")(
            display, display->cursor_font, display->cursor_font, shape, shape + 1, &Foreground, &Background);
        if (themed != None) return themed;
    } else {
        DebugLog("no %s: the core cursor", "libXcursor.so.1");
    }
    return CoreGlyphCursor(display, display->cursor_font, shape);
}

XcursorImage* XcursorImageCreate(int width, int height)
{
    return Real<&XcursorImageCreate>(CursorLibrary, "XcursorImageCreate")(width, height);
}

void XcursorImageDestroy(XcursorImage* image)
{
    Real<&XcursorImageDestroy>(CursorLibrary, "XcursorImageDestroy")(image);
}

Cursor XcursorImageLoadCursor(Display* display, _Xconst XcursorImage* image)
{
    return Real<&XcursorImageLoadCursor>(CursorLibrary, "XcursorImageLoadCursor")(display, image);
}

} // extern "C"
