#pragma once
#include <X11/Xlib.h>

#include <string>
#include <vector>

// Window properties, read and written in one place. Every call needs the
// display open (fl_display). Writes are queued, not flushed: hints written
// right after a map go out in the same batch as the map.

// The atom of name, asked of the server once and then kept. The names the
// program uses are listed in xproperty.cpp and asked together at the first.
Atom XAtom(const char* name);

// Format-32 items of any type: atoms, cardinals, window ids, or a structure
// of longs such as _MOTIF_WM_HINTS. mode is PropModeReplace or PropModeAppend.
void SetXProperty(Window window, Atom property, Atom type, const std::vector<long>& items,
                  int mode = PropModeReplace);
// A list of atoms (_NET_WM_STATE, _NET_WM_WINDOW_TYPE, _NET_WM_ALLOWED_ACTIONS).
void SetXAtoms(Window window, Atom property, const std::vector<Atom>& atoms, int mode = PropModeReplace);
// A list of CARDINALs (_NET_WM_DESKTOP, _NET_WM_PID).
void SetXCardinals(Window window, Atom property, const std::vector<long>& values, int mode = PropModeReplace);
// Format-8 text of type (XA_STRING, or XAtom("UTF8_STRING")), as given: no
// terminator is added.
void SetXString(Window window, Atom property, Atom type, const std::string& text);
// Several texts, each ended by a NUL, as WM_CLASS holds its instance and class.
void SetXStrings(Window window, Atom property, Atom type, const std::vector<std::string>& texts);

// Up to maxItems format-32 items, if the property exists with that type and
// format; otherwise false, with items empty.
bool GetXProperty(Window window, Atom property, Atom type, long maxItems, std::vector<long>& items);
