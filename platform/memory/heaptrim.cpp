#include "platform/memory/heaptrim.h"

#include "platform/base/debuglog.h"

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
// by default up to glibc 2.41, sixteen and more from 2.42. A cached block
// counts as in use (mallinfo2), so a size's cache is empty once a block
// taken from it raises the count: the blocks are taken until then, up to
// a bound. Where a glibc caches more than the bound, the rest stay in the
// cache; the extra block of each size comes from the free lists and goes
// back there.
constexpr std::size_t SmallestBlock = 24;
constexpr std::size_t LargestBlock = 1032;
constexpr std::size_t BlockStep = 16;
constexpr int MostCachedPerSize = 64;

// The thread's own stack, given back when it ends: glibc would keep a stack
// it made for the next thread, pages and all. Only the pages the job touches
// are ever resident; a page below it, never mapped readable, stops an
// overflow as glibc's own guard would.
constexpr std::size_t StackSize = 1024 * 1024;
constexpr std::size_t GuardSize = 64 * 1024;

struct TWork {
    void (*job)(void*);
    void* data;
    std::vector<void*> blocks;
};

void FreeAndRun(TWork& work)
{
    for (void* block : work.blocks) std::free(block);
    work.job(work.data);
}

// The cache is taken newest block first, before a malloc reaches the free
// lists. The list of blocks is sized beforehand: growing it would move the
// count.
void TakeCache(TWork& work)
{
    for (std::size_t size = SmallestBlock; size <= LargestBlock; size += BlockStep) {
        for (int i = 0; i < MostCachedPerSize && work.blocks.size() < work.blocks.capacity(); ++i) {
            const std::size_t before = mallinfo2().uordblks;
            void* block = std::malloc(size);
            if (!block) break;
            work.blocks.push_back(block);
            if (mallinfo2().uordblks != before) break;
        }
    }
}

// A thread that waits to be handed its work. A new thread's block of
// thread-local pointers comes from the heap, and is freed into this thread's
// cache when the thread is joined, where it stays: made before the cache is
// taken, it fills a gap that is there already, not the top of the heap that
// the taking grows.
class TTrimThread {
public:
    // False, and nothing made, when no thread can be had.
    bool Start()
    {
        FMapping = mmap(nullptr, GuardSize + StackSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (FMapping == MAP_FAILED) {
            DebugLog("heap trim on this thread: no stack for a thread: %s", std::strerror(errno));
            return false;
        }
        void* stack = static_cast<char*>(FMapping) + GuardSize;
        if (mprotect(stack, StackSize, PROT_READ | PROT_WRITE) != 0) {
            DebugLog("heap trim on this thread: no stack for a thread: %s", std::strerror(errno));
            munmap(FMapping, GuardSize + StackSize);
            return false;
        }
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstack(&attributes, stack, StackSize);
        // Signals stay with the window's thread.
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &before);
        const int error = pthread_create(&FThread, &attributes, Main, this);
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        pthread_attr_destroy(&attributes);
        if (error != 0) {
            DebugLog("heap trim on this thread: no thread: %s", std::strerror(error));
            munmap(FMapping, GuardSize + StackSize);
            return false;
        }
        return true;
    }

    // Hands the work over and waits for the thread to end.
    void Run(TWork& work)
    {
        pthread_mutex_lock(&FLock);
        FWork = &work;
        pthread_cond_signal(&FHanded);
        pthread_mutex_unlock(&FLock);
        pthread_join(FThread, nullptr);
        munmap(FMapping, GuardSize + StackSize);
    }

private:
    static void* Main(void* argument)
    {
        auto& self = *static_cast<TTrimThread*>(argument);
        pthread_mutex_lock(&self.FLock);
        while (!self.FWork) pthread_cond_wait(&self.FHanded, &self.FLock);
        TWork& work = *self.FWork;
        pthread_mutex_unlock(&self.FLock);
        FreeAndRun(work);
        return nullptr;
    }

    pthread_mutex_t FLock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t FHanded = PTHREAD_COND_INITIALIZER;
    TWork* FWork = nullptr;
    void* FMapping = nullptr;
    pthread_t FThread{};
};

} // namespace

void RunAndTrimHeap(void (*job)(void*), void* data)
{
    TWork work{job, data, {}};
    try {
        work.blocks.reserve(((LargestBlock - SmallestBlock) / BlockStep + 1) * MostCachedPerSize);
    } catch (const std::bad_alloc&) {
        job(data);
        malloc_trim(0);
        return;
    }
    TTrimThread thread;
    const bool started = thread.Start();
    TakeCache(work);
    if (started) thread.Run(work);
    else FreeAndRun(work);
    std::vector<void*>().swap(work.blocks);
    malloc_trim(0);
}

void ShareOneArena()
{
    if (mallopt(M_ARENA_MAX, 1) != 1) DebugLog("heaps per thread kept: mallopt refused M_ARENA_MAX");
}
