#pragma once
#include "platform/eventloop.h"

// The event loop on FLTK's: Fl::add_fd for descriptors, Fl::add_timeout for
// timers and for calls run later (a timeout of no delay runs as soon as
// Fl::wait is entered again).
class TFltkEventLoop : public TEventLoop {
public:
    void Watch(int fd, int events, TReady ready, void* data) override;
    void Arm(double seconds, TDue due, void* data) override;
    void RunLater(TDue due, void* data) override;
};
