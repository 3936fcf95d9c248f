#pragma once

// libXcursor is loaded when FLTK first makes a cursor from an image
// (cursorlibrary.cpp), which the program never asks for: it is not linked.
// Cursors of the user's theme come through Xlib, which loads the library
// itself for the first one and keeps it.

// Whether the program has it loaded now.
bool CursorLibraryLoaded();
