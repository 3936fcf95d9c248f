#include "platform/x11/screensaverwatch.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/extensions/scrnsaver.h>

#include "platform/base/debuglog.h"
#include "platform/base/exception.h"

TScreenSaverWatch::~TScreenSaverWatch()
{
    if (FEventBase >= 0)
        Fl::remove_system_handler(SystemEvent);
}

void TScreenSaverWatch::Start()
{
    if (!fl_display || FEventBase >= 0)
        return;
    int eventBase = 0;
    int errorBase = 0;
    if (!XScreenSaverQueryExtension(fl_display, &eventBase, &errorBase)) {
        DebugLog("the X server has no screen saver extension: the clock ticks while the screen is blanked");
        return;
    }
    const Window root = DefaultRootWindow(fl_display);
    // Selecting before asking: a change after the answer comes as an event.
    XScreenSaverSelectInput(fl_display, root, ScreenSaverNotifyMask);
    XScreenSaverInfo info{};
    if (XScreenSaverQueryInfo(fl_display, root, &info))
        SetUnseen(info.state == ScreenSaverOn);
    FEventBase = eventBase;
    Fl::add_system_handler(SystemEvent, this);
}

int TScreenSaverWatch::SystemEvent(void* event, void* data)
{
    auto* watch = static_cast<TScreenSaverWatch*>(data);
    const auto& x = *static_cast<const XEvent*>(event);
    if (x.type != watch->FEventBase + ScreenSaverNotify)
        return 0;
    const auto& notify = reinterpret_cast<const XScreenSaverNotifyEvent&>(x);
    // Any client may send an event of this number to our windows; only the
    // server's own, about our screen, counts.
    if (notify.send_event || notify.root != DefaultRootWindow(fl_display)) {
        DebugLog("a screen saver event sent by a client, or of another screen, ignored");
        return 1;
    }
    // Cycling is a saver that changes its picture: still on.
    const bool on = notify.state != ScreenSaverOff;
    Guarded([watch, on] { watch->SetUnseen(on); });
    return 1;
}
