#include "platform/fltk/fontrelease.h"

#include "platform/files/exception.h"
#include "platform/fltk/fltkinternals.h"
#include "platform/memory/givingback.h"

#include <FL/Fl.H>
#include <FL/x.H>

namespace {

int GTextShown = 0;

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

void QuietWhileOver(void*)
{
    Guarded([] {
        // The code pages the text, menus and dialogs ran, then the stack that
        // font matching dirtied: the clock's own come back on its next tick.
        if (GTextShown != 0 || !ReleaseFonts()) return;
        GiveBackUnusedPages();
    });
}

void StartOver(void*)
{
    // Text up now, or closed and waiting for its own quiet while, gives back
    // these pages as it goes.
    Guarded([] {
        if (GTextShown == 0 && !TextLibrariesLoaded()) GiveBackUnusedPages();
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
    if (--GTextShown == 0 && TextLibrariesLoaded() && !KeepMemory(TMemoryPiece::Text))
        Fl::add_timeout(FontQuietSeconds, QuietWhileOver);
}

void GiveBackStartPagesLater()
{
    Fl::remove_timeout(StartOver);
    Fl::add_timeout(StartQuietSeconds, StartOver);
}

bool ReleaseFonts()
{
    if (!TextLibrariesLoaded()) return true;
    if (KeepMemory(TMemoryPiece::Text)) return false;
    ForgetFltkFonts();
    return GiveBackTextLibraries();
}
