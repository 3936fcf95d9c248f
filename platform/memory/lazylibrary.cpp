/*
 * Opens a shared library on first need and closes it on request; a null FHandle makes the next
 * Load or Symbol open it again.
 */
#include "platform/memory/lazylibrary.h"

#include <FL/Fl.H>
#include <dlfcn.h>

bool TLazyLibrary::Load()
{
    if (!FHandle) {
        if (FBeforeLoad) FBeforeLoad();
        FHandle = dlopen(FSoname, RTLD_NOW | RTLD_LOCAL);
    }
    return FHandle != nullptr;
}

void* TLazyLibrary::Symbol(const char* name)
{
    if (!Load()) Fl::fatal("%s", dlerror());
    void* symbol = dlsym(FHandle, name);
    if (!symbol) Fl::fatal("%s", dlerror());
    return symbol;
}

void* TLazyLibrary::Find(const char* name) const
{
    return FHandle ? dlsym(FHandle, name) : nullptr;
}

const char* TLazyLibrary::Error()
{
    const char* error = dlerror();
    return error ? error : "no error";
}

void TLazyLibrary::Unload()
{
    if (!FHandle) return;
    dlclose(FHandle);
    FHandle = nullptr;
    // Makes Real<> look addresses up again: the old ones may be unmapped.
    ++FGeneration;
}
