#pragma once
#include <FL/Fl_Menu_Item.H>

// Opens menu as a popup with its top-left corner at (x, y) in the coordinates
// of the current event's window, and returns the chosen item (null when
// none). The item's callback is left to the caller.
//
// While the popup is open, a letter typed in lower case is handed on as a
// capital: FLTK tries an access letter of the typed case in every open menu
// before it tries the other case, so a lower-case "n" meant for a submenu's
// "&Number" would pick the main menu's "Mi&nimize". Sent as a capital, the
// letter first matches the capitals of the innermost menu, and FLTK's own
// fallback to either case finds the rest.
const Fl_Menu_Item* PopupMenu(const Fl_Menu_Item* menu, int x, int y);
