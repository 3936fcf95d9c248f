#pragma once
#include <sys/stat.h>

#include <string>

// Names in a folder that others can write (/tmp, a shared folder: sticky, or
// writable by group or others) may have been put there by anyone. Many
// systems (and most containers) run without the kernel's protected_regular
// and protected_symlinks rules, so the settings file keeps them itself.

// Whether others than the folder's owner may add names to the folder that
// holds path. A folder that can't be read counts as shared.
bool InSharedFolder(const std::string& path, struct stat* folder = nullptr);

// Whether the link at path (link is its lstat) may be followed: always
// outside shared folders; in one, only a link of ours or of the folder's
// owner, as protected_symlinks has it. Another's link there may point at any
// file of ours.
bool MayFollowLink(const std::string& path, const struct stat& link);

// Whether the name at path (file is its lstat) is ours to remove: a file of
// ours, or any name in a folder nobody else writes.
bool MayRemove(const std::string& path, const struct stat& file);
