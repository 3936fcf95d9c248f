#include "platform/x11/xlibkeptstate.h"

#include <X11/extensions/Xrender.h>
#include <X11/keysym.h>
#include <X11/Xlibint.h>

void MakeXlibKeptState(Display* display)
{
    if (!display) return;
    // Any keysym will do: the lookup loads the whole map, as a key would.
    XKeysymToKeycode(display, XK_space);
    // The first lookup fetches the whole list; the screen's visual is the
    // one text is drawn on.
    XRenderFindVisualFormat(display, DefaultVisual(display, DefaultScreen(display)));
}

void FreeXlibSpareEventNodes(Display* display)
{
    if (!display) return;
    // The list is the display's own (Xlibint.h, the header Xlib's extensions
    // are written against); its nodes come from malloc, as Xlib frees them
    // when the display closes.
    LockDisplay(display);
    _XQEvent* node = display->qfree;
    display->qfree = nullptr;
    UnlockDisplay(display);
    while (node) {
        _XQEvent* next = node->next;
        free(node);
        node = next;
    }
}
