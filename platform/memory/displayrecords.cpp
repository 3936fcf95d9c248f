/*
 * Compares the load address dladdr reports for each hook with that of function's library: a first
 * pass over the display's extension records only looks, a second unhooks and runs.
 */
#include "platform/memory/displayrecords.h"

#include <X11/Xlibint.h>
#include <dlfcn.h>

bool CloseLibraryOnDisplay(Display* display, void* function)
{
    Dl_info library;
    if (!display || !function || !dladdr(function, &library)) return false;
    auto inLibrary = [&library](auto hook) {
        Dl_info info;
        return hook && dladdr(reinterpret_cast<void*>(hook), &info) && info.dli_fbase == library.dli_fbase;
    };
    // Every record is checked before one is changed, so a refusal leaves the list whole.
    for (_XExtension* e = display->ext_procs; e; e = e->next) {
        if (inLibrary(e->create_GC) || inLibrary(e->copy_GC) || inLibrary(e->flush_GC) || inLibrary(e->free_GC) ||
            inLibrary(e->create_Font) || inLibrary(e->free_Font) || inLibrary(e->error) ||
            inLibrary(e->error_string) || inLibrary(e->error_values) || inLibrary(e->before_flush))
            return false;
    }
    // link is the pointer that leads to the record, so the head unlinks like the others.
    for (_XExtension** link = &display->ext_procs; *link;) {
        _XExtension* e = *link;
        const CloseDisplayType close = e->close_display;
        if (!inLibrary(close)) {
            link = &e->next;
            continue;
        }
        // A record with a name is a server extension's, whose codes its
        // library may still hold: it stays, without the hook.
        const bool own = !e->name;
        LockDisplay(display);
        if (own) *link = e->next;
        else e->close_display = nullptr;
        UnlockDisplay(display);
        // Already unhooked, it can't run again when the display closes; e->codes lies in the
        // record, which is therefore freed only afterwards.
        close(display, &e->codes);
        if (own) Xfree(e);
        else link = &e->next;
    }
    return true;
}
