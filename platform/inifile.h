#pragma once
#include <cstddef>
#include <string>

// A settings file in the profile (INI) format: [section] headers and key=value
// lines. Section and key names match without regard to ASCII case. Lines
// starting with ';' or '#', lines without '=' and everything the program does
// not touch are kept as they are, line endings (LF or CRLF) included.
//
// Values are read with the blanks (spaces, tabs) around them stripped, then a
// value enclosed in a matching pair of '"' or '\'' loses that pair. Writing
// quotes a value that would otherwise not read back the same (blanks at an end,
// or a quote pair around it), so whatever is written reads back unchanged.
//
// Each Write is one complete update of the file: the file is read again, the
// key changed, and the result written to a temporary file beside it that is
// synced and then renamed over the old one. A failed write raises
// EIniFileException and leaves the old file as it was.
class TIniFile {
public:
    // A value is read with room for this many bytes; the rest is cut.
    static constexpr std::size_t MaxValueLength = 1023;

    explicit TIniFile(std::string fileName);

    const std::string& FileName() const { return FFileName; }

    // A missing or unreadable file, section or key gives the default.
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    // Decimal with an optional sign, "$" and hex digits, or "0x" and hex digits;
    // hex up to FFFFFFFF wraps to a negative number. Anything else: the default.
    int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;
    // Read as an integer; any non-zero number is on.
    bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;

    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int value);
    void WriteBool(const std::string& section, const std::string& key, bool value);

private:
    std::string FFileName;
};
