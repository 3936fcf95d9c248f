#pragma once
#include <X11/Xlib.h>

// A library that keeps what it knows of a display (Xft) gives
// Xlib a close hook on a record of its own (XAddExtension), to be freed when
// the display closes. Before such a library unloads, the hook must run, or
// Xlib would call into unmapped code at the end; and the record must go,
// as Xlib has no call to take one off and the next load adds a new one.
//
// Runs and takes off every close hook that lies in the library holding
// function, and frees the records the library made. False, with nothing
// done, when the library gave Xlib a hook of another kind too.
bool CloseLibraryOnDisplay(Display* display, void* function);
