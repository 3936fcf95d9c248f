#pragma once
#include <initializer_list>
#include <string>
#include <string_view>

// Where a settings file's bytes are kept: read whole, replaced whole. The
// program keeps them in the file system (TSystemFileStore); a fuzz target
// keeps them in memory, so that the settings reader and writer run thousands
// of times a second over the same code without a system call.
class TFileStore {
public:
    enum class TLoad { Loaded, Missing, NotRegular, Failed };

    virtual ~TFileStore() = default;

    // The file's bytes, whole; content is left empty unless Loaded.
    virtual TLoad Load(const std::string& fileName, std::string& content) = 0;

    // Puts the pieces, one after the other, in place of the file, all or
    // nothing. False when the file may not be replaced or the write failed:
    // the old file is then as it was.
    virtual bool Replace(const std::string& fileName, std::initializer_list<std::string_view> pieces) = 0;
};
