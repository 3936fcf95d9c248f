#include "platform/x11/inputmethod.h"

#include <X11/Xresource.h>

#include <malloc.h>

#include <initializer_list>

namespace {

XIM GInputMethod = nullptr;
XIC GInputContext = nullptr;
Window GFocusWindow = 0;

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

void OpenInputMethod(Display* display, Window xid, const TInputContextHolder& holder)
{
    if (GInputContext && GFocusWindow == xid) {
        holder.Set(GInputContext); // the toolkit may drop it when it thinks an input server has gone
        return;
    }
    if (GInputContext) {
        if (holder.Get() == GInputContext) holder.Set(nullptr);
        XDestroyIC(GInputContext);
        GInputContext = nullptr;
    }
    if (!GInputMethod) {
        XSetLocaleModifiers(""); // the user's XMODIFIERS, as FLTK would take them
        GInputMethod = holder.OpenMethod(display);
        if (!GInputMethod) return;
    }
    GInputContext = CreateContext(xid);
    if (!GInputContext) {
        CloseInputMethod(holder);
        return;
    }
    GFocusWindow = xid;
    XSetICFocus(GInputContext);
    holder.Set(GInputContext);
}

void CloseInputMethod(const TInputContextHolder& holder)
{
    if (holder.Get() == GInputContext) holder.Set(nullptr);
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
