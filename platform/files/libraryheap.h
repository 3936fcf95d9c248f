#pragma once
#include <cstddef>

// A heap of its own for libraries the program loads for a while and then
// unloads (the text libraries). Their blocks, on the common heap, would lie
// among those the rest of the program makes meanwhile and keeps: once they
// are freed, each page that holds one kept block stays. On a heap of their
// own, they all go with the libraries.
//
// DlopenOnLibraryHeap loads a library as dlopen(RTLD_NOW | RTLD_LOCAL)
// does; every object that this load brings in has its calls to malloc,
// calloc, realloc and free (and the addresses it takes of them) turned to
// this heap's. Objects loaded already keep the common heap. A block these
// functions did not make (libc's strdup, another library's) is handed to
// libc's own free or realloc, so blocks may pass between the two. Only
// blocks these objects make land here, and only they free them: nothing
// else may free one with libc's free. Where the objects can't be changed
// (another processor's relocations, no room for the heap), they keep the
// common heap as they would without this.
void* DlopenOnLibraryHeap(const char* soname);

// Blocks on the heap not freed yet.
std::size_t LibraryHeapBlocks();

// Once no block is left, gives back every page the heap used and starts it
// anew; true then (and when it never held anything).
bool GiveBackLibraryHeap();

// The heap's own functions, for the objects above; exposed for the tests.
extern "C" {
void* LibraryHeapMalloc(std::size_t size);
void* LibraryHeapCalloc(std::size_t count, std::size_t size);
void* LibraryHeapRealloc(void* block, std::size_t size);
void LibraryHeapFree(void* block);
}
