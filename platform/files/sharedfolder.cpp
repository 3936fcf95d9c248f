/*
 * Decides from lstat owners and the containing folder's mode bits whether a name may be followed
 * or removed; both decisions use InSharedFolder.
 */
#include "platform/files/sharedfolder.h"

#include <unistd.h>

namespace {

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    // "a.ini" gives ".", "/a.ini" gives "/", "/tmp/a.ini" gives "/tmp".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

bool InSharedFolder(const std::string& path, struct stat* folder)
{
    struct stat st {};
    if (::stat(FolderOf(path).c_str(), &st) != 0)
        return true;
    if (folder)
        *folder = st;
    return (st.st_mode & (S_IWGRP | S_IWOTH | S_ISVTX)) != 0;
}

bool MayFollowLink(const std::string& path, const struct stat& link)
{
    struct stat folder {};
    if (!InSharedFolder(path, &folder))
        return true;
    // When stat failed, folder is still all zeros; without the st_mode test, its st_uid of 0 would
    // let root's links pass as the folder owner's.
    return link.st_uid == ::geteuid() || (folder.st_mode != 0 && link.st_uid == folder.st_uid);
}

bool MayRemove(const std::string& path, const struct stat& file)
{
    return file.st_uid == ::geteuid() || !InSharedFolder(path);
}
