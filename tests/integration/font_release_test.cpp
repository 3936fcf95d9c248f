// Needs an X display; run through tests/tools/with-xvfb.sh.
// gtest before Xlib, whose macros (None) clash with it.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <dlfcn.h>
#include <malloc.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fltk/fltkinternals.h"
#include "platform/fltk/fontrelease.h"
#include "platform/memory/givingback.h"
#include "platform/x11/xproperty.h"

// Last: its min and max macros would clash with the C++ headers.
#include <X11/Xlibint.h>

namespace {

// Through pango (Debian's FLTK 1.4) the text libraries come linked with the
// program and its fonts stay: nothing of theirs comes or goes.
#define SKIP_UNLESS_XFT_TEXT()                                                                                 \
    if (!FltkTextThroughXft) GTEST_SKIP() << "FLTK draws text through pango, whose fonts stay"

constexpr int Width = 160;
constexpr int Height = 40;

// Whether the process maps a library of that name.
bool Mapped(const std::string& name)
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("/" + name) != std::string::npos) return true;
    return false;
}

// fontconfig's version, asked of the library itself.
int FontconfigVersion()
{
    void* library = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!library) return 0;
    auto* version = reinterpret_cast<int (*)()>(dlsym(library, "FcGetVersion"));
    const int found = version ? version() : 0;
    dlclose(library);
    return found;
}

// The text libraries and fonts the process maps now. A fontconfig newer
// than 2.17 is shut down and stays loaded, and holds FreeType; so would
// HarfBuzz, were a FreeType to load it still.
std::vector<std::string> TextMappings()
{
    static const bool fontconfigStays = FontconfigVersion() > 21799;
    const bool freeTypeHeld = fontconfigStays || Mapped("libharfbuzz.so");
    std::vector<std::string> found;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        for (const char* name : {"libXft.so", "libfontconfig.so", "libfreetype.so", ".ttf", ".otf", ".pcf",
                                 "fontconfig/"}) {
            const std::string library = name;
            if ((freeTypeHeld && library == "libfreetype.so") || (fontconfigStays && library == "libfontconfig.so"))
                continue;
            if (line.find(name) != std::string::npos) {
                found.push_back(line.substr(line.find('/')));
                break;
            }
        }
    }
    return found;
}

// Text in two faces and sizes drawn off screen, read back.
std::vector<unsigned char> DrawText()
{
    const Fl_Offscreen surface = fl_create_offscreen(Width, Height);
    fl_begin_offscreen(surface);
    fl_color(FL_WHITE);
    fl_rectf(0, 0, Width, Height);
    fl_color(FL_BLACK);
    fl_font(FL_HELVETICA, 14);
    fl_draw("Plim 42 %", 4, 16);
    fl_font(FL_HELVETICA_BOLD, 17);
    fl_draw("Wg\xc3\xa9", 4, 36);
    std::vector<unsigned char> pixels(Width * Height * 3);
    fl_read_image(pixels.data(), 0, 0, Width, Height);
    fl_end_offscreen();
    fl_delete_offscreen(surface);
    return pixels;
}

// The heap in use; blocks in malloc's per-thread cache count as in use, so
// the test runs with that cache off (fonts.cmake).
std::size_t HeapInUse()
{
    return mallinfo2().uordblks;
}

// Xlib's records of the extensions on the display, its own and its
// clients' (Xlibint.h).
int ExtensionRecords()
{
    int count = 0;
    for (const _XExtension* e = fl_display->ext_procs; e; e = e->next) ++count;
    return count;
}



class FontRelease : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fl_open_display(); }
};

TEST_F(FontRelease, TextAfterAReleaseLooksAsBeforeAndTheLibrariesLeaveInBetween)
{
    SKIP_UNLESS_XFT_TEXT();
    const std::vector<unsigned char> before = DrawText();
    std::size_t ink = 0;
    for (unsigned char c : before) ink += c < 128;
    ASSERT_GT(ink, 100U) << "no text drawn";
    ASSERT_TRUE(TextLibrariesLoaded());
    ASSERT_FALSE(TextMappings().empty());
    // FreeType found the program's answer and loaded no HarfBuzz.
    EXPECT_FALSE(Mapped("libharfbuzz.so"));

    ASSERT_TRUE(ReleaseFonts());
    EXPECT_FALSE(TextLibrariesLoaded());
    EXPECT_EQ(TextMappings(), std::vector<std::string>());

    EXPECT_EQ(DrawText(), before);
    EXPECT_TRUE(TextLibrariesLoaded());
    EXPECT_TRUE(ReleaseFonts());
}

// What fltkinternals.h (5) assumes: once forgotten, a face's size is opened
// anew by the next text, which loads the libraries again.
TEST_F(FontRelease, FltkOpensAForgottenFontAgain)
{
    SKIP_UNLESS_XFT_TEXT();
    fl_font(FL_HELVETICA, 12);
    const double width = fl_width("Suspend");
    ASSERT_TRUE(ReleaseFonts());
    ASSERT_FALSE(TextLibrariesLoaded());
    fl_font(FL_HELVETICA, 12);
    EXPECT_TRUE(TextLibrariesLoaded()) << "FLTK kept the font it had opened";
    EXPECT_EQ(fl_width("Suspend"), width);
    EXPECT_EQ(fl_height(), [] {
        fl_font(FL_HELVETICA, 12);
        return fl_height();
    }());
}

