#include "platform/x11/xlibkeptstate.h"

#include "platform/files/debuglog.h"

#include <cstring>

#include <X11/extensions/Xrender.h>
#include <X11/keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlibint.h>

namespace {

// The head of the record Xlib keeps of XKB on a display (display->xkb_info,
// XkbInfoRec in libX11's XKBlibint.h, which is not installed), as it has
// been laid out since XKB came to Xlib. Xlib loads the map when a lookup
// finds desc null; it frees it and clears the two flags and the changes
// when it loads a new keyboard's.
struct TXkbInfoHead {
    unsigned flags;
    unsigned xlibControls;
    XExtCodes* codes;
    int serverMajor;
    int serverMinor;
    unsigned selectedEvents;
    unsigned short selectedNewKeyboardDetails;
    unsigned short selectedMapDetails;
    XkbDescRec* desc;
    XkbMapChangesRec changes;
};

constexpr unsigned XkbMapPending = 1u << 0;
constexpr unsigned XkbNewKeyboard = 1u << 1;

// Whether codes are those of Xlib's own record of XKB on the display, made
// as it first used XKB there.
bool AreXkbCodes(Display* display, const XExtCodes* codes)
{
    for (const _XExtension* e = display->ext_procs; e; e = e->next) {
        if (e->name && std::strcmp(e->name, XkbName) == 0) return codes == &e->codes;
    }
    return false;
}

bool FreeXkbMap(Display* display)
{
    auto* info = reinterpret_cast<TXkbInfoHead*>(display->xkb_info);
    // A record laid out otherwise would not point at XKB's codes first, nor
    // then at a map of this display's key codes: nothing is read through a
    // pointer before the first holds.
    if (!info || !info->codes) return false;
    const auto unknown = [] {
        DebugLog("keyboard map kept: Xlib's record of XKB is not laid out as known");
        return false;
    };
    if (!AreXkbCodes(display, info->codes)) return unknown();
    XkbDescRec* map = info->desc;
    if (!map) return false;
    if (map->dpy != display || map->min_key_code != display->min_keycode ||
        map->max_key_code != display->max_keycode)
        return unknown();
    info->desc = nullptr;
    info->flags &= ~(XkbMapPending | XkbNewKeyboard);
    info->changes.changed = 0;
    XkbFreeKeyboard(map, XkbAllComponentsMask, True);
    return true;
}

// As Xlib frees it on a MappingNotify.
bool FreeCoreMap(Display* display)
{
    if (!display->keysyms) return false;
    Xfree(display->keysyms);
    display->keysyms = nullptr;
    if (display->modifiermap) {
        XFreeModifiermap(display->modifiermap);
        display->modifiermap = nullptr;
    }
    return true;
}

} // namespace

void MakeXlibKeptState(Display* display)
{
    if (!display) return;
    // Any keysym will do: the lookup loads the whole map, as a key would.
    XKeysymToKeycode(display, XK_space);
    // The first lookup fetches the whole list; the screen's visual is the
    // one text is drawn on.
    XRenderFindVisualFormat(display, DefaultVisual(display, DefaultScreen(display)));
}

void FreeXlibSpareEventNodes(Display* display)
{
    if (!display) return;
    // The list is the display's own (Xlibint.h, the header Xlib's extensions
    // are written against); its nodes come from malloc, as Xlib frees them
    // when the display closes.
    LockDisplay(display);
    _XQEvent* node = display->qfree;
    display->qfree = nullptr;
    UnlockDisplay(display);
    while (node) {
        _XQEvent* next = node->next;
        free(node);
        node = next;
    }
}

bool FreeXlibKeyboardMap(Display* display)
{
    if (!display) return false;
    LockDisplay(display);
    const bool xkb = FreeXkbMap(display);
    const bool core = FreeCoreMap(display);
    UnlockDisplay(display);
    return xkb || core;
}
