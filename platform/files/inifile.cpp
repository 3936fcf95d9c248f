#include "platform/files/inifile.h"

#include "platform/files/atomicfile.h"
#include "platform/files/exception.h"
#include "platform/files/filedescriptor.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TLine {
    std::string_view text;  // without its line ending
    const char* eol;        // "\n", "\r\n", "\r", or "" for a last line without one
};

// The file parsed once. Its lines look into the text as read, or into the
// texts that writes put in; so a document stays where it was made.
struct TDocument {
    TDocument() = default;
    TDocument(const TDocument&) = delete;
    TDocument& operator=(const TDocument&) = delete;

    std::string text;
    std::deque<std::string> written;
    std::string_view bom;      // a UTF-8 byte order mark, written back as found
    std::vector<TLine> lines;
    const char* eol = "\n";    // what new lines get: the file's first line ending
};

struct TNewLine {
    std::string text;
    const char* eol;
};

// One change to a document: lines [at, at + removed) give way to added.
struct TEdit {
    std::size_t at = 0;
    std::size_t removed = 0;
    std::vector<TNewLine> added;
    bool endPrevious = false;  // the last line had no ending, and lines now follow it
};

enum class TLoad { Loaded, Missing, NotRegular, Failed };

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

bool SectionHeader(std::string_view line, std::string_view& name)
{
    std::string_view s = Trim(line);
    if (s.empty() || s.front() != '[') return false;
    s.remove_prefix(1);
    const std::size_t close = s.find(']');
    name = Trim(s.substr(0, close));
    return true;
}

bool KeyLine(std::string_view line, std::string_view& key, std::string_view& value)
{
    std::string_view s = Trim(line);
    if (s.empty() || s.front() == ';' || s.front() == '#' || s.front() == '[') return false;
    const std::size_t eq = s.find('=');
    if (eq == std::string_view::npos) return false;
    key = Trim(s.substr(0, eq));
    value = s.substr(eq + 1);
    return !key.empty();
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

bool BlankAtAnEnd(std::string_view s) { return !s.empty() && (IsBlank(s.front()) || IsBlank(s.back())); }

// Names that SectionHeader and KeyLine would find again as they are.
bool ReadableSection(std::string_view name)
{
    return !HasLineBreak(name) && !BlankAtAnEnd(name) && name.find(']') == std::string_view::npos;
}

bool ReadableKey(std::string_view name)
{
    return !name.empty() && !HasLineBreak(name) && !BlankAtAnEnd(name)
        && name.find('=') == std::string_view::npos && name.front() != ';' && name.front() != '#'
        && name.front() != '[';
}

void Parse(TDocument& doc, std::string text)
{
    doc.text = std::move(text);
    const std::string_view content = doc.text;
    std::size_t pos = 0;
    if (content.substr(0, 3) == "\xEF\xBB\xBF") {
        doc.bom = content.substr(0, 3);
        pos = 3;
    }
    doc.lines.reserve(static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n')
                                               + std::count(content.begin(), content.end(), '\r') + 1));
    bool first = true;
    while (pos < content.size()) {
        const std::size_t end = content.find_first_of("\r\n", pos);
        if (end == std::string::npos) {
            doc.lines.push_back({content.substr(pos), ""});
            break;
        }
        const char* eol = "\n";
        std::size_t next = end + 1;
        if (content[end] == '\r') {
            const bool crlf = next < content.size() && content[next] == '\n';
            eol = crlf ? "\r\n" : "\r";
            next += crlf ? 1 : 0;
        }
        doc.lines.push_back({content.substr(pos, end - pos), eol});
        if (first) doc.eol = eol;
        first = false;
        pos = next;
    }
}

