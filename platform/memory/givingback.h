#pragma once

// What an idle program gives back of its memory (docs/memory.md): the text
// libraries and their fonts once no text shows, the code pages that only the
// start, a menu or a dialog ran, the stack pages a deep call dirtied, and the
// heap's free pages. Each relies only on what it has checked of the libraries
// it works with; where a check fails, the memory is kept and the reason is
// logged under PLIM_DEBUG=1.
//
// PLIM_KEEP_MEMORY=1 in the environment keeps all of it, for a bug report:
// nothing is unloaded, trimmed or given back. A list of the pieces' names
// (PLIM_KEEP_MEMORY=code,stack) keeps those alone.

enum class TMemoryPiece {
    Text,  // "text": the text libraries and their fonts stay loaded
    Heap,  // "heap": one heap per thread, and a plain trim after the text
    Code,  // "code": code and constant pages stay
    Stack, // "stack": stack pages stay
};

// Whether PLIM_KEEP_MEMORY asks for that piece to be kept.
bool KeepMemory(TMemoryPiece piece);

// Has every thread take its blocks from the one heap the window's thread
// uses. To be called first thing, before any thread starts.
void ShareOneHeap();

// Whether the text libraries (Xft, fontconfig and FreeType behind them) are
// loaded now. FLTK's first text loads them.
bool TextLibrariesLoaded();

// Runs hook just before the text libraries load: at the first text after
// start or after each release. What the program keeps for good from its
// first texts is best made then, before their blocks fill the heap.
void SetBeforeTextLoads(void (*hook)());

// Closes the fonts and unloads the text libraries, on a thread of its own,
// then trims the heap. FLTK must have forgotten its fonts first
// (ForgetFltkFonts). True when they are gone (or were never loaded); false,
// with everything kept, where they can't go safely.
bool GiveBackTextLibraries();

// Gives back the code and constant pages of the program and its libraries,
// then the stack below the caller: call it from a shallow frame (a timer's
// callback). What runs next maps back what it needs.
void GiveBackUnusedPages();
