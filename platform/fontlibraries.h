#pragma once

// Whether FLTK has drawn or measured text yet, which loads Xft and fontconfig
// (fontlibraries.cpp tells why they are loaded only then).
bool FontLibrariesLoaded();
