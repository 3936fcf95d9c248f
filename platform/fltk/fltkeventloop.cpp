#include "platform/fltk/fltkeventloop.h"

#include <FL/Fl.H>

void TFltkEventLoop::Watch(int fd, int events, TReady ready, void* data)
{
    // FLTK adds to a descriptor's watch; the watch asked for replaces it.
    Fl::remove_fd(fd);
    if (events == 0)
        return;
    const int when = ((events & wfRead) ? FL_READ : 0) | ((events & wfWrite) ? FL_WRITE : 0);
    Fl::add_fd(fd, when, ready, data);
}

void TFltkEventLoop::Arm(double seconds, TDue due, void* data)
{
    Fl::remove_timeout(due, data);
    if (seconds >= 0)
        Fl::add_timeout(seconds, due, data);
}

void TFltkEventLoop::RunLater(TDue due, void* data)
{
    Arm(0.0, due, data);
}
