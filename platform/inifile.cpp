/*
 * Reads and writes single keys of an ini text file and keeps no parsed text between calls: a read
 * loads and parses the whole file, and a write does the same before it changes anything. Parse
 * cuts the text into lines with their own endings, FindSection and FindKey locate an entry by line
 * index, and Serialize joins the lines again, so comments, blank lines and untouched entries come
 * back byte for byte. Integer and boolean access goes through the string methods. Reads fall back
 * to the caller's default, while failed writes throw EIniFileException. New text reaches the disk
 * through a temporary file renamed over the target.
 */
#include "platform/inifile.h"

#include "platform/exception.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Text and ending together are exactly the bytes read, so a file with mixed line endings keeps
// them in the lines that a write does not touch.
struct TLine {
    std::string text;  // without its line ending
    std::string eol;   // "\n", "\r\n", or "" for a last line without one
};

struct TDocument {
    std::string bom;            // a UTF-8 byte order mark, written back as found
    std::vector<TLine> lines;
    std::string eol = "\n";     // what new lines get: the file's first line ending
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Also drops a carriage return at the end, but not at the front. The result is a view into the
// argument's characters and must not outlive them.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds only A to Z, whatever the locale, so bytes of non-ASCII letters must match exactly.
bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// The name ends at the first ']' and text after it is ignored. Without a ']' the rest of the line
// is the name, because substr takes npos as "to the end": "[Main" opens section "Main". The name
// is a view into line.
bool SectionHeader(const std::string& line, std::string_view& name)
{
    std::string_view s = Trim(line);
    if (s.empty() || s.front() != '[') return false;
    s.remove_prefix(1);
    const std::size_t close = s.find(']');
    name = Trim(s.substr(0, close));
    return true;
}

// Splits at the first '=', so "a=b=c" gives key "a" and value "b=c". The value stays raw, with its
// blanks and quotes, for Unquote to handle. Comment lines, headers, lines without '=' and lines
// with an empty key give false; key and value may then already be overwritten, so callers must
// check the result first.
bool KeyLine(const std::string& line, std::string_view& key, std::string_view& value)
{
    std::string_view s = Trim(line);
    if (s.empty() || s.front() == ';' || s.front() == '#' || s.front() == '[') return false;
    const std::size_t eq = s.find('=');
    if (eq == std::string_view::npos) return false;
    key = Trim(s.substr(0, eq));
    value = s.substr(eq + 1);
    return !key.empty();
}

TDocument Parse(const std::string& content)
{
    TDocument doc;
    std::size_t pos = 0;
    if (content.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        doc.bom = content.substr(0, 3);
        pos = 3;
    }
    bool first = true;
    while (pos < content.size()) {
        const std::size_t nl = content.find('\n', pos);
        TLine line;
        // A last line without a newline keeps an empty eol. Text that ends in a newline adds no
        // empty line after it, which keeps Serialize an exact inverse.
        if (nl == std::string::npos) {
            line.text = content.substr(pos);
            pos = content.size();
        } else {
            std::size_t end = nl;
            // The check against pos keeps the step back inside the current line: an empty line has
            // no character before its newline to look at.
            if (end > pos && content[end - 1] == '\r') --end;
            line.text = content.substr(pos, end - pos);
            line.eol = content.substr(end, nl + 1 - end);
            pos = nl + 1;
            if (first) doc.eol = line.eol;
            first = false;
        }
        doc.lines.push_back(std::move(line));
    }
    return doc;
}

std::string Serialize(const TDocument& doc)
{
    std::string out = doc.bom;
    for (const TLine& line : doc.lines) {
        out += line.text;
        out += line.eol;
    }
    return out;
}

// Reads treat Missing and Failed alike, but a write may create a missing file and must refuse one
// that failed to load.
enum class TLoad { Loaded, Missing, Failed };

TLoad LoadFile(const std::string& name, std::string& content)
{
    content.clear();
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    // Only ENOENT counts as missing. A permission error, for example, is a failure, so that a
    // write does not take the file for an empty one.
    if (fd < 0) return errno == ENOENT ? TLoad::Missing : TLoad::Failed;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            content.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ::close(fd);
            return TLoad::Failed;
        }
    }
    ::close(fd);
    return TLoad::Loaded;
}

// Index of the first header line of the section, if any.
std::optional<std::size_t> FindSection(const TDocument& doc, std::string_view section)
{
    // The first match wins: when a section name occurs twice, keys under the second header are
    // neither read nor changed.
    for (std::size_t i = 0; i < doc.lines.size(); ++i) {
        std::string_view name;
        if (SectionHeader(doc.lines[i].text, name) && SameName(name, section)) return i;
    }
    return std::nullopt;
}

// One past the section's last line: the next header or the end of the file.
std::size_t SectionEnd(const TDocument& doc, std::size_t header)
{
    std::size_t i = header + 1;
    std::string_view name;
    while (i < doc.lines.size() && !SectionHeader(doc.lines[i].text, name)) ++i;
    return i;
}

