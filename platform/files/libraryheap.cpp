#include "platform/files/libraryheap.h"

#include "platform/files/debuglog.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// -- The heap -----------------------------------------------------------------
//
// One mapping, reserved whole at first need (only pages written become
// memory) and filled upwards. A block is a header and room rounded up to a
// size class: 16 to 128 bytes in steps of 16, then four classes to each
// doubling. A freed block waits on its class's list for the next of that
// class. A large block starts a page of its own, and its pages after the
// first go back to the system as it is freed. Once every block is freed,
// the mapping goes.
//
// Past the reserve, blocks come from libc's malloc: the objects work on as
// they would without this heap.

constexpr std::size_t Reserve = 64 * 1024 * 1024;
constexpr std::size_t SmallClasses = 8;
constexpr std::size_t SmallStep = 16;
constexpr std::size_t SmallLimit = SmallClasses * SmallStep; // 128
constexpr std::size_t StepsPerDoubling = 4;
constexpr std::size_t LargeBlock = 16 * 1024; // and up: pages of their own
// Enough classes to reach past the reserve.
constexpr std::size_t Classes = SmallClasses + StepsPerDoubling * 20;

constexpr std::uint32_t Live = 0x4c697665;  // "Live"
constexpr std::uint32_t Freed = 0x46726565; // "Free"

// Keeps the room after it aligned as malloc's is.
struct alignas(16) THeader {
    std::uint32_t sizeClass;
    std::uint32_t tag;
};
static_assert(sizeof(THeader) == 16, "the header keeps blocks 16-aligned");

struct TFreeBlock {
    TFreeBlock* next;
};

