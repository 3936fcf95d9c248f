#pragma once

// The places where the program relies on how FLTK 1.3 works inside, beyond
// what its interface promises, gathered here so that a new FLTK is checked
// in one file. They hold for FLTK 1.3 as Debian builds it (1.3.8).
//
// 5. The fonts it opened. FLTK keeps each face's opened sizes, with their
//    Xft fonts, in its font table for good, and never closes a font.
//    Fl::set_font, given a name other than the face's, deletes the face's
//    sizes without closing their fonts, and the next text of that face opens
//    them anew. The program adds no faces (Fl::set_font with a new number),
//    so the FL_FREE_FONT built-in faces are all there are. The test
//    font_release checks that the next text opens its fonts again.

// Makes FLTK forget every font it opened: each face is set to another name
// and back. The fonts themselves are closed by the text libraries
// (x11/fontlibraries.cpp), which listed them as they were opened.
void ForgetFltkFonts();
