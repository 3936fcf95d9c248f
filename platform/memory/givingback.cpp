/*
 * Chooses by an environment variable which memory an idle program gives back, and hands the work
 * to the heap, stack, file-page and font code. Each step asks KeepMemory first, which reads the
 * variable anew on every call. The text release passes its result out through a void pointer, the
 * form RunAndTrimHeap takes.
 */
#include "platform/memory/givingback.h"

#include "platform/base/debuglog.h"
#include "platform/memory/filepages.h"
#include "platform/memory/fontlibraries.h"
#include "platform/memory/heaptrim.h"
#include "platform/memory/stackpages.h"

#include <cstdlib>
#include <cstring>

#include <malloc.h>

namespace {

// Indexed by the values of TMemoryPiece, so the order must match the enum.
constexpr const char* PieceNames[] = {"text", "heap", "code", "stack"};

void Unload(void* result)
{
    *static_cast<bool*>(result) = UnloadTextLibraries();
}

} // namespace

#if !PLIM_FLTK_XFT_TEXT
// FLTK draws text through pango, linked with the program: no text library
// is the program's to load or unload.
bool TextLibrariesLoaded()
{
    return false;
}

void SetBeforeTextLoads(void (*)()) {}

bool UnloadTextLibraries()
{
    return true;
}
#endif

bool KeepMemory(TMemoryPiece piece)
{
    const char* keep = std::getenv("PLIM_KEEP_MEMORY");
    if (!keep || !*keep) return false;
    if (std::strcmp(keep, "1") == 0) return true;
    const char* name = PieceNames[static_cast<int>(piece)];
    const std::size_t length = std::strlen(name);
    // Whole names are compared, length first: for Stack, "code,stack" fails at 4 characters
    // against 5, then matches after the comma.
    for (const char* at = keep; *at;) {
        const char* end = std::strchr(at, ',');
        const std::size_t size = end ? static_cast<std::size_t>(end - at) : std::strlen(at);
        if (size == length && std::strncmp(at, name, length) == 0) return true;
        if (!end) break;
        at = end + 1;
    }
    return false;
}

void ShareOneHeap()
{
    if (const char* keep = std::getenv("PLIM_KEEP_MEMORY")) DebugLog("memory kept: PLIM_KEEP_MEMORY=%s", keep);
    if (!KeepMemory(TMemoryPiece::Heap)) ShareOneArena();
}

bool GiveBackTextLibraries()
{
    if (KeepMemory(TMemoryPiece::Text)) return !TextLibrariesLoaded();
    bool released = false;
    // With the heap kept, the job runs on the calling thread and its cached blocks stay cached.
    if (KeepMemory(TMemoryPiece::Heap)) {
        Unload(&released);
        malloc_trim(0);
    } else {
        RunAndTrimHeap(Unload, &released);
    }
    return released;
}

void GiveBackUnusedPages()
{
    if (!KeepMemory(TMemoryPiece::Code)) GiveBackFilePages();
    if (!KeepMemory(TMemoryPiece::Stack)) GiveBackStackPages();
}
