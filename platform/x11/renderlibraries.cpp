/*
 * Stands in for the parts of libXrender and libXcursor that FLTK calls. Each extern "C" function
 * has the name and signature of the library's own, so the linker binds FLTK's calls here. It gets
 * the real function by name through its library's object and passes arguments and result on
 * unchanged.
 */
#include "platform/x11/renderlibraries.h"

#include "platform/x11/lazylibrary.h"

#include <X11/Xcursor/Xcursor.h>
#include <X11/extensions/Xrender.h>

// FLTK's calls land on the functions below. Nothing else in the program may
// call these libraries directly.

namespace {

// One object per library, so that drawing with XRender doesn't ask for Xcursor.
TLazyLibrary RenderLibrary("libXrender.so.1");
TLazyLibrary CursorLibrary("libXcursor.so.1");

} // namespace

bool RenderLibraryLoaded()
{
    return RenderLibrary.Loaded();
}

bool CursorLibraryLoaded()
{
    return CursorLibrary.Loaded();
}

extern "C" {

// ---- XRender ------------------------------------------------------------------

Bool XRenderQueryExtension(Display* display, int* eventBase, int* errorBase)
{
    // The template argument is this wrapper's own address, which carries the signature and isn't
    // called here. The string picks the real function, and the compiler can't check that the two
    // match.
    return Real<&XRenderQueryExtension>(RenderLibrary, "XRenderQueryExtension")(display, eventBase, errorBase);
}

XRenderPictFormat* XRenderFindVisualFormat(Display* display, _Xconst Visual* visual)
{
    return Real<&XRenderFindVisualFormat>(RenderLibrary, "XRenderFindVisualFormat")(display, visual);
}

XRenderPictFormat* XRenderFindStandardFormat(Display* display, int format)
{
    return Real<&XRenderFindStandardFormat>(RenderLibrary, "XRenderFindStandardFormat")(display, format);
}

Picture XRenderCreatePicture(Display* display, Drawable drawable, _Xconst XRenderPictFormat* format,
                             unsigned long mask, _Xconst XRenderPictureAttributes* attributes)
{
    // The mask tells which attribute fields count; with 0 none is read.
    return Real<&XRenderCreatePicture>(RenderLibrary, "XRenderCreatePicture")(display, drawable, format, mask, attributes);
}

void XRenderFreePicture(Display* display, Picture picture)
{
    Real<&XRenderFreePicture>(RenderLibrary, "XRenderFreePicture")(display, picture);
}

void XRenderSetPictureClipRegion(Display* display, Picture picture, Region region)
{
    Real<&XRenderSetPictureClipRegion>(RenderLibrary, "XRenderSetPictureClipRegion")(display, picture, region);
}

void XRenderComposite(Display* display, int op, Picture source, Picture mask, Picture destination, int sourceX,
                      int sourceY, int maskX, int maskY, int destinationX, int destinationY, unsigned int width,
                      unsigned int height)
{
    // Neighbouring arguments share types, so a swapped pair would still compile: keep the order of
    // the signature.
    Real<&XRenderComposite>(RenderLibrary, "XRenderComposite")(display, op, source, mask, destination, sourceX, sourceY,
                                                        maskX, maskY, destinationX, destinationY, width, height);
}

// ---- Xcursor ------------------------------------------------------------------

XcursorImage* XcursorImageCreate(int width, int height)
{
    return Real<&XcursorImageCreate>(CursorLibrary, "XcursorImageCreate")(width, height);
}

void XcursorImageDestroy(XcursorImage* image)
{
    // Images come from XcursorImageCreate in the same library, which must also free them.
    Real<&XcursorImageDestroy>(CursorLibrary, "XcursorImageDestroy")(image);
}

Cursor XcursorImageLoadCursor(Display* display, _Xconst XcursorImage* image)
{
    // The cursor lives in the X server and doesn't need the image afterwards.
    return Real<&XcursorImageLoadCursor>(CursorLibrary, "XcursorImageLoadCursor")(display, image);
}

} // extern "C"