std::size_t PageSize()
{
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

pthread_mutex_t GLock = PTHREAD_MUTEX_INITIALIZER;
char* GBase = nullptr;
std::size_t GUsed = 0;
std::size_t GBlocks = 0;
TFreeBlock* GFree[Classes] = {};

constexpr std::size_t ClassSize(std::size_t sizeClass)
{
    if (sizeClass < SmallClasses) return (sizeClass + 1) * SmallStep;
    const std::size_t doubling = (sizeClass - SmallClasses) / StepsPerDoubling;
    const std::size_t step = (sizeClass - SmallClasses) % StepsPerDoubling;
    const std::size_t base = SmallLimit << doubling;
    return base + (step + 1) * (base / StepsPerDoubling);
}
static_assert(ClassSize(Classes - 1) > Reserve, "every size the reserve can hold has a class");

std::size_t ClassOf(std::size_t size)
{
    if (size <= SmallLimit) return size == 0 ? 0 : (size - 1) / SmallStep;
    const std::size_t m = size - 1;
    const std::size_t top = 63 - static_cast<std::size_t>(__builtin_clzll(m));
    const std::size_t doubling = top - 7; // 2^7 = SmallLimit
    const std::size_t base = SmallLimit << doubling;
    return SmallClasses + doubling * StepsPerDoubling + (m - base) / (base / StepsPerDoubling);
}

bool Ours(const void* block)
{
    const char* p = static_cast<const char*>(block);
    return GBase && p >= GBase && p < GBase + Reserve;
}

THeader* HeaderOf(void* block)
{
    return reinterpret_cast<THeader*>(static_cast<char*>(block) - sizeof(THeader));
}

[[noreturn]] void Corrupted(const char* what)
{
    std::fprintf(stderr, "plim: library heap: %s\n", what);
    std::abort();
}

// With the lock held. Null when the reserve is full or can't be mapped.
void* Take(std::size_t size)
{
    if (size > Reserve) return nullptr;
    const std::size_t sizeClass = ClassOf(size);
    if (TFreeBlock* block = GFree[sizeClass]) {
        GFree[sizeClass] = block->next;
        HeaderOf(block)->tag = Live;
        ++GBlocks;
        return block;
    }
    if (!GBase) {
        void* mapping = mmap(nullptr, Reserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                             -1, 0);
        if (mapping == MAP_FAILED) return nullptr;
        GBase = static_cast<char*>(mapping);
        GUsed = 0;
    }
    const std::size_t room = ClassSize(sizeClass);
    std::size_t start = GUsed;
    if (room >= LargeBlock) start = (start + PageSize() - 1) / PageSize() * PageSize();
    if (start + sizeof(THeader) + room > Reserve) return nullptr;
    GUsed = start + sizeof(THeader) + room;
    auto* header = reinterpret_cast<THeader*>(GBase + start);
    header->sizeClass = static_cast<std::uint32_t>(sizeClass);
    header->tag = Live;
    ++GBlocks;
    return header + 1;
}

// With the lock held; block is ours.
void Put(void* block)
{
    THeader* header = HeaderOf(block);
    if (header->tag != Live || header->sizeClass >= Classes) Corrupted("a block freed twice, or overwritten");
    header->tag = Freed;
    const std::size_t room = ClassSize(header->sizeClass);
    if (room >= LargeBlock) {
        // The header's page keeps the block's place in its list.
        char* first = reinterpret_cast<char*>(header) + PageSize();
        madvise(first, (room + sizeof(THeader) - PageSize()) / PageSize() * PageSize(), MADV_DONTNEED);
    }
    auto* free = static_cast<TFreeBlock*>(block);
    free->next = GFree[header->sizeClass];
    GFree[header->sizeClass] = free;
    --GBlocks;
}

std::size_t Capacity(void* block)
{
    return ClassSize(HeaderOf(block)->sizeClass);
}

class TLock {
public:
    TLock() { pthread_mutex_lock(&GLock); }
    ~TLock() { pthread_mutex_unlock(&GLock); }
    TLock(const TLock&) = delete;
    TLock& operator=(const TLock&) = delete;
};

// -- The objects' calls -------------------------------------------------------
//
// Each call of an object to a function of another goes through a slot the
// loader fills with the function's address (a relocation naming the
// function); so does each address the object takes of it. Those naming
// the four functions are turned to the heap's.

#if defined(__x86_64__)
constexpr bool CanTurn = true;
constexpr unsigned SlotRelocations[] = {R_X86_64_JUMP_SLOT, R_X86_64_GLOB_DAT, R_X86_64_64};
#elif defined(__aarch64__)
constexpr bool CanTurn = true;
constexpr unsigned SlotRelocations[] = {R_AARCH64_JUMP_SLOT, R_AARCH64_GLOB_DAT, R_AARCH64_ABS64};
#else
constexpr bool CanTurn = false;
constexpr unsigned SlotRelocations[] = {0};
#endif

struct TTurn {
    const char* name;
    void* to;
};

const TTurn Turns[] = {
    {"malloc", reinterpret_cast<void*>(&LibraryHeapMalloc)},
    {"calloc", reinterpret_cast<void*>(&LibraryHeapCalloc)},
    {"realloc", reinterpret_cast<void*>(&LibraryHeapRealloc)},
    {"free", reinterpret_cast<void*>(&LibraryHeapFree)},
};

using TLoaded = std::set<std::pair<ElfW(Addr), std::string>>;

struct TScan {
    const TLoaded* before; // null: collect into loaded
    TLoaded* loaded;
    int objects = 0;
    int slots = 0;
    bool failed = false;
};

bool SlotRelocation(unsigned type)
{
    for (unsigned t : SlotRelocations)
        if (t == type) return true;
    return false;
}

// The loader leaves most of an object's dynamic entries as file addresses;
// some loaders add the load address. Either way, an address in the object.
ElfW(Addr) InObject(const dl_phdr_info* info, ElfW(Addr) address)
{
    return address < info->dlpi_addr ? address + info->dlpi_addr : address;
}

struct TSlot {
    void** where;
    void* value;
};

void TurnObject(dl_phdr_info* info, TScan& scan)
{
    const ElfW(Dyn)* dynamic = nullptr;
    ElfW(Addr) relroStart = 0, relroEnd = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type == PT_DYNAMIC) dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + header.p_vaddr);
        if (header.p_type == PT_GNU_RELRO) {
            // What the loader made read-only: the whole pages of it.
            const ElfW(Addr) start = info->dlpi_addr + header.p_vaddr;
            relroStart = start / PageSize() * PageSize();
            relroEnd = (start + header.p_memsz) / PageSize() * PageSize();
        }
    }
    if (!dynamic) return;
    const ElfW(Sym)* symbols = nullptr;
    const char* names = nullptr;
    const ElfW(Rela)* tables[2] = {};
    std::size_t sizes[2] = {};
    bool rela = true;
    for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
        case DT_SYMTAB: symbols = reinterpret_cast<const ElfW(Sym)*>(InObject(info, d->d_un.d_ptr)); break;
        case DT_STRTAB: names = reinterpret_cast<const char*>(InObject(info, d->d_un.d_ptr)); break;
        case DT_RELA: tables[0] = reinterpret_cast<const ElfW(Rela)*>(InObject(info, d->d_un.d_ptr)); break;
        case DT_RELASZ: sizes[0] = d->d_un.d_val; break;
        case DT_JMPREL: tables[1] = reinterpret_cast<const ElfW(Rela)*>(InObject(info, d->d_un.d_ptr)); break;
        case DT_PLTRELSZ: sizes[1] = d->d_un.d_val; break;
        case DT_PLTREL: rela = d->d_un.d_val == DT_RELA; break;
        case DT_REL: rela = false; break;
        default: break;
        }
    }
    if (!symbols || !names || !rela) {
        if (!rela) scan.failed = true;
        return;
    }
    std::vector<TSlot> slots;
    for (int t = 0; t < 2; ++t) {
        for (std::size_t i = 0; tables[t] && i < sizes[t] / sizeof(ElfW(Rela)); ++i) {
            const ElfW(Rela)& r = tables[t][i];
            if (!SlotRelocation(ELF64_R_TYPE(r.r_info))) continue;
            const ElfW(Sym)& symbol = symbols[ELF64_R_SYM(r.r_info)];
            if (symbol.st_shndx != SHN_UNDEF) continue; // its own function of that name
            for (const TTurn& turn : Turns) {
                if (std::strcmp(names + symbol.st_name, turn.name) != 0) continue;
                void* value = static_cast<char*>(turn.to) + r.r_addend;
                slots.push_back({reinterpret_cast<void**>(info->dlpi_addr + r.r_offset), value});
            }
        }
    }
    for (const TSlot& slot : slots) {
        const auto address = reinterpret_cast<ElfW(Addr)>(slot.where);
        const bool readOnly = address >= relroStart && address < relroEnd;
        void* page = reinterpret_cast<void*>(address / PageSize() * PageSize());
        if (readOnly && mprotect(page, PageSize(), PROT_READ | PROT_WRITE) != 0) {
            scan.failed = true;
            continue;
        }
        *slot.where = slot.value;
        if (readOnly) mprotect(page, PageSize(), PROT_READ);
        ++scan.slots;
    }
    ++scan.objects;
}