// The document's text with the edit made.
std::string Serialize(const TDocument& doc, const TEdit& edit)
{
    std::size_t size = doc.bom.size();
    for (const TLine& line : doc.lines) size += line.text.size() + 2;
    for (const TNewLine& line : edit.added) size += line.text.size() + 2;
    std::string out;
    out.reserve(size);
    out += doc.bom;
    for (std::size_t i = 0; i <= doc.lines.size(); ++i) {
        if (i == edit.at) {
            for (const TNewLine& line : edit.added) (out += line.text) += line.eol;
        }
        if (i == doc.lines.size()) break;
        if (i >= edit.at && i < edit.at + edit.removed) continue;
        const TLine& line = doc.lines[i];
        out += line.text;
        out += edit.endPrevious && i + 1 == edit.at ? doc.eol : line.eol;
    }
    return out;
}

void Apply(TDocument& doc, TEdit& edit)
{
    if (edit.endPrevious) doc.lines[edit.at - 1].eol = doc.eol;
    const auto at = doc.lines.begin() + static_cast<std::ptrdiff_t>(edit.at);
    auto next = doc.lines.erase(at, at + static_cast<std::ptrdiff_t>(edit.removed));
    for (TNewLine& line : edit.added) {
        doc.written.push_back(std::move(line.text));
        next = doc.lines.insert(next, TLine{doc.written.back(), line.eol}) + 1;
    }
}

// Reads without ever waiting: a FIFO or a device named PLIM.INI is not opened
// for reading at all, and the descriptor is checked again once open.
TLoad LoadFile(const std::string& name, std::string& content)
{
    content.clear();
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) return errno == ENOENT ? TLoad::Missing : TLoad::Failed;
    if (!S_ISREG(st.st_mode)) return TLoad::NotRegular;
    const TFileDescriptor fd(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) return errno == ENOENT ? TLoad::Missing : TLoad::Failed;
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return TLoad::NotRegular;
    content.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n > 0) {
            content.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            content.clear();
            return TLoad::Failed;
        }
    }
    return TLoad::Loaded;
}

// Index of the first header line of the section, if any.
std::optional<std::size_t> FindSection(const TDocument& doc, std::string_view section)
{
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

std::string Unquote(std::string_view raw)
{
    std::string_view s = Trim(raw);
    if (s.size() >= 2 && IsQuote(s.front()) && s.back() == s.front()) s = s.substr(1, s.size() - 2);
    return std::string(s);
}

std::string Quote(const std::string& value)
{
    if (value.empty()) return value;
    const bool quotePair = value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front();
    return (BlankAtAnEnd(value) || quotePair) ? '"' + value + '"' : value;
}

// Cut to the buffer's room without leaving half of a UTF-8 character behind.
void CutValue(std::string& value)
{
    if (value.size() <= TIniFile::MaxValueLength) return;
    std::size_t cut = TIniFile::MaxValueLength;
    auto continuation = [&](std::size_t i) {
        return (static_cast<unsigned char>(value[i]) & 0xC0) == 0x80;
    };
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
        if (v > 0xFFFFFFFFu) return false;
    }
    // Hex gives the 32-bit pattern: FFFFFFFF is -1.
    value = static_cast<int>(static_cast<std::int64_t>(v) - (v > 0x7FFFFFFFu ? 0x100000000LL : 0));
    return true;
}

// The forms ReadInteger takes (see inifile.h); false for anything else.
bool ParseInteger(const std::string& text, int& value)
{
    std::string_view s = text;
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
        if (v > 2147483648LL) return false;
    }
    if (negative) v = -v;
    if (v > 2147483647LL) return false;
    value = static_cast<int>(v);
    return true;
}

// The value's text as the reader hands it out, or nothing for a missing key.
std::optional<std::string> Lookup(const TDocument& doc, const std::string& section, const std::string& key)
{
    const auto header = FindSection(doc, section);
    if (!header) return std::nullopt;
    const auto line = FindKey(doc, *header, key);
    if (!line) return std::nullopt;
    std::string_view name, raw;
    KeyLine(doc.lines[*line].text, name, raw);
    std::string value = Unquote(raw);
    CutValue(value);
    return value;
}

