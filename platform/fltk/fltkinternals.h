#pragma once
#include <X11/Xlib.h>

// The few places where the program reaches past FLTK's public interface,
// each worth its keep in memory or behaviour, gathered here so that a new
// FLTK is checked in one file. They hold for FLTK 1.3 and 1.4 as Debian
// builds them (1.3.8 to 1.3.11, 1.4.3 and 1.4.4, with the static archive
// libfltk.a); CMake refuses any other minor version. The test
// fltk_assumptions looks in the archive (and the program) for what 1 to 3
// and 6 rely on, and the end-to-end tests use each (a dead key in the Run
// field, no input method at start, an access key typed in lower case, a
// pasted line, the desktops on Wayland); the test font_release checks 5.
//
// 1. The input context. FLTK keeps the X input context it passes key
//    events through in a variable declared in no installed header: the
//    global fl_xim_ic in 1.3, the static member xim_ic of its X11 screen
//    driver in 1.4. The program opens its own input method only while a
//    text field has the focus (x11/inputmethod.cpp) and puts the context
//    there. Both versions set it to null when they look for an input method
//    again (as the pointer enters a window) and find none.
// 2. The refused input method. The program is linked with --wrap=XOpenIM
//    (platform/CMakeLists.txt), so that FLTK's XOpenIM as it opens the
//    display finds no input method and reads no compose table. The linker
//    can redirect the call only inside the objects it links: FLTK must be
//    linked from the static archive. 1.4's Fl::disable_im() drops only the
//    input context, with the method open: no public way to keep it shut.
// 3. FLTK's warning about that. FLTK then warns "XOpenIM() failed",
//    matched by that exact text (the format string it passes).
// 4. The event text. Fl::e_text and Fl::e_length are public members that
//    FLTK marks "should be private": the menu's access keys upper-case the
//    typed letter in place, and the single-line field shortens a paste's
//    length for one call. 1.4 has no public setter either.
// 5. The fonts it opened, where FLTK draws text with Xft (1.3; 1.4 built
//    without cairo and pango). FLTK keeps each face's opened sizes, with
//    their Xft fonts, in its font table for good, and never closes a font.
//    Fl::set_font, given a name other than the face's, deletes the face's
//    sizes without closing their fonts, and the next text of that face
//    opens them anew. The program adds no faces (Fl::set_font with a new
//    number), so the FL_FREE_FONT built-in faces are all there are. The
//    fonts are closed by the text libraries (memory/fontlibraries.cpp), which
//    listed them as they were opened, once FLTK has forgotten them.
//    The table itself is built in; the first Fl::set_font copies it to the
//    heap, where it stays. Debian's 1.4 draws text through pango and cairo,
//    linked with the program: there the fonts and libraries stay, and only
//    the rest of what text brought is given back (fontrelease.cpp).
// 6. X11, not Wayland. Debian's 1.4 runs on Wayland as well as X11, and
//    takes Wayland where a compositor answers; the program speaks X11 (to
//    Xwayland there). It sets fl_disable_wayland, FLTK's public switch for
//    that, which FLTK finds by name among the program's dynamic symbols.
// 7. FLTK's own scale. 1.4 scales all its drawing by Xft.dpi (and
//    FLTK_SCALING_FACTOR), and by ctrl-+ and ctrl--; the program scales its
//    windows itself (x11/displayscale.cpp), so it keeps FLTK's scale at 1
//    through 1.4's public Fl::screen_scale and Fl::keyboard_screen_scaling.
//    1.3 has no scale of its own.

// Opens FLTK's display, with FLTK's own scale kept at 1 (7).
void OpenFltkDisplay();

// FLTK's input context (1): the one it passes key events through, or null.
XIC FltkInputContext();
void SetFltkInputContext(XIC context);

// The input method FLTK is not given (2): opened through the real XOpenIM.
XIM OpenRealInputMethod(Display* display);

// The text of the key or paste event being handled (4); writable, and its
// length may be changed for the handler about to run.
char* FltkEventText();
int FltkEventLength();
void SetFltkEventLength(int length);

// Whether FLTK draws text with Xft (5), whose fonts the program can have
// it forget; set by CMake from what the archive calls.
constexpr bool FltkTextThroughXft = PLIM_FLTK_XFT_TEXT;

// Makes FLTK forget every font it opened (5): each face is set to another
// name and back.
void ForgetFltkFonts();

// Has FLTK copy its font table to the heap now (5), as forgetting the fonts
// would the first time: changes no face.
void PlaceFltkFontTable();
