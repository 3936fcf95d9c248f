#include "platform/fltk/fontrelease.h"

#include "platform/base/debuglog.h"
#include "platform/base/exception.h"
#include "platform/fltk/fltkinternals.h"
#include "platform/memory/givingback.h"
#include "platform/x11/xlibkeptstate.h"

#include <FL/Fl.H>
#include <FL/x.H>

namespace {

int GTextShown = 0;

#if PLIM_FLTK_XFT_TEXT
// What text brought: its libraries.
bool TextLoaded()
{
    return TextLibrariesLoaded();
}

// Closes the fonts and unloads the text libraries.
bool UnloadText()
{
    ForgetFltkFonts();
    return GiveBackTextLibraries();
}

// What FLTK and Xlib keep for good from the first texts (the font table, the
// keyboard map, RENDER's formats, the event queue's nodes) is made before
// the text libraries load, not amid what loading them leaves on the heap:
// once that is freed, its pages would each stay for one such block.
void BeforeTextLoads()
{
    PlaceFltkFontTable();
    MakeXlibKeptState(fl_display);
}

const bool GBeforeTextLoadsSet = [] {
    SetBeforeTextLoads(BeforeTextLoads);
    return true;
}();
#else
// FLTK draws text through pango and cairo, linked with the program: their
// fonts and libraries stay. The pages the text ran still go.
bool GTextSinceRelease = false;

bool TextLoaded()
{
    return GTextSinceRelease;
}

bool UnloadText()
{
    static bool logged = false;
    if (!logged) DebugLog("fonts kept: FLTK draws text through pango, linked with the program");
    logged = true;
    GTextSinceRelease = false;
    return true;
}
#endif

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
        if (GTextShown == 0 && !TextLoaded()) GiveBackUnusedPages();
    });
}

} // namespace

TTextOnScreen::TTextOnScreen()
{
    ++GTextShown;
#if !PLIM_FLTK_XFT_TEXT
    GTextSinceRelease = true;
#endif
    Fl::remove_timeout(QuietWhileOver);
}

TTextOnScreen::~TTextOnScreen()
{
    if (--GTextShown == 0 && TextLoaded() && !KeepMemory(TMemoryPiece::Text))
        Fl::add_timeout(FontQuietSeconds, QuietWhileOver);
}

bool TextOnScreen()
{
    return GTextShown > 0;
}

void GiveBackStartPagesLater()
{
    Fl::remove_timeout(StartOver);
    Fl::add_timeout(StartQuietSeconds, StartOver);
}

bool ReleaseFonts()
{
    if (!TextLoaded()) return true;
    if (KeepMemory(TMemoryPiece::Text)) return false;
    return UnloadText();
}
