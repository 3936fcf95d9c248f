#include "platform/x11/xlibkeptstate.h"

#include <X11/extensions/Xrender.h>
#include <X11/keysym.h>

namespace {

// Events put in the queue only to be taken out again at once: a client
// message for no window, of no type, carrying a mark no program sends.
constexpr long Mark = 0x506c696d; // "Plim"

Bool Marked(Display*, XEvent* event, XPointer)
{
    return event->type == ClientMessage && event->xclient.window == None && event->xclient.message_type == None &&
           event->xclient.format == 32 && event->xclient.data.l[0] == Mark;
}

} // namespace

void MakeXlibKeptState(Display* display)
{
    if (!display) return;
    // Any keysym will do: the lookup loads the whole map, as a key would.
    XKeysymToKeycode(display, XK_space);
    // The first lookup fetches the whole list; the screen's visual is the
    // one text is drawn on.
    XRenderFindVisualFormat(display, DefaultVisual(display, DefaultScreen(display)));

    XEvent mark{};
    mark.xclient.type = ClientMessage;
    mark.xclient.display = display;
    mark.xclient.window = None;
    mark.xclient.message_type = None;
    mark.xclient.format = 32;
    mark.xclient.data.l[0] = Mark;
    // Put back at the head of the queue, each takes a node (a spare one
    // first); taken out in as many calls, each found at the head, so Xlib
    // never reads the socket here.
    for (int i = 0; i < QueuedEventsKept; ++i) XPutBackEvent(display, &mark);
    XEvent taken;
    for (int i = 0; i < QueuedEventsKept; ++i) XCheckIfEvent(display, &taken, Marked, nullptr);
}
