#pragma once

// The program's one event loop, as the bus client reaches it: a descriptor
// watched, a timer armed, a call run once the loop is free again. Each is
// named by its callback and data, as FLTK names them, so that the same pair
// given again replaces what it asked for before.
class TEventLoop {
public:
    using TReady = void (*)(int fd, void* data);
    using TDue = void (*)(void* data);
    enum TWatchFor { wfRead = 1, wfWrite = 2 };

    virtual ~TEventLoop() = default;
    // Calls ready whenever fd can be read or written, as events asks
    // (wfRead, wfWrite or both); with events 0, fd is no longer watched.
    virtual void Watch(int fd, int events, TReady ready, void* data) = 0;
    // Calls due once, seconds from now; a negative delay only disarms a
    // timer or later call of due and data not yet run.
    virtual void Arm(double seconds, TDue due, void* data) = 0;
    // Calls due once, after what the loop is running now has returned; Arm
    // with a negative delay drops it.
    virtual void RunLater(TDue due, void* data) = 0;
};
