/*
 * Reads and writes window properties through Xlib on the shared fl_display. The list writers meet
 * in SetXProperty, which sends format-32 items, and the text writers meet in SetXString, which
 * sends bytes and replaces the old value. GetXProperty is the one reader, and unlike the writers
 * it waits for the server's reply.
 */
#include "platform/x11/xproperty.h"

#include <FL/x.H>

#include <map>

Atom XAtom(const char* name)
{
    // Interning is a round trip; the names are few and live as long as we do.
    static std::map<std::string, Atom> atoms;
    auto found = atoms.find(name);
    if (found == atoms.end()) found = atoms.emplace(name, XInternAtom(fl_display, name, False)).first;
    return found->second;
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
