#pragma once
#include <cstddef>

// A call chain that once ran deep (the text libraries' font matching runs
// tens of kB down) leaves the stack's pages below it dirty for good: the
// kernel never takes back stack memory on its own. GiveBackStackPages hands
// the pages below the caller's frame back; the next deep call gets fresh
// zeroed pages as it first did. Call it from a shallow frame (a timer's
// callback): what lies below the stack pointer is dead there. Only the main
// thread's stack is given back: elsewhere nothing happens.
//
// Returns how many bytes were given back (0 when nothing was, or when the
// stack's bounds could not be read).
std::size_t GiveBackStackPages();