int Scan(dl_phdr_info* info, std::size_t, void* data)
{
    auto& scan = *static_cast<TScan*>(data);
    std::pair<ElfW(Addr), std::string> object{info->dlpi_addr, info->dlpi_name ? info->dlpi_name : ""};
    if (!scan.before) {
        scan.loaded->insert(std::move(object));
        return 0;
    }
    if (scan.before->count(object) == 0) TurnObject(info, scan);
    return 0;
}

} // namespace

void* DlopenOnLibraryHeap(const char* soname)
{
    TLoaded before;
    TScan collect{nullptr, &before};
    dl_iterate_phdr(Scan, &collect);
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle || !CanTurn) return handle;
    TScan turn{&before, nullptr};
    dl_iterate_phdr(Scan, &turn);
    DebugLog("%s: %d objects on the library heap, %d calls turned%s", soname, turn.objects, turn.slots,
             turn.failed ? "; some could not be" : "");
    return handle;
}

std::size_t LibraryHeapBlocks()
{
    TLock lock;
    return GBlocks;
}

bool GiveBackLibraryHeap()
{
    TLock lock;
    if (!GBase) return true;
    if (GBlocks != 0) {
        DebugLog("library heap kept: %zu blocks not freed", GBlocks);
        return false;
    }
    munmap(GBase, Reserve);
    GBase = nullptr;
    GUsed = 0;
    for (TFreeBlock*& list : GFree) list = nullptr;
    return true;
}

extern "C" {

void* LibraryHeapMalloc(std::size_t size)
{
    {
        TLock lock;
        if (void* block = Take(size)) return block;
    }
    return std::malloc(size);
}

void* LibraryHeapCalloc(std::size_t count, std::size_t size)
{
    std::size_t total;
    if (__builtin_mul_overflow(count, size, &total)) {
        errno = ENOMEM;
        return nullptr;
    }
    void* block = LibraryHeapMalloc(total);
    if (block) std::memset(block, 0, total);
    return block;
}

void* LibraryHeapRealloc(void* block, std::size_t size)
{
    if (!block) return LibraryHeapMalloc(size);
    std::size_t capacity;
    {
        TLock lock;
        if (!Ours(block)) return std::realloc(block, size);
        if (size == 0) {
            Put(block);
            return nullptr;
        }
        capacity = Capacity(block);
        if (size <= capacity) return block;
    }
    void* larger = LibraryHeapMalloc(size);
    if (!larger) return nullptr;
    std::memcpy(larger, block, capacity);
    LibraryHeapFree(block);
    return larger;
}

void LibraryHeapFree(void* block)
{
    if (!block) return;
    {
        TLock lock;
        if (Ours(block)) {
            Put(block);
            return;
        }
    }
    std::free(block);
}

} // extern "C"
