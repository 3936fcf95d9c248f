#include "platform/memory/fontlibraries.h"

#include "platform/memory/givingback.h"

#include "platform/base/debuglog.h"
#include "platform/memory/displayrecords.h"
#include "platform/memory/lazylibrary.h"

#include <algorithm>
#include <cstdarg>
#include <iterator>
#include <type_traits>
#include <vector>

#include <link.h>

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xft/Xft.h>

// FLTK draws text with Xft and fontconfig. The status window shows no text,
// and loading them (with FreeType, expat, libpng, zlib and brotli behind them)
// cost every start eight libraries' mapping and relocation. The program is
// not linked against them: FLTK's calls land on the functions below, which
// load the library on the first call and pass the call on. Nothing else in
// the program may call these libraries directly.
//
// Everything FLTK gets from them is known here, so that all of it can be
// given back once no text is on screen (UnloadTextLibraries):
// - the fonts it opens are listed, to be closed;
// - the drawing surface it keeps for good is ours: FLTK holds a stand-in,
//   and the real XftDraw behind it is made when text is drawn and destroyed
//   with the libraries;
// - the patterns it builds are counted: fontconfig may be shut down only
//   when none is left, or it would abort on the caches they still hold.

namespace {

// FLTK holds a stand-in in place of an XftDraw (below): it can do nothing but
// hand it back, as long as Xft's header keeps the record to itself.
template <typename T, typename = void>
struct TComplete : std::false_type {};
template <typename T>
struct TComplete<T, std::void_t<decltype(sizeof(T))>> : std::true_type {};
static_assert(!TComplete<XftDraw>::value, "Xft's header describes XftDraw: FLTK may read through the stand-in");

// Xft opens FreeType's library for its faces and never closes it; it is
// closed here before Xft goes. Known of the releases of Xft 2.3; another
// might close it itself, and it is then kept.
constexpr int XftKnownFrom = 20300;
constexpr int XftKnownTo = 20399;

// fontconfig up to 2.17 frees at FcFini all it made since it was loaded, and
// can be unloaded then, as long as Xft's FcInit came before any other call
// (UsedFontconfig): 2.17 counts its initialisations, and a call made before
// FcInit counts as one that no FcFini undoes, keeping the names it
// registered (about 0.6 kB) for good. A newer one is shut down and stays
// loaded, its next FcInit taking up what it kept.
constexpr int FontconfigUnloadsTo = 21799;

void (*GBeforeTextLoads)() = nullptr;

void BeforeLoad();

TLazyLibrary Xft("libXft.so.2", BeforeLoad);
TLazyLibrary Fontconfig("libfontconfig.so.1", BeforeLoad);
// Shut down (FcFini) and kept loaded, until FLTK next calls it.
bool GFontconfigFinished = false;

// A function of the libraries that FLTK does not call, looked up each time
// (only the unloading needs them).
template <typename Function>
Function Lookup(TLazyLibrary& library, const char* name)
{
    return reinterpret_cast<Function>(library.Symbol(name));
}

// What FLTK holds in place of an XftDraw.
struct TDraw {
    Display* display;
    Drawable drawable;
    Visual* visual;
    Colormap colormap;
    XftDraw* real; // null while the libraries are not loaded
};

// FLTK makes one surface and keeps it. Made as text is first drawn, amid
// what the text brings to the heap, its stand-in and the list's first block
// would each hold a page of that once it is given back: the first few
// stand-ins are here, and the list is sized before the libraries load.
TDraw GFirstDraws[4];
std::size_t GFirstDrawsUsed = 0;
std::vector<TDraw*> GDraws;
std::vector<XftFont*> GFonts; // one entry per open, as each open is closed
long GPatterns = 0;           // patterns handed to FLTK and not yet given back

// The objects loaded before the text libraries were: what is loaded beyond
// them once those have gone stays for good, and is logged.
constexpr std::size_t MostObjects = 256;
ElfW(Addr) GObjectsBefore[MostObjects];
std::size_t GObjectsBeforeCount = 0;

int NoteObject(dl_phdr_info* object, std::size_t, void*)
{
    if (GObjectsBeforeCount < MostObjects) GObjectsBefore[GObjectsBeforeCount++] = object->dlpi_addr;
    return 0;
}

int LogKeptObject(dl_phdr_info* object, std::size_t, void*)
{
    const ElfW(Addr)* begin = GObjectsBefore;
    const ElfW(Addr)* end = begin + GObjectsBeforeCount;
    if (std::find(begin, end, object->dlpi_addr) == end && object->dlpi_name && object->dlpi_name[0])
        DebugLog("loaded with the text and kept for good by a library: %s", object->dlpi_name);
    return 0;
}

bool Loaded()
{
    return Xft.Loaded() || (Fontconfig.Loaded() && !GFontconfigFinished);
}

// Once per load: before the first of the libraries, whichever FLTK calls first.
void BeforeLoad()
{
    static bool running = false;
    if (running || Loaded()) return;
    running = true;
    GObjectsBeforeCount = 0;
    dl_iterate_phdr(NoteObject, nullptr);
    GDraws.reserve(std::size(GFirstDraws));
    if (GBeforeTextLoads) GBeforeTextLoads();
    running = false;
}

// Whether Xft has initialised fontconfig since it was loaded.
bool GXftInitialised = false;

// fontconfig for a call of FLTK's: one that was shut down and kept is in use
// again, as a load would have it. FLTK builds its first pattern before Xft
// initialises fontconfig (XftInit, at Xft's first font): 2.17 then counts an
// initialisation of its own that the one FcFini does not undo. So Xft
// initialises it first, as it would with its first font.
TLazyLibrary& UsedFontconfig()
{
    if (GFontconfigFinished) {
        BeforeLoad();
        GFontconfigFinished = false;
    }
    if (!GXftInitialised) {
        GXftInitialised = true;
        Lookup<decltype(&XftInit)>(Xft, "XftInit")(nullptr);
    }
    return Fontconfig;
}

// Whether this Xft is one whose FreeType library may be closed here.
bool XftKeepsFreeTypeForGood()
{
    const int version = Lookup<decltype(&XftGetVersion)>(Xft, "XftGetVersion")();
    if (version >= XftKnownFrom && version <= XftKnownTo) return true;
    DebugLog("text libraries kept: Xft %d is not known to keep FreeType's library for good", version);
    return false;
}

TDraw* Stand(XftDraw* draw)
{
    return reinterpret_cast<TDraw*>(draw);
}

XftDraw* RealDraw(XftDraw* draw)
{
    TDraw* stand = Stand(draw);
    if (!stand->real)
        stand->real = Real<&XftDrawCreate>(Xft, "XftDrawCreate")(stand->display, stand->drawable, stand->visual,
                                                                 stand->colormap);
    return stand->real;
}

XftFont* Opened(XftFont* font)
{
    if (font) GFonts.push_back(font);
    return font;
}

} // namespace