TEST_F(FontRelease, LoadingAndReleasingAgainAndAgainKeepsNothing)
{
    SKIP_UNLESS_XFT_TEXT();
    // The first rounds settle what FLTK and Xlib keep for good.
    for (int i = 0; i < 3; ++i) {
        DrawText();
        XCreateFontCursor(fl_display, XC_xterm);
        ASSERT_TRUE(ReleaseFonts());
    }
    malloc_trim(0);
    const std::size_t heap = HeapInUse();
    const int records = ExtensionRecords();
    for (int i = 0; i < 20; ++i) {
        DrawText();
        XFreeCursor(fl_display, XCreateFontCursor(fl_display, XC_xterm));
        ASSERT_TRUE(ReleaseFonts());
    }
    EXPECT_EQ(TextMappings(), std::vector<std::string>());
    // Each Xft adds a record to the display for its close hook.
    EXPECT_EQ(ExtensionRecords(), records);
    // Exactly the same, but for a block or two that Xlib or malloc holds at
    // that moment: what a round keeps, twenty keep twenty times.
    EXPECT_LE(HeapInUse(), heap + 64);
}

// Client messages numbered from first, sent to window and waited for.
void SendNumbered(Window window, long first, long count)
{
    for (long n = first; n < first + count; ++n) {
        XEvent sent{};
        sent.xclient.type = ClientMessage;
        sent.xclient.window = window;
        sent.xclient.format = 32;
        sent.xclient.data.l[0] = n;
        XSendEvent(fl_display, window, False, NoEventMask, &sent);
    }
    XSync(fl_display, False);
}

// Drops what the server sent before (FLTK 1.4 asks for more events than
// 1.3), so that the queue holds only what the test sends.
void DropWaitingEvents()
{
    XSync(fl_display, True);
}

// Before the libraries load, FLTK's font table, Xlib's keyboard map and
// RENDER's formats are made and the event queue readied (events put back
// and taken out again): the events already waiting must come out as they
// went in, none of ours among them, and the faces stay as they were.
TEST_F(FontRelease, WhatIsMadeBeforeTheTextLeavesWaitingEventsAndFacesAlone)
{
    ASSERT_TRUE(ReleaseFonts());
    std::vector<std::string> faces;
    for (int face = 0; face < FL_FREE_FONT; ++face) faces.emplace_back(Fl::get_font(face));

    const Window window = XCreateSimpleWindow(fl_display, DefaultRootWindow(fl_display), 0, 0, 1, 1, 0, 0, 0);
    DropWaitingEvents();
    SendNumbered(window, 1, 3);
    ASSERT_EQ(XQLength(fl_display), 3);

    DrawText();
    ASSERT_EQ(TextLibrariesLoaded(), FltkTextThroughXft);
    std::vector<long> received;
    int forNoWindow = 0;
    // What the server sent meanwhile (FLTK 1.4 selects more of its events)
    // is not the point: ours come out, in order.
    while (XQLength(fl_display) > 0) {
        XEvent event;
        XNextEvent(fl_display, &event);
        if (event.type == ClientMessage && event.xclient.window == window)
            received.push_back(event.xclient.data.l[0]);
        if (event.type == ClientMessage && event.xclient.window == None) ++forNoWindow;
    }
    EXPECT_EQ(received, (std::vector<long>{1, 2, 3}));
    EXPECT_EQ(forNoWindow, 0);
    XDestroyWindow(fl_display, window);

    for (int face = 0; face < FL_FREE_FONT; ++face) EXPECT_EQ(Fl::get_font(face), faces[face]) << face;
}


// The names asked as a menu, tooltip or box first shows, by the program or by
// FLTK, are all known from the first ask at start: later asks send nothing
// to the server, and Xlib makes no block for them amid the text's heap.
TEST_F(FontRelease, AtomsAskedLaterAreKnownFromTheFirst)
{
    const Atom state = XAtom("_NET_WM_STATE");
    ASSERT_NE(state, 0u);
    const unsigned long next = NextRequest(fl_display);
    EXPECT_EQ(XAtom("_NET_WM_STATE"), state);
    for (const char* name : {"_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_SUPPORTED", "UTF8_STRING", "WM_STATE"})
        EXPECT_NE(XAtom(name), 0u) << name;
    for (const char* name : {"_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_STATE_MODAL", "_NET_ACTIVE_WINDOW"})
        EXPECT_NE(XInternAtom(fl_display, name, False), 0u) << name;
    EXPECT_EQ(NextRequest(fl_display), next);
    // A name not listed is still asked.
    const Atom other = XAtom("PLIM_TEST_ATOM");
    EXPECT_EQ(other, XInternAtom(fl_display, "PLIM_TEST_ATOM", True));
    EXPECT_NE(other, 0u);
}



// The switch for a bug report: everything stays, and text draws on.
TEST_F(FontRelease, KeepMemoryKeepsTheTextLibrariesAndTheirFonts)
{
    SKIP_UNLESS_XFT_TEXT();
    const std::vector<unsigned char> before = DrawText();
    setenv("PLIM_KEEP_MEMORY", "1", 1);
    EXPECT_FALSE(ReleaseFonts());
    EXPECT_TRUE(TextLibrariesLoaded());
    EXPECT_FALSE(TextMappings().empty());
    EXPECT_EQ(DrawText(), before);
    unsetenv("PLIM_KEEP_MEMORY");
    EXPECT_TRUE(ReleaseFonts());
    EXPECT_EQ(TextMappings(), std::vector<std::string>());
}

TEST_F(FontRelease, NothingToReleaseBeforeAnyText)
{
    // Fresh from a release, as a program is before its first text.
    ASSERT_TRUE(ReleaseFonts());
    EXPECT_TRUE(ReleaseFonts());
    EXPECT_FALSE(TextLibrariesLoaded());
}

} // namespace
