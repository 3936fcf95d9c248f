#pragma once
#include <X11/Xlib.h>

// The few places where the program reaches past FLTK's public interface,
// each worth its keep in memory or behaviour, gathered here so that a new
// FLTK is checked in one file. They hold for FLTK 1.3 as Debian builds it
// (1.3.8, with the static archive libfltk.a); CMake refuses any other
// minor version; the test fltk_assumptions looks in the archive for what 1
// to 3 rely on, and the end-to-end tests use each (a dead key in the Run
// field, no input method at start, an access key typed in lower case, a
// pasted line); the test font_release checks 5.
//
// 1. The input context. FLTK 1.3 keeps the X input context it passes key
//    events through in the global fl_xim_ic, declared in no installed
//    header. The program opens its own input method only while a text
//    field has the focus (x11/inputmethod.cpp) and puts the context there.
// 2. The refused input method. The program is linked with --wrap=XOpenIM
//    (platform/CMakeLists.txt), so that FLTK's XOpenIM as it opens the
//    display finds no input method and reads no compose table. The linker
//    can redirect the call only inside the objects it links: FLTK must be
//    linked from the static archive.
// 3. FLTK's warning about that. FLTK 1.3 then warns "XOpenIM() failed",
//    matched by that exact text (the format string it passes).
// 4. The event text. Fl::e_text and Fl::e_length are public members that
//    FLTK marks "should be private": the menu's access keys upper-case the
//    typed letter in place, and the single-line field shortens a paste's
//    length for one call.
// 5. The fonts it opened. FLTK keeps each face's opened sizes, with their
//    Xft fonts, in its font table for good, and never closes a font.
//    Fl::set_font, given a name other than the face's, deletes the face's
//    sizes without closing their fonts, and the next text of that face
//    opens them anew. The program adds no faces (Fl::set_font with a new
//    number), so the FL_FREE_FONT built-in faces are all there are. The
//    fonts are closed by the text libraries (x11/fontlibraries.cpp), which
//    listed them as they were opened, once FLTK has forgotten them.
//    The table itself is built in; the first Fl::set_font copies it to the
//    heap, where it stays.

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

// Makes FLTK forget every font it opened (5): each face is set to another
// name and back.
void ForgetFltkFonts();

// Has FLTK copy its font table to the heap now (5), as forgetting the fonts
// would the first time: changes no face.
void PlaceFltkFontTable();
