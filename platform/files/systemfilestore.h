#pragma once
#include "platform/files/filestore.h"

// The settings file in the file system.
//
// Links are followed to the file they name, so a write replaces that file and
// the links survive; another user's link in a folder others can write is not
// followed (see sharedfolder.h), and such a file is neither read nor written.
// A file that is not a regular file (a FIFO, a device, a directory) is never
// opened in a way that could wait, and is never written. A file its owner made
// read-only stays unwritten. A replacement goes through TAtomicFile: a
// temporary file beside the file, synced and renamed over it.
class TSystemFileStore : public TFileStore {
public:
    // The one store the program's settings files share; it keeps no state.
    static TSystemFileStore& Instance();

    TLoad Load(const std::string& fileName, std::string& content) override;
    bool Replace(const std::string& fileName, std::initializer_list<std::string_view> pieces) override;
};