// FreeType from 2.14 on loads HarfBuzz as its auto-hinter starts, for good:
// HarfBuzz brings GLib, which never unloads, and holds FreeType, so that
// none of them would go with the text. FreeType first asks the program for
// hb_version_atleast, and takes HarfBuzz only where that says it is recent
// enough: here it never is, and FreeType hints as it does where it was built
// without HarfBuzz (the program's text is in scripts it needs no shaping
// for). Should a FreeType load HarfBuzz still, it stays, and is logged.
extern "C" __attribute__((visibility("default"))) int hb_version_atleast(unsigned, unsigned, unsigned)
{
    return 0;
}

#if defined(__SANITIZE_ADDRESS__)
// fontconfig leaks a few blocks of its configuration in any program that asks
// it for a font, and glibc the list of languages a catalogue is looked up
// under when the locale changes: not the program's to mend, nor a reason to
// fail its build.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:argz_add_sep\n";
}
#endif

void SetBeforeTextLoads(void (*hook)())
{
    GBeforeTextLoads = hook;
}

bool TextLibrariesLoaded()
{
    return Loaded();
}

bool UnloadTextLibraries()
{
    if (!TextLibrariesLoaded()) return true;
    // A pattern FLTK still holds would keep fontconfig's caches, and
    // fontconfig aborts when shut down with a cache in use.
    if (GPatterns != 0 || !fl_display) {
        DebugLog("text libraries kept: %ld font patterns still held", GPatterns);
        return false;
    }
    if (Xft.Loaded() && !XftKeepsFreeTypeForGood()) return false;
    if (Xft.Loaded()) {
        for (TDraw* draw : GDraws) {
            if (draw->real) Lookup<decltype(&XftDrawDestroy)>(Xft, "XftDrawDestroy")(draw->real);
            draw->real = nullptr;
        }
        // Xft opened FreeType for its faces and never closes it: its handle
        // is reached through a face, before the faces go.
        FT_Library freetype = nullptr;
        if (!GFonts.empty()) {
            if (FT_Face face = Lookup<decltype(&XftLockFace)>(Xft, "XftLockFace")(GFonts.front())) {
                if (face->glyph) freetype = face->glyph->library;
                Lookup<decltype(&XftUnlockFace)>(Xft, "XftUnlockFace")(GFonts.front());
            }
        }
        for (XftFont* font : GFonts) Lookup<decltype(&XftFontClose)>(Xft, "XftFontClose")(fl_display, font);
        // Its block was made amid the text's heap: it goes with the text.
        std::vector<XftFont*>().swap(GFonts);
        // Xft keeps its font cache and settings on the display until it
        // closes.
        if (!CloseLibraryOnDisplay(fl_display, Xft.Symbol("XftDrawCreate"))) {
            DebugLog("text libraries kept: Xft holds more than a close hook on the display");
            return false;
        }
        // Found through Xft, which loaded FreeType: a dlopen of it, with the
        // release's thread running beside the window's, would have the loader
        // make a block it keeps for good.
        if (freetype) {
            if (auto done = reinterpret_cast<decltype(&FT_Done_FreeType)>(Xft.Find("FT_Done_FreeType")))
                done(freetype);
        }
    }
    Lookup<decltype(&FcFini)>(Fontconfig, "FcFini")();
    Xft.Unload();
    GXftInitialised = false;
    const int fontconfig = Lookup<decltype(&FcGetVersion)>(Fontconfig, "FcGetVersion")();
    if (fontconfig <= FontconfigUnloadsTo) {
        Fontconfig.Unload();
    } else {
        GFontconfigFinished = true;
        DebugLog("fontconfig %d shut down and kept loaded: it keeps blocks for good once loaded", fontconfig);
    }
    DebugLog("text libraries and fonts given back");
    dl_iterate_phdr(LogKeptObject, nullptr);
    return true;
}

