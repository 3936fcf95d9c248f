#include "platform/x11/cursorlibrary.h"

#include "platform/memory/lazylibrary.h"

#include <X11/Xcursor/Xcursor.h>

// FLTK's calls land on the functions below. Nothing else in the program may
// call the library directly.

namespace {

TLazyLibrary CursorLibrary("libXcursor.so.1");

} // namespace

bool CursorLibraryLoaded()
{
    return CursorLibrary.Loaded();
}

extern "C" {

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