// The edit that sets key in section to the (quoted) entry value.
TEdit SetEntry(const TDocument& doc, const std::string& section, const std::string& key, const std::string& entry)
{
    TEdit edit;
    auto newLine = [&](std::string text) { return TNewLine{std::move(text), doc.eol}; };
    if (const auto header = FindSection(doc, section)) {
        if (const auto line = FindKey(doc, *header, key)) {
            std::string_view name, raw;
            KeyLine(doc.lines[*line].text, name, raw);
            edit.at = *line;
            edit.removed = 1;
            edit.added.push_back({std::string(name) + "=" + entry, doc.lines[*line].eol});
            return edit;
        }
        // After the section's last entry, before the blank lines that part it from the next.
        std::size_t at = SectionEnd(doc, *header);
        while (at > *header + 1 && Trim(doc.lines[at - 1].text).empty()) --at;
        edit.at = at;
        edit.added.push_back(newLine(key + "=" + entry));
    } else {
        edit.at = doc.lines.size();
        if (!doc.lines.empty() && !Trim(doc.lines.back().text).empty()) edit.added.push_back(newLine(""));
        edit.added.push_back(newLine("[" + section + "]"));
        edit.added.push_back(newLine(key + "=" + entry));
    }
    edit.endPrevious = edit.at > 0 && *doc.lines[edit.at - 1].eol == '\0';
    return edit;
}

std::string FullName(const std::string& fileName)
{
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(fileName, ec);
    return ec ? fileName : full.string();
}

// The file a write must replace: through symbolic links to what they name, so
// the links survive the rename. A link to nothing yet gets its target created.
std::string WriteTarget(std::string path)
{
    constexpr int MaxLinks = 40;  // as the kernel follows; a loop then fails to open
    for (int hop = 0; hop < MaxLinks; ++hop) {
        char buffer[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) break;
        const std::string link(buffer, static_cast<std::size_t>(n));
        path = link.front() == '/' ? link : path.substr(0, path.rfind('/') + 1) + link;
    }
    return path;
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

struct TIniFile::TContent {
    TLoad load = TLoad::Missing;
    TDocument doc;
};

TIniFile::TIniFile(std::string fileName)
    : FFileName(std::move(fileName))
{
}

TIniFile::~TIniFile() = default;

TIniFile::TContent& TIniFile::Content() const
{
    if (!FContent) {
        FContent = std::make_unique<TContent>();
        std::string text;
        FContent->load = LoadFile(FFileName, text);
        Parse(FContent->doc, std::move(text));
    }
    return *FContent;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const
{
    return Lookup(Content().doc, section, key).value_or(defaultValue);
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int defaultValue) const
{
    const auto text = Lookup(Content().doc, section, key);
    int value = 0;
    return text && ParseInteger(*text, value) ? value : defaultValue;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool defaultValue) const
{
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    const std::string fullName = FullName(FFileName);
    const EIniFileException failure("Unable to write to " + fullName);
    // A line break would split the entry and change other keys on the next
    // read; a name the reader cannot find again would be written for nothing.
    if (!ReadableSection(section) || !ReadableKey(key) || HasLineBreak(value)) throw failure;

    TContent& content = Content();
    // Rewriting a file we could not read would lose everything else in it.
    if (content.load != TLoad::Loaded && content.load != TLoad::Missing) throw failure;
    const std::string target = WriteTarget(fullName);
    struct stat old {};
    bool exists = false;
    if (!MayReplace(target, old, exists)) throw failure;

    TEdit edit = SetEntry(content.doc, section, key, Quote(value));
    if (!TAtomicFile(target).Replace(Serialize(content.doc, edit), exists ? &old : nullptr)) throw failure;
    Apply(content.doc, edit);
    content.load = TLoad::Loaded;
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value)
{
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}
