#include "platform/files/atomicfile.h"

#include "platform/base/debuglog.h"
#include "platform/files/sharedfolder.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The one temporary name of a file, beside the file it replaces.
std::string TemporaryNameOf(const std::string& target)
{
    const std::size_t slash = target.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    return target.substr(0, base) + "." + target.substr(base) + ".tmp";
}

// How long a save waits for another program that is saving the same file.
constexpr std::chrono::milliseconds LockWait{2000};

// The mode a new file gets. The kernel tells the mask without changing it
// (Linux 4.7 on); reading it with umask() means setting it for a moment, for
// every thread, so that is left to kernels that don't.
mode_t NewFileMode()
{
    mode_t mask = 0;
    bool known = false;
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[128];
        unsigned value = 0;
        while (!known && std::fgets(line, sizeof line, status))
            known = std::sscanf(line, "Umask: %o", &value) == 1;
        std::fclose(status);
        mask = static_cast<mode_t>(value);
    }
    if (!known) {
        mask = ::umask(0);
        ::umask(mask);
    }
    return 0666 & ~mask;
}

bool WriteAll(int fd, std::string_view data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Whether what was written has reached the disk.
bool Sync(int fd) { return ::fsync(fd) == 0; }

}  // namespace

TAtomicFile::TAtomicFile(std::string target)
    : FTarget(std::move(target)), FTemporary(TemporaryNameOf(FTarget))
{
}

// Opens the temporary file, locked against another program saving the same
// file at the same moment. A holder that keeps the lock past LockWait (a
// stopped process) makes this save fail rather than hang the program.
TAtomicFile::TTemporary TAtomicFile::OpenTemporary() const
{
    const char* temp = FTemporary.c_str();
    const auto deadline = std::chrono::steady_clock::now() + LockWait;
    while (std::chrono::steady_clock::now() < deadline) {
        // Made new, so that no one else's file or link can stand in for it.
        TFileDescriptor fd(
            ::open(temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600));
        if (!fd) {
            if (errno != EEXIST) return {};
            // The name is taken: by a save of ours under way or one that
            // died, which is taken over, or by someone else's file or link,
            // which is removed only where that is ours to do.
            struct stat there {};
            if (::lstat(temp, &there) != 0) {
                if (errno == ENOENT) continue;
                return {};
            }
            if (!S_ISREG(there.st_mode) || there.st_nlink > 1 || there.st_uid != ::geteuid()) {
                if (MayRemove(FTemporary, there) && ::unlink(temp) == 0) continue;
                DebugLog("saving %s: %s is not ours, so through a temporary of another name", FTarget.c_str(),
                         temp);
                return OpenFreshTemporary();
            }
            fd = TFileDescriptor(::open(temp, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
            if (!fd) {
                if (errno == ENOENT) continue;
                return {};
            }
        }
        struct stat held {};
        if (::fstat(fd.Get(), &held) != 0 || !S_ISREG(held.st_mode) || held.st_nlink > 1
            || held.st_uid != ::geteuid())
            continue;  // swapped since it was looked at
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) {
            // The holder before us may have renamed this very file into place.
            struct stat named {};
            if (::lstat(temp, &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
                return {std::move(fd), FTemporary};
            continue;
        }
        if (errno != EWOULDBLOCK) return {};
        fd.Reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
}

// A name no one has: made new (O_EXCL), so it is ours and nobody else's, and
// no one takes turns on it.
TAtomicFile::TTemporary TAtomicFile::OpenFreshTemporary() const
{
    std::string name = FTemporary + ".XXXXXX";
    TFileDescriptor fd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd) return {};
    return {std::move(fd), std::move(name)};
}

bool TAtomicFile::Replace(std::initializer_list<std::string_view> pieces, const struct stat* old) const
{
    {
        const TTemporary temporary = OpenTemporary();
        const TFileDescriptor& fd = temporary.Fd;
        if (!fd) return false;

        bool ok = ::ftruncate(fd.Get(), 0) == 0;
        // Best effort: a file system without modes or owners still gets the text.
        if (::fchmod(fd.Get(), old ? old->st_mode & 07777 : NewFileMode()) != 0) {}
        if (old && (old->st_uid != ::geteuid() || old->st_gid != ::getegid())
            && ::fchown(fd.Get(), old->st_uid, old->st_gid) != 0) {}
        for (const std::string_view piece : pieces) ok = ok && WriteAll(fd.Get(), piece);
        ok = ok && Sync(fd.Get());
        ok = ok && ::rename(temporary.Name.c_str(), FTarget.c_str()) == 0;
        // Closing lets go of the lock: only once the name is free again.
        if (!ok) {
            ::unlink(temporary.Name.c_str());
            return false;
        }
    }
    SyncDirectory();
    return true;
}

// The rename is in the directory: synced, it survives a power cut.
void TAtomicFile::SyncDirectory() const
{
    const std::size_t slash = FTarget.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : FTarget.substr(0, slash);
    const TFileDescriptor dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd) Sync(dirFd.Get());
}
