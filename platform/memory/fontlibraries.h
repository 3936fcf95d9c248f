#pragma once

// Xft and fontconfig, with FreeType and the rest behind them, are loaded
// when FLTK first asks for text (fontlibraries.cpp), and can be given back
// once no text is on screen: the fonts, the libraries' mappings and the heap
// they built. The next text loads them again.

// Closes every font and drawing surface the libraries made, lets fontconfig
// and FreeType free what they hold and unloads the libraries (a fontconfig
// that would keep blocks for good stays loaded, shut down). What they built
// lies in many small blocks amid the heap: the caller trims it. FLTK must
// have forgotten its fonts first (ForgetFltkFonts): what it keeps would point
// into the unloaded libraries. False, with the libraries kept, where they
// cannot be unloaded safely; nothing happens when they are not loaded.
bool UnloadTextLibraries();
