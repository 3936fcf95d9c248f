#include "platform/x11/xproperty.h"

#include <FL/x.H>

#include <cstring>
#include <iterator>

namespace {

// Every name the program asks for, and those FLTK asks for one at a time as
// it first makes a window of a kind (a menu, a tooltip, a modal box): all
// asked in one round trip with the first, at start. Xlib keeps each name it
// has been told of in a block of its own; made as a menu or box first shows,
// each such block would hold a page of the heap the box used once that is
// given back, and each ask would be a round trip.
constexpr const char* AtomNames[] = {
    "UTF8_STRING",
    "WM_STATE",
    "_MOTIF_WM_HINTS",
    "_NET_FRAME_EXTENTS",
    "_NET_SUPPORTED",
    "_NET_SUPPORTING_WM_CHECK",
    "_NET_WM_DESKTOP",
    "_NET_WM_STATE",
    "_NET_WM_STATE_ABOVE",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_SHADED",
    "_NET_WM_STATE_SKIP_TASKBAR",
    "_NET_WM_STATE_STICKY",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_UTILITY",
    // FLTK's own
    "_NET_ACTIVE_WINDOW",
    "_NET_WM_STATE_MODAL",
    "_NET_WM_WINDOW_TYPE_MENU",
};

Atom GAtoms[std::size(AtomNames)] = {};
bool GAtomsAsked = false;

} // namespace

Atom XAtom(const char* name)
{
    if (!GAtomsAsked) {
        GAtomsAsked = true;
        XInternAtoms(fl_display, const_cast<char**>(AtomNames), static_cast<int>(std::size(AtomNames)), False,
                     GAtoms);
    }
    for (std::size_t i = 0; i < std::size(AtomNames); ++i) {
        if (std::strcmp(AtomNames[i], name) != 0) continue;
        if (GAtoms[i] == None) GAtoms[i] = XInternAtom(fl_display, name, False);
        return GAtoms[i];
    }
    // A name not listed: Xlib keeps it after the first ask.
    return XInternAtom(fl_display, name, False);
}

void SetXProperty(Window window, Atom property, Atom type, const std::vector<long>& items, int mode)
{
    // Xlib takes format-32 data as an array of long, whatever long's size.
    XChangeProperty(fl_display, window, property, type, 32, mode,
                    reinterpret_cast<const unsigned char*>(items.data()), static_cast<int>(items.size()));
}

void SetXAtoms(Window window, Atom property, const std::vector<Atom>& atoms, int mode)
{
    // Atom is an unsigned long, so the list is copied item by item into the array of long that
    // format 32 needs.
    SetXProperty(window, property, XA_ATOM, std::vector<long>(atoms.begin(), atoms.end()), mode);
}

void SetXCardinals(Window window, Atom property, const std::vector<long>& values, int mode)
{
    SetXProperty(window, property, XA_CARDINAL, values, mode);
}

void SetXString(Window window, Atom property, Atom type, const std::string& text)
{
    XChangeProperty(fl_display, window, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

void SetXStrings(Window window, Atom property, Atom type, const std::vector<std::string>& texts)
{
    std::string joined;
    for (const std::string& text : texts) {
        joined += text;
        // Appended as a char, the NUL counts in the length sent: "a" and "b" go out as four bytes.
        joined += '\0';
    }
    SetXString(window, property, type, joined);
}

bool GetXProperty(Window window, Atom property, Atom type, long maxItems, std::vector<long>& items)
{
    items.clear();
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(fl_display, window, property, 0, maxItems, False, type, &actualType,
                                          &format, &count, &after, &data);
    // Success alone is not enough: the call also succeeds for a missing property or one of another
    // type, and then returns no items.
    const bool ok = status == Success && actualType == type && format == 32 && data;
    if (ok) {
        const long* values = reinterpret_cast<const long*>(data);
        items.assign(values, values + count);
    }
    // Xlib may hand back a buffer even when the type or format does not match, so it is freed on
    // both outcomes.
    if (data) XFree(data);
    return ok;
}
