#pragma once
#include "platform/screenwatch.h"

// The X server's screen saver: nobody sees the screen while it is on,
// blanked or showing a saver's picture. Asked once at Start, then followed
// through the screen saver extension's notify events; a server without the
// extension never blanks as far as this knows.
class TScreenSaverWatch : public TScreenWatch {
public:
    TScreenSaverWatch() = default;
    ~TScreenSaverWatch() override;
    TScreenSaverWatch(const TScreenSaverWatch&) = delete;
    TScreenSaverWatch& operator=(const TScreenSaverWatch&) = delete;

    // Once the display is open (fl_display); without one, does nothing.
    void Start();

private:
    // FLTK's hook for every X event, before FLTK looks at it.
    static int SystemEvent(void* event, void* data);

    int FEventBase = -1; // the extension's first event code, once started
};
