#include "platform/files/systemfilestore.h"

#include "platform/files/atomicfile.h"
#include "platform/base/debuglog.h"
#include "platform/files/filedescriptor.h"
#include "platform/files/sharedfolder.h"

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Follows the symbolic links at path to the file they name: a write replaces
// that file, so the links survive the rename, and a link to nothing yet gets
// its target created. False for a link that may not be followed: another
// user's, in a folder others can write (see sharedfolder.h); such a file is
// neither read nor written.
bool FollowLinks(std::string& path)
{
    constexpr int MaxLinks = 40;  // as the kernel follows; a loop then fails to open
    for (int hop = 0; hop < MaxLinks; ++hop) {
        struct stat link {};
        if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) break;
        if (!MayFollowLink(path, link)) {
            DebugLog("%s is another user's link in a shared folder: not followed", path.c_str());
            return false;
        }
        char buffer[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) break;
        const std::string target(buffer, static_cast<std::size_t>(n));
        path = target.front() == '/' ? target : path.substr(0, path.rfind('/') + 1) + target;
    }
    return true;
}

// Whether the file may be replaced: it is missing, or a regular file that this
// user may write. A file its owner made read-only stays unwritten, even though
// its directory would let a rename replace it.
bool MayReplace(const std::string& target, struct stat& old, bool& exists)
{
    exists = false;
    if (::stat(target.c_str(), &old) != 0) return errno == ENOENT;
    if (!S_ISREG(old.st_mode)) return false;
    const TFileDescriptor probe(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!probe) return false;
    const bool regular = ::fstat(probe.Get(), &old) == 0 && S_ISREG(old.st_mode);
    exists = true;
    return regular;
}

}  // namespace

TSystemFileStore& TSystemFileStore::Instance()
{
    static TSystemFileStore store;
    return store;
}

// Reads without ever waiting: a FIFO or a device named PLIM.INI is not opened
// for reading at all, and the descriptor is checked again once open.
TFileStore::TLoad TSystemFileStore::Load(const std::string& fileName, std::string& content)
{
    content.clear();
    std::string name = fileName;
    if (!FollowLinks(name)) return TLoad::Failed;
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) return errno == ENOENT ? TLoad::Missing : TLoad::Failed;
    if (!S_ISREG(st.st_mode)) return TLoad::NotRegular;
    const TFileDescriptor fd(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) return errno == ENOENT ? TLoad::Missing : TLoad::Failed;
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return TLoad::NotRegular;
    // Read straight into the text, with room for the size and one byte more,
    // so that the end shows without growing it; a file that grows meanwhile
    // still reads whole. The spare room takes a save's new keys in place: a
    // large file is not copied whole to grow by a line.
    constexpr std::size_t SpareRoom = 4096;
    content.reserve(static_cast<std::size_t>(st.st_size) + SpareRoom);
    content.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == content.size()) content.resize(content.size() * 2);
        const ssize_t n = ::read(fd.Get(), &content[used], content.size() - used);
        if (n > 0) {
            used += static_cast<std::size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            content.clear();
            return TLoad::Failed;
        }
    }
    content.resize(used);
    return TLoad::Loaded;
}

bool TSystemFileStore::Replace(const std::string& fileName, std::initializer_list<std::string_view> pieces)
{
    std::string target = fileName;
    if (!FollowLinks(target)) return false;
    struct stat old {};
    bool exists = false;
    if (!MayReplace(target, old, exists)) return false;
    return TAtomicFile(target).Replace(pieces, exists ? &old : nullptr);
}
