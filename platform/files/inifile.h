#pragma once
#include <cstddef>
#include <memory>
#include <string>

// A settings file in the profile (INI) format: [section] headers and key=value
// lines. Section and key names match without regard to ASCII case. Lines
// starting with ';' or '#', lines without '=' and everything the program does
// not touch are kept as they are, line endings included. A line ends at CR, LF
// or CR LF, so no value read holds a line break.
//
// Values are read with the blanks (spaces, tabs) around them stripped, then a
// value enclosed in a matching pair of '"' or '\'' loses that pair. Writing
// quotes a value that would otherwise not read back the same (blanks at an end,
// or a quote pair around it), so whatever is written reads back unchanged.
//
// The file is read once, at this object's first read or write, and kept as its
// text alone: the reads at start-up and the writes of one save each cost one
// pass over it, and the memory held is about the file's size (twice that for
// a moment while a write grows it), however many lines it has.
// A file that is not a regular file (a FIFO, a device, a directory) reads as
// empty and is never written.
//
// Each Write is one complete update of the file: the kept text with the key
// changed is written to a temporary file beside it, synced and renamed over
// the old one. A settings file has one temporary name, so saves that die part
// way leave at most that one file, which the next save takes over. A failed
// write raises EIniFileException and leaves the old file as it was.
//
// The file system's part of this (links, file types, the temporary file)
// lies in TSystemFileStore; the file is read and replaced through a
// TFileStore, which a test may give in its place.
class TFileStore;

class TIniFile {
public:
    // A value is read with room for this many bytes; the rest is cut.
    static constexpr std::size_t MaxValueLength = 1023;

    explicit TIniFile(std::string fileName);
    // The file kept in store; store must outlive this object.
    TIniFile(std::string fileName, TFileStore& store);
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const std::string& FileName() const { return FFileName; }

    // A missing or unreadable file, section or key gives the default.
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    // Decimal with an optional sign, "$" and hex digits, or "0x" and hex digits;
    // hex up to FFFFFFFF wraps to a negative number. Anything else: the default.
    int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;
    // Read as an integer; any non-zero number is on.
    bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;

    // Refused with EIniFileException, as a failed write is: a line break
    // anywhere, and names the reader could never find again (an empty key, a
    // key with '=' or starting with ';', '#' or '[', a section with ']', blanks
    // at either end of a name).
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int value);
    void WriteBool(const std::string& section, const std::string& key, bool value);

private:
    struct TContent;
    TContent& Content() const;

    std::string FFileName;
    TFileStore& FStore;
    mutable std::unique_ptr<TContent> FContent;
};
