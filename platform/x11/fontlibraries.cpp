#include <FL/Fl.H>
#include <X11/Xft/Xft.h>
#include <dlfcn.h>

#include <cstdarg>

// FLTK draws text with Xft and fontconfig. The status window shows no text,
// and loading them (with FreeType, expat, libpng, zlib and brotli behind them)
// cost every start eight libraries' mapping and relocation. The program is
// not linked against them: FLTK's calls land on the functions below, which
// load the library on the first call and pass the call on. Nothing else in
// the program may call these libraries directly.

namespace {

class TLazyLibrary {
public:
    constexpr explicit TLazyLibrary(const char* soname) : FSoname(soname) {}

    void* Symbol(const char* name)
    {
        if (!FHandle) {
            FHandle = dlopen(FSoname, RTLD_NOW | RTLD_LOCAL);
            // Without them FLTK can draw no text at all: the program is
            // installed with these libraries, as it would not start without
            // them had it been linked to them.
            if (!FHandle) Fl::fatal("%s", dlerror());
        }
        void* symbol = dlsym(FHandle, name);
        if (!symbol) Fl::fatal("%s", dlerror());
        return symbol;
    }

private:
    const char* FSoname;
    void* FHandle = nullptr;
};

TLazyLibrary Xft("libXft.so.2");
TLazyLibrary Fontconfig("libfontconfig.so.1");

// The real function behind one of ours, looked up once. Function is ours,
// and gives the type.
template <auto Function>
auto Real(TLazyLibrary& library, const char* name)
{
    static const auto real = reinterpret_cast<decltype(Function)>(library.Symbol(name));
    return real;
}

} // namespace

extern "C" {

// ---- Xft ----------------------------------------------------------------------

XftDraw* XftDrawCreate(Display* display, Drawable drawable, Visual* visual, Colormap colormap)
{
    return Real<&XftDrawCreate>(Xft, "XftDrawCreate")(display, drawable, visual, colormap);
}

void XftDrawChange(XftDraw* draw, Drawable drawable)
{
    Real<&XftDrawChange>(Xft, "XftDrawChange")(draw, drawable);
}

Bool XftDrawSetClip(XftDraw* draw, Region region)
{
    return Real<&XftDrawSetClip>(Xft, "XftDrawSetClip")(draw, region);
}

void XftDrawString32(XftDraw* draw, const XftColor* color, XftFont* font, int x, int y, const FcChar32* text,
                     int length)
{
    Real<&XftDrawString32>(Xft, "XftDrawString32")(draw, color, font, x, y, text, length);
}

void XftTextExtents32(Display* display, XftFont* font, const FcChar32* text, int length, XGlyphInfo* extents)
{
    Real<&XftTextExtents32>(Xft, "XftTextExtents32")(display, font, text, length, extents);
}

FcPattern* XftFontMatch(Display* display, int screen, const FcPattern* pattern, FcResult* result)
{
    return Real<&XftFontMatch>(Xft, "XftFontMatch")(display, screen, pattern, result);
}

XftFont* XftFontOpenPattern(Display* display, FcPattern* pattern)
{
    return Real<&XftFontOpenPattern>(Xft, "XftFontOpenPattern")(display, pattern);
}

XftFont* XftFontOpenXlfd(Display* display, int screen, const char* xlfd)
{
    return Real<&XftFontOpenXlfd>(Xft, "XftFontOpenXlfd")(display, screen, xlfd);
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
    return Real<&FcPatternCreate>(Fontconfig, "FcPatternCreate")();
}

FcPattern* FcPatternVaBuild(FcPattern* pattern, va_list arguments)
{
    return Real<&FcPatternVaBuild>(Fontconfig, "FcPatternVaBuild")(pattern, arguments);
}

void FcPatternDestroy(FcPattern* pattern)
{
    Real<&FcPatternDestroy>(Fontconfig, "FcPatternDestroy")(pattern);
}

FcBool FcPatternAddInteger(FcPattern* pattern, const char* object, int value)
{
    return Real<&FcPatternAddInteger>(Fontconfig, "FcPatternAddInteger")(pattern, object, value);
}

FcBool FcPatternAddDouble(FcPattern* pattern, const char* object, double value)
{
    return Real<&FcPatternAddDouble>(Fontconfig, "FcPatternAddDouble")(pattern, object, value);
}

FcBool FcPatternAddString(FcPattern* pattern, const char* object, const FcChar8* value)
{
    return Real<&FcPatternAddString>(Fontconfig, "FcPatternAddString")(pattern, object, value);
}

FcBool FcPatternAddMatrix(FcPattern* pattern, const char* object, const FcMatrix* value)
{
    return Real<&FcPatternAddMatrix>(Fontconfig, "FcPatternAddMatrix")(pattern, object, value);
}

void FcMatrixRotate(FcMatrix* matrix, double cosine, double sine)
{
    Real<&FcMatrixRotate>(Fontconfig, "FcMatrixRotate")(matrix, cosine, sine);
}

int FcUtf8ToUcs4(const FcChar8* source, FcChar32* destination, int length)
{
    return Real<&FcUtf8ToUcs4>(Fontconfig, "FcUtf8ToUcs4")(source, destination, length);
}

FcBool FcUtf8Len(const FcChar8* text, int length, int* characters, int* width)
{
    return Real<&FcUtf8Len>(Fontconfig, "FcUtf8Len")(text, length, characters, width);
}

} // extern "C"