// Searches only between this header and the next. Of duplicate keys the first is found, by reads
// and writes alike.
std::optional<std::size_t> FindKey(const TDocument& doc, std::size_t header, std::string_view key)
{
    const std::size_t end = SectionEnd(doc, header);
    for (std::size_t i = header + 1; i < end; ++i) {
        std::string_view name, value;
        if (KeyLine(doc.lines[i].text, name, value) && SameName(name, key)) return i;
    }
    return std::nullopt;
}

bool IsQuote(char c) { return c == '"' || c == '\''; }

// Strips one pair of equal quotes at most, and only after trimming, so blanks inside the quotes
// survive. A lone quote character is kept as the value.
std::string Unquote(std::string_view raw)
{
    std::string_view s = Trim(raw);
    if (s.size() >= 2 && IsQuote(s.front()) && s.back() == s.front()) s = s.substr(1, s.size() - 2);
    return std::string(s);
}

// Adds quotes only where Unquote would otherwise change the value. 'a' with its single quotes is
// written as "'a'", and reading removes just the outer pair; a value with blanks only in the
// middle stays bare.
std::string Quote(const std::string& value)
{
    if (value.empty()) return value;
    const bool blankEnd = IsBlank(value.front()) || IsBlank(value.back());
    const bool quotePair = value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front();
    return (blankEnd || quotePair) ? '"' + value + '"' : value;
}

// Cut to the buffer's room without leaving half of a UTF-8 character behind.
void CutValue(std::string& value)
{
    if (value.size() <= TIniFile::MaxValueLength) return;
    std::size_t cut = TIniFile::MaxValueLength;
    auto continuation = [&](std::size_t i) {
        return (static_cast<unsigned char>(value[i]) & 0xC0) == 0x80;
    };
    // Steps back over at most three continuation bytes to the start of the character at the cut.
    // With a cut at 10 and a three-byte character at 9 to 11, lead becomes 9, and 9 + 3 > 10 moves
    // the cut to 9. If a character starts exactly at the cut, lead equals cut and nothing more is
    // lost.
    std::size_t lead = cut;
    while (lead > 0 && cut - lead < 3 && continuation(lead)) --lead;
    const auto first = static_cast<unsigned char>(value[lead]);
    const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    if (lead < cut && length > 1 && lead + length > cut) cut = lead;
    value.resize(cut);
}

bool ParseHex(std::string_view digits, int& value)
{
    if (digits.empty()) return false;
    std::uint64_t v = 0;
    for (char c : digits) {
        unsigned d;
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
        else return false;
        v = v * 16 + d;
        // Checked after each digit, so v is at most 32 bits wide before the next multiplication
        // and cannot overflow, however many digits follow. Leading zeros do no harm.
        if (v > 0xFFFFFFFFu) return false;
    }
    // Hex gives the 32-bit pattern: FFFFFFFF is -1.
    value = static_cast<int>(static_cast<std::int64_t>(v) - (v > 0x7FFFFFFFu ? 0x100000000LL : 0));
    return true;
}

// Resolves a relative name against the current directory, and falls back to the name as given if
// that fails.
std::string FullName(const std::string& fileName)
{
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(fileName, ec);
    return ec ? fileName : full.string();
}

// The file a write must replace: through a symbolic link to what it names, so
// the link itself survives the rename.
std::string WriteTarget(const std::string& fullName)
{
    std::error_code ec;
    std::filesystem::path target = std::filesystem::weakly_canonical(fullName, ec);
    return ec ? fullName : target.string();
}

// write may take only part of the data or be interrupted by a signal, so the loop goes on from the
// bytes already accepted.
bool WriteAll(int fd, const std::string& data)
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

