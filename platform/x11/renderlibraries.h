#pragma once

// libXrender and libXcursor are loaded when FLTK first calls them, not
// linked (renderlibraries.cpp): FLTK composes images with an alpha channel
// through the first and makes cursors from images through the second, and
// the program does neither while it runs idle. Xft loads libXrender itself,
// with the text. Once loaded, they stay.

// Whether the program has loaded them for FLTK by now.
bool RenderLibraryLoaded();
bool CursorLibraryLoaded();
