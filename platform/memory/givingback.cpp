#include "platform/memory/givingback.h"

#include "platform/files/debuglog.h"
#include "platform/memory/filepages.h"
#include "platform/memory/fontlibraries.h"
#include "platform/memory/heaptrim.h"
#include "platform/memory/stackpages.h"

#include <cstdlib>
#include <cstring>

bool KeepMemory()
{
    const char* keep = std::getenv("PLIM_KEEP_MEMORY");
    return keep && std::strcmp(keep, "1") == 0;
}

void ShareOneHeap()
{
    if (KeepMemory()) {
        DebugLog("memory kept: PLIM_KEEP_MEMORY=1");
        return;
    }
    ShareOneArena();
}

bool GiveBackTextLibraries()
{
    if (KeepMemory()) return !TextLibrariesLoaded();
    bool released = false;
    RunAndTrimHeap([](void* result) { *static_cast<bool*>(result) = UnloadTextLibraries(); }, &released);
    return released;
}

void GiveBackUnusedPages()
{
    if (KeepMemory()) return;
    GiveBackFilePages();
    GiveBackStackPages();
}
