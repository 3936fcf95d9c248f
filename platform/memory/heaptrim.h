#pragma once

// Runs job, which frees much (a library shutting down), then gives the heap's
// free pages back to the system, as malloc_trim does, and more of them.
//
// glibc keeps a cache per thread of small blocks freed lately (up to seven of
// each size to 1 kB) for the next malloc of that size. The allocator counts
// them as in use, so malloc_trim leaves their pages alone: after a library
// that built a large heap has gone, those few hundred blocks lie scattered
// over what it used and keep some 150 kB of it. Here the job runs on a
// thread of its own, which frees the blocks the calling thread had cached
// (taken out of its cache first): the new thread's cache takes the first of
// them, the rest go to the heap's free lists, and so does the whole cache
// when the thread ends. The caller waits for it; nothing runs alongside.
//
// Where no thread can be had, job runs on the calling thread and the heap is
// trimmed as it stands.
void RunAndTrimHeap(void (*job)(void*), void* data);

// Has every thread take its blocks from the one heap the window's thread
// uses. glibc gives each further thread that allocates a heap of its own,
// which keeps its first pages when the thread ends: the release's thread and
// the chime's would each leave one for good, where they allocate little. To
// be called first thing, before any thread starts: glibc fixes the number of
// heaps when a thread first needs one.
void ShareOneArena();
