#pragma once
#include <cstddef>

// Code and constant data come into memory from their files page by page, as
// they are first run or read, and then stay: the start, a menu, a dialog and
// the text libraries leave hundreds of kB of the program's and its
// libraries' pages behind that the clock's second never touches again.
// GiveBackFilePages lets go of the pages of every loaded program and library
// that can't be written and hold no change of the process's own: the kernel
// keeps them in the page cache, shared with whoever else uses them, and the
// next touch maps a page straight back in. What the clock runs each second
// comes back on its next tick; the rest stays out until it is used again.
//
// A page the process changed (relocated code, a debugger's breakpoint, a
// probe) holds the only copy of that change: a mapping with any such page is
// left alone. The pages go while the loader's list of libraries is held, so
// that no library unloads on another thread meanwhile.
//
// smaps says which mappings hold such pages (their Anonymous: and Locked:
// fields); a mapping it says nothing of is left alone too.
//
// Returns how many bytes of mappings were given back (0 when the process's
// map could not be read). smaps is the process's own, but for the tests.
std::size_t GiveBackFilePages(const char* smaps = "/proc/self/smaps");
