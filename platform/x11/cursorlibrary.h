#pragma once

// libXcursor is loaded when FLTK first calls it, not linked
// (cursorlibrary.cpp): FLTK makes a cursor from an image through it, which
// the program never asks for. Xlib loads it by itself for a themed cursor.
// Once loaded, it stays.

// Whether the program has loaded it for FLTK by now.
bool CursorLibraryLoaded();
