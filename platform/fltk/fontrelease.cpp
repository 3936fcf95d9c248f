#include "platform/fltk/fontrelease.h"

#include "platform/files/exception.h"
#include "platform/memory/filepages.h"
#include "platform/memory/heaptrim.h"
#include "platform/memory/stackpages.h"
#include "platform/fltk/fltkinternals.h"
#include "platform/memory/fontlibraries.h"

#include <FL/Fl.H>
#include <FL/x.H>

namespace {

int GTextShown = 0;

bool TextLoaded()
{
    return TextLibrariesLoaded();
}

// FLTK's font table, which it keeps for good from the first text, is made
// before the text libraries load, not amid what loading them leaves on the
// heap: once that is freed, its page would stay for it.
void BeforeTextLoads()
{
    PlaceFltkFontTable();
}

const bool GBeforeTextLoadsSet = [] {
    SetBeforeTextLoads(BeforeTextLoads);
    return true;
}();

// The code pages the text, menus and dialogs ran, then the stack that a deep
// call chain (font matching) and reading the map just now dirtied: the
// clock's own come back on its next tick. A timer's callback runs near the
// top of the stack.
void GiveBackUnusedPages()
{
    GiveBackFilePages();
    GiveBackStackPages();
}

void QuietWhileOver(void*)
{
    Guarded([] {
        if (GTextShown != 0 || !ReleaseFonts()) return;
        GiveBackUnusedPages();
    });
}

void StartOver(void*)
{
    // Text up now, or closed and waiting for its own quiet while, gives back
    // these pages as it goes.
    Guarded([] {
        if (GTextShown == 0 && !TextLoaded()) GiveBackUnusedPages();
    });
}

} // namespace

TTextOnScreen::TTextOnScreen()
{
    ++GTextShown;
    Fl::remove_timeout(QuietWhileOver);
}

TTextOnScreen::~TTextOnScreen()
{
    if (--GTextShown == 0 && TextLoaded()) Fl::add_timeout(FontQuietSeconds, QuietWhileOver);
}

void GiveBackStartPagesLater()
{
    Fl::remove_timeout(StartOver);
    Fl::add_timeout(StartQuietSeconds, StartOver);
}

bool ReleaseFonts()
{
    if (!TextLoaded()) return true;
    ForgetFltkFonts();
    bool released = false;
    RunAndTrimHeap([](void* result) { *static_cast<bool*>(result) = UnloadTextLibraries(); }, &released);
    return released;
}
