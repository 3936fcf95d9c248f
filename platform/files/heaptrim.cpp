#include "platform/files/heaptrim.h"

#include "platform/files/debuglog.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>

namespace {

// glibc's cache: sizes in steps of 16 bytes up to 1,032, seven blocks each
// by default. Where a glibc caches more, the rest stay in the cache; where it
// caches fewer, the extra blocks come from the free lists and go back there.
constexpr std::size_t SmallestBlock = 24;
constexpr std::size_t LargestBlock = 1032;
constexpr std::size_t BlockStep = 16;
constexpr int CachedPerSize = 7;

// The thread's own stack, given back when it ends: glibc would keep a stack
// it made for the next thread, pages and all. Only the pages the job touches
// are ever resident; a page below it, never mapped readable, stops an
// overflow as glibc's own guard would.
constexpr std::size_t StackSize = 1024 * 1024;
constexpr std::size_t GuardSize = 64 * 1024;

struct TWork {
    void (*job)(void*);
    void* data;
    std::vector<void*>* blocks;
};

void* Work(void* argument)
{
    auto* work = static_cast<TWork*>(argument);
    for (void* block : *work->blocks) std::free(block);
    work->job(work->data);
    return nullptr;
}

bool RunOnThread(TWork& work)
{
    void* mapping = mmap(nullptr, GuardSize + StackSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) {
        DebugLog("heap trim on this thread: no stack for a thread: %s", std::strerror(errno));
        return false;
    }
    void* stack = static_cast<char*>(mapping) + GuardSize;
    if (mprotect(stack, StackSize, PROT_READ | PROT_WRITE) != 0) {
        DebugLog("heap trim on this thread: no stack for a thread: %s", std::strerror(errno));
        munmap(mapping, GuardSize + StackSize);
        return false;
    }
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, stack, StackSize);
    // Signals stay with the window's thread.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    pthread_t thread;
    const int error = pthread_create(&thread, &attributes, Work, &work);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    pthread_attr_destroy(&attributes);
    if (error == 0) pthread_join(thread, nullptr);
    else DebugLog("heap trim on this thread: no thread: %s", std::strerror(error));
    munmap(mapping, GuardSize + StackSize);
    return error == 0;
}

} // namespace

void RunAndTrimHeap(void (*job)(void*), void* data)
{
    std::vector<void*> blocks;
    try {
        blocks.reserve((LargestBlock - SmallestBlock) / BlockStep * CachedPerSize + CachedPerSize);
    } catch (const std::bad_alloc&) {
        job(data);
        malloc_trim(0);
        return;
    }
    // The cache is taken first, newest block first, before a malloc reaches
    // the free lists.
    for (std::size_t size = SmallestBlock; size <= LargestBlock; size += BlockStep)
        for (int i = 0; i < CachedPerSize; ++i)
            if (void* block = std::malloc(size)) blocks.push_back(block);
    TWork work{job, data, &blocks};
    if (!RunOnThread(work)) Work(&work);
    blocks.clear();
    blocks.shrink_to_fit();
    malloc_trim(0);
}