extern "C" {

// ---- Xft ----------------------------------------------------------------------

XftDraw* XftDrawCreate(Display* display, Drawable drawable, Visual* visual, Colormap colormap)
{
    const TDraw made{display, drawable, visual, colormap, nullptr};
    if (GFirstDrawsUsed < std::size(GFirstDraws)) {
        GFirstDraws[GFirstDrawsUsed] = made;
        GDraws.push_back(&GFirstDraws[GFirstDrawsUsed++]);
    } else {
        GDraws.push_back(new TDraw(made));
    }
    XftDraw* draw = reinterpret_cast<XftDraw*>(GDraws.back());
    RealDraw(draw);
    return draw;
}

// FLTK points its surface at each window it draws text in, and at a window
// of its own when that one goes: no need to load the libraries for that.
void XftDrawChange(XftDraw* draw, Drawable drawable)
{
    TDraw* stand = Stand(draw);
    stand->drawable = drawable;
    if (stand->real) Real<&XftDrawChange>(Xft, "XftDrawChange")(stand->real, drawable);
}

Bool XftDrawSetClip(XftDraw* draw, Region region)
{
    return Real<&XftDrawSetClip>(Xft, "XftDrawSetClip")(RealDraw(draw), region);
}

void XftDrawString32(XftDraw* draw, const XftColor* color, XftFont* font, int x, int y, const FcChar32* text,
                     int length)
{
    Real<&XftDrawString32>(Xft, "XftDrawString32")(RealDraw(draw), color, font, x, y, text, length);
}

void XftTextExtents32(Display* display, XftFont* font, const FcChar32* text, int length, XGlyphInfo* extents)
{
    Real<&XftTextExtents32>(Xft, "XftTextExtents32")(display, font, text, length, extents);
}

FcPattern* XftFontMatch(Display* display, int screen, const FcPattern* pattern, FcResult* result)
{
    FcPattern* match = Real<&XftFontMatch>(Xft, "XftFontMatch")(display, screen, pattern, result);
    if (match) ++GPatterns;
    return match;
}

// The pattern is Xft's once a font is opened.
XftFont* XftFontOpenPattern(Display* display, FcPattern* pattern)
{
    XftFont* font = Real<&XftFontOpenPattern>(Xft, "XftFontOpenPattern")(display, pattern);
    if (font) --GPatterns;
    return Opened(font);
}

XftFont* XftFontOpenXlfd(Display* display, int screen, const char* xlfd)
{
    return Opened(Real<&XftFontOpenXlfd>(Xft, "XftFontOpenXlfd")(display, screen, xlfd));
}

// Its arguments cannot be passed on, so it is built as Xft builds it: the
// pattern from the arguments, matched, then opened.
XftFont* XftFontOpen(Display* display, int screen, ...)
{
    va_list arguments;
    va_start(arguments, screen);
    FcPattern* pattern = FcPatternVaBuild(nullptr, arguments);
    va_end(arguments);
    if (!pattern) return nullptr;
    FcResult result;
    FcPattern* match = XftFontMatch(display, screen, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return nullptr;
    XftFont* font = XftFontOpenPattern(display, match);
    if (!font) FcPatternDestroy(match);
    return font;
}

// ---- fontconfig ---------------------------------------------------------------

FcPattern* FcPatternCreate()
{
    FcPattern* pattern = Real<&FcPatternCreate>(UsedFontconfig(), "FcPatternCreate")();
    if (pattern) ++GPatterns;
    return pattern;
}

FcPattern* FcPatternVaBuild(FcPattern* pattern, va_list arguments)
{
    FcPattern* built = Real<&FcPatternVaBuild>(UsedFontconfig(), "FcPatternVaBuild")(pattern, arguments);
    if (built && !pattern) ++GPatterns;
    return built;
}

void FcPatternDestroy(FcPattern* pattern)
{
    if (pattern) --GPatterns;
    Real<&FcPatternDestroy>(UsedFontconfig(), "FcPatternDestroy")(pattern);
}

FcBool FcPatternAddInteger(FcPattern* pattern, const char* object, int value)
{
    return Real<&FcPatternAddInteger>(UsedFontconfig(), "FcPatternAddInteger")(pattern, object, value);
}

FcBool FcPatternAddDouble(FcPattern* pattern, const char* object, double value)
{
    return Real<&FcPatternAddDouble>(UsedFontconfig(), "FcPatternAddDouble")(pattern, object, value);
}

FcBool FcPatternAddString(FcPattern* pattern, const char* object, const FcChar8* value)
{
    return Real<&FcPatternAddString>(UsedFontconfig(), "FcPatternAddString")(pattern, object, value);
}

FcBool FcPatternAddMatrix(FcPattern* pattern, const char* object, const FcMatrix* value)
{
    return Real<&FcPatternAddMatrix>(UsedFontconfig(), "FcPatternAddMatrix")(pattern, object, value);
}

void FcMatrixRotate(FcMatrix* matrix, double cosine, double sine)
{
    Real<&FcMatrixRotate>(UsedFontconfig(), "FcMatrixRotate")(matrix, cosine, sine);
}

int FcUtf8ToUcs4(const FcChar8* source, FcChar32* destination, int length)
{
    return Real<&FcUtf8ToUcs4>(UsedFontconfig(), "FcUtf8ToUcs4")(source, destination, length);
}

FcBool FcUtf8Len(const FcChar8* text, int length, int* characters, int* width)
{
    return Real<&FcUtf8Len>(UsedFontconfig(), "FcUtf8Len")(text, length, characters, width);
}

} // extern "C"
