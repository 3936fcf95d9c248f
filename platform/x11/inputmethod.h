#pragma once

#include <X11/Xlib.h>

// The X input method turns dead keys, compose sequences and an input server's
// text (XMODIFIERS, such as ibus) into characters. Opening it reads the
// locale's compose table, half a megabyte, and asks the server for a font
// set, so FLTK does not open it with the display: the program opens it only
// while one of its text fields has the focus, and closes it after.

// Where the toolkit keeps the input context it passes key events through, and
// how it opens the input method it was kept from opening itself: the
// toolkit's to say (FLTK's: fltk/fltkinternals.h, 1 and 2).
struct TInputContextHolder {
    XIC (*Get)();
    void (*Set)(XIC context);
    XIM (*OpenMethod)(Display* display);
};

// Hands the keyboard input of the window (mapped) to the input method, which
// is opened first if it is not open. Does nothing when there is none.
void OpenInputMethod(Display* display, Window window, const TInputContextHolder& holder);
// Closes the input method and gives its memory back to the system.
void CloseInputMethod(const TInputContextHolder& holder);