// Replaces target by data, all or nothing: an error at any step leaves the old
// file untouched and removes the temporary file.
bool ReplaceFile(const std::string& target, const std::string& data, const struct stat* old)
{
    static unsigned counter = 0;
    const std::filesystem::path path(target);
    std::string dir = path.parent_path().string();
    if (dir.empty()) dir = ".";
    // The temporary file lies in the target's own directory because rename cannot cross file
    // systems. For /home/u/app.ini, process 4242 and counter 0 the name is
    // /home/u/.app.ini.4242.0.tmp.
    const std::string stem = dir + "/." + path.filename().string() + "." + std::to_string(::getpid()) + ".";

    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = stem + std::to_string(counter++) + ".tmp";
        // O_EXCL refuses a name already in use, and the loop then tries the next number. Any other
        // error ends the attempt at once. A new ini file keeps the mode given here, less the
        // umask.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;

    bool ok = true;
    // The rename puts a new file in place of the old one, so the old mode and owner have to be
    // carried over by hand.
    if (old) {
        // Best effort: a file system without modes or owners still gets the text.
        if (::fchmod(fd, old->st_mode & 07777) != 0) {}
        if ((old->st_uid != ::geteuid() || old->st_gid != ::getegid())
            && ::fchown(fd, old->st_uid, old->st_gid) != 0) {}
    }
    // The data must be on disk before the rename; otherwise a crash could leave the target's name
    // on an incomplete file.
    ok = WriteAll(fd, data) && ::fsync(fd) == 0;
    // close stands first so that it runs even when writing has failed; its own error counts too,
    // as some file systems report a failed write only here.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // Syncing the directory makes the rename itself durable. The new file is already in place, so
    // an error here is not reported.
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

// The forms ReadInteger takes (see inifile.h); false for anything else.
bool ParseInteger(const std::string& text, int& value)
{
    std::string_view s = text;
    // The 0x prefix counts only at the very start of the text, before blanks are skipped, while $
    // may follow blanks. Neither form takes a sign.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) return ParseHex(s.substr(2), value);
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    if (!s.empty() && s.front() == '$') return ParseHex(s.substr(1), value);

    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return false;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        // Lets 2147483648 through because the sign is applied later: "-2147483648" is valid, and
        // the same digits without a minus are refused below. Stopping here also keeps v from
        // overflowing.
        if (v > 2147483648LL) return false;
    }
    if (negative) v = -v;
    if (v > 2147483647LL) return false;
    value = static_cast<int>(v);
    return true;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

TIniFile::TIniFile(std::string fileName)
    : FFileName(std::move(fileName))
{
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const
{
    std::string content;
    if (LoadFile(FFileName, content) != TLoad::Loaded) return defaultValue;
    const TDocument doc = Parse(content);
    const auto header = FindSection(doc, section);
    if (!header) return defaultValue;
    const auto line = FindKey(doc, *header, key);
    if (!line) return defaultValue;
    std::string_view name, raw;
    // FindKey has already matched this line, so the call only fetches the raw value again. That is
    // a view into doc, which Unquote copies into a string of its own.
    KeyLine(doc.lines[*line].text, name, raw);
    std::string value = Unquote(raw);
    CutValue(value);
    return value;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int defaultValue) const
{
    // A key never holds a line break, so this stands for "missing".
    static const std::string missing("\n");
    const std::string text = ReadString(section, key, missing);
    int value = 0;
    // Text that is no integer, or one out of range, gives the default just as a missing key does.
    if (text == missing || !ParseInteger(text, value)) return defaultValue;
    return value;
}

// Any integer other than 0 is true. Words such as "yes" do not parse and give the default.
bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool defaultValue) const
{
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    const std::string fullName = FullName(FFileName);
    const EIniFileException failure("Unable to write to " + fullName);
    // A line break would split the entry and change other keys on the next read.
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) throw failure;

    const std::string target = WriteTarget(fullName);
    std::string content;
    const TLoad load = LoadFile(target, content);
    // Rewriting a file we cannot read would lose everything else in it.
    if (load == TLoad::Failed) throw failure;
    struct stat old {};
    const bool exists = load == TLoad::Loaded && ::stat(target.c_str(), &old) == 0;
    if (exists) {
        // A file its owner made read-only stays unwritten, even though its
        // directory would let a rename replace it.
        const int probe = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (probe < 0) throw failure;
        ::close(probe);
    }

    TDocument doc = Parse(content);
    const std::string entryValue = Quote(value);
    auto newLine = [&](std::string text) { return TLine{std::move(text), doc.eol}; };
    auto insertAt = [&](std::size_t index, std::vector<TLine> lines) {
        // A last line without an ending gets one first, or the new text would run on in the same
        // line.
        if (index > 0 && doc.lines[index - 1].eol.empty()) doc.lines[index - 1].eol = doc.eol;
        doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(index), lines.begin(), lines.end());
    };

    if (const auto header = FindSection(doc, section)) {
        if (const auto line = FindKey(doc, *header, key)) {
            std::string_view name, raw;
            KeyLine(doc.lines[*line].text, name, raw);
            // Keeps the key's spelling from the file and the line's own ending, but drops
            // indentation and blanks around '='. Writing 20 to WIDTH turns "  Width = 10" into
            // "Width=20".
            doc.lines[*line].text = std::string(name) + "=" + entryValue;
        } else {
            // After the section's last entry, before the blank lines that part it from the next.
            std::size_t at = SectionEnd(doc, *header);
            while (at > *header + 1 && Trim(doc.lines[at - 1].text).empty()) --at;
            insertAt(at, {newLine(key + "=" + entryValue)});
        }
    } else {
        std::vector<TLine> lines;
        // A blank line parts the new section from the text before it, unless the file is empty or
        // already ends in one. Adding y=2 in section b to "[a]", "x=1" gives "[a]", "x=1", "",
        // "[b]", "y=2".
        if (!doc.lines.empty() && !Trim(doc.lines.back().text).empty()) lines.push_back(newLine(""));
        lines.push_back(newLine("[" + section + "]"));
        lines.push_back(newLine(key + "=" + entryValue));
        insertAt(doc.lines.size(), std::move(lines));
    }

    if (!ReplaceFile(target, Serialize(doc), exists ? &old : nullptr)) throw failure;
}

// Plain decimal, which ParseInteger reads back over the whole int range.
void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value)
{
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}
