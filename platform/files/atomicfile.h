#pragma once
#include "platform/files/filedescriptor.h"

#include <sys/stat.h>

#include <initializer_list>
#include <string>
#include <string_view>

// Replaces a file whole, all or nothing: the new text goes to a temporary file
// beside it, which is synced and renamed over the old one. The temporary file
// has one name per file (".NAME.tmp") and is locked while it is written, so
// two programs saving the same file at once take turns, and a save that died
// part way leaves at most that one file, which the next save takes over.
// Where that name is another's that we may not remove (in a folder others
// write), the save goes through a temporary of a fresh random name instead,
// made new as ours: nothing of theirs is read or written, and the save still
// succeeds.
class TAtomicFile {
public:
    explicit TAtomicFile(std::string target);

    const std::string& Target() const { return FTarget; }
    const std::string& TemporaryName() const { return FTemporary; }

    // Writes the pieces, one after the other, in place of the file (so a
    // large text with one line changed is never copied whole). old is the
    // file's status when it exists: the new file gets its mode and owner; a
    // new file gets the mode the umask allows. On failure the old file is
    // untouched and the temporary file is gone.
    bool Replace(std::initializer_list<std::string_view> pieces, const struct stat* old) const;

private:
    struct TTemporary {
        TFileDescriptor Fd;
        std::string Name;
    };
    // The temporary file, open (and locked, under the fixed name); its
    // descriptor is empty when it can't be had.
    TTemporary OpenTemporary() const;
    TTemporary OpenFreshTemporary() const;
    void SyncDirectory() const;

    std::string FTarget;
    std::string FTemporary;
};
