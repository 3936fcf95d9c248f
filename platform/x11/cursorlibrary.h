#pragma once

// libXcursor is loaded when the program first needs it, not linked
// (cursorlibrary.cpp): for a cursor of the user's theme, which FLTK asks of
// XCreateFontCursor (the Run field's I-beam), and for a cursor from an
// image, which FLTK makes through it and the program never asks for.
//
// Left to itself, Xlib would load it for the first cursor and keep it for
// good (its data, and its records on the heap). The program's
// XCreateFontCursor does what Xlib's does, with the library loaded on the
// library heap, so that it can go with the text it came with. The cursors
// made stay: they are the server's.

// Whether the program has it loaded now.
bool CursorLibraryLoaded();

// Unloads it, once its hooks on the display are run and gone. True when it
// is not loaded (any more).
bool UnloadCursorLibrary();
