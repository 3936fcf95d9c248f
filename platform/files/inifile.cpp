#include "platform/files/inifile.h"

#include "platform/base/exception.h"
#include "platform/files/systemfilestore.h"
#include "platform/base/translate.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

namespace {

// The file as its text alone, with the writes made in it. Lines are found by
// walking the text, never kept in a table: a file of millions of short lines
// costs its own size in memory and no more.
struct TDocument {
    std::string text;
    std::size_t start = 0;    // after a UTF-8 byte order mark, kept as found
    const char* eol = "\n";   // what new lines get: the file's first line ending
};

// One line of the text: [begin, begin + length), then its ending (none for a
// last line without one), then the next line at next.
struct TLine {
    std::string_view text;
    std::size_t begin = 0;
    std::size_t next = 0;
};

// Walks the lines of a text from a place on. Each of the two line-ending
// characters is looked for with memchr and its next place kept, so a walk
// costs one fast pass over the text whatever mix of endings it has.
class TLineWalker {
public:
    TLineWalker(std::string_view content, std::size_t pos) : FContent(content), FPos(pos) {}

    bool Next(TLine& line)
    {
        if (FPos >= FContent.size()) return false;
        const std::size_t end = std::min(Find(FCr, '\r'), Find(FLf, '\n'));
        std::size_t next = end;
        if (end < FContent.size())
            next += FContent[end] == '\r' && end + 1 < FContent.size() && FContent[end + 1] == '\n' ? 2 : 1;
        line = TLine{FContent.substr(FPos, end - FPos), FPos, next};
        FPos = next;
        return true;
    }

private:
    // The next c at or after the current place, or the text's end.
    std::size_t Find(std::size_t& found, char c)
    {
        if (found == Unknown || found < FPos) {
            const void* at = std::memchr(FContent.data() + FPos, c, FContent.size() - FPos);
            found = at ? static_cast<std::size_t>(static_cast<const char*>(at) - FContent.data()) : FContent.size();
        }
        return found;
    }

    std::string_view FContent;
    std::size_t FPos;
    static constexpr std::size_t Unknown = std::string_view::npos;
    std::size_t FCr = Unknown;
    std::size_t FLf = Unknown;
};

// One change to a document: the bytes [at, at + removed) give way to added.
struct TEdit {
    std::size_t at = 0;
    std::size_t removed = 0;
    std::string added;
};

using TLoad = TFileStore::TLoad;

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
    doc.start = content.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    const std::size_t end = content.find_first_of("\r\n", doc.start);
    if (end != std::string_view::npos)
        doc.eol = content[end] == '\n' ? "\n" : end + 1 < content.size() && content[end + 1] == '\n' ? "\r\n" : "\r";
}

void Apply(TDocument& doc, const TEdit& edit)
{
    doc.text.replace(edit.at, edit.removed, edit.added);
}

// Where the section's entries are: its first header line, the line after it,
// and one past its last line (the next header or the end of the text).
struct TSectionPlace {
    std::size_t header = 0;
    std::size_t entries = 0;  // the line after the header
    std::size_t end = 0;
};

std::optional<TSectionPlace> FindSection(const TDocument& doc, std::string_view section)
{
    const std::string_view content = doc.text;
    TLineWalker walker(content, doc.start);
    TLine line;
    std::string_view name;
    while (walker.Next(line)) {
        if (!SectionHeader(line.text, name) || !SameName(name, section)) continue;
        TSectionPlace place{line.begin, line.next, content.size()};
        while (walker.Next(line)) {
            if (SectionHeader(line.text, name)) {
                place.end = line.begin;
                break;
            }
        }
        return place;
    }
    return std::nullopt;
}

std::optional<TLine> FindKey(const TDocument& doc, const TSectionPlace& place, std::string_view key)
{
    TLineWalker walker(std::string_view(doc.text).substr(0, place.end), place.entries);
    TLine line;
    while (walker.Next(line)) {
        std::string_view name, value;
        if (KeyLine(line.text, name, value) && SameName(name, key)) return line;
    }
    return std::nullopt;
}

bool IsQuote(char c) { return c == '"' || c == '\''; }

std::string_view Unquote(std::string_view raw)
{
    std::string_view s = Trim(raw);
    if (s.size() >= 2 && IsQuote(s.front()) && s.back() == s.front()) s = s.substr(1, s.size() - 2);
    return s;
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
    const auto place = FindSection(doc, section);
    if (!place) return std::nullopt;
    const auto line = FindKey(doc, *place, key);
    if (!line) return std::nullopt;
    std::string_view name, raw;
    KeyLine(line->text, name, raw);
    // Copied no further than the cut needs to see: a value of a hundred
    // megabytes costs a kilobyte.
    const std::string_view whole = Unquote(raw);
    std::string value(whole.substr(0, TIniFile::MaxValueLength + 1));
    CutValue(value);
    return value;
}

// The edit that sets key in section to the (quoted) entry value.
TEdit SetEntry(const TDocument& doc, const std::string& section, const std::string& key, const std::string& entry)
{
    const std::string_view content = doc.text;
    TEdit edit;
    if (const auto place = FindSection(doc, section)) {
        if (const auto line = FindKey(doc, *place, key)) {
            std::string_view name, raw;
            KeyLine(line->text, name, raw);
            edit.at = line->begin;
            edit.removed = line->text.size();
            edit.added = std::string(name) + "=" + entry;
            return edit;
        }
        // After the section's last entry, before the blank lines that part it from the next.
        edit.at = place->entries;
        TLineWalker walker(content.substr(0, place->end), place->entries);
        for (TLine line; walker.Next(line);)
            if (!Trim(line.text).empty()) edit.at = line.next;
        edit.added = key + "=" + entry + doc.eol;
    } else {
        edit.at = content.size();
        std::string_view last;
        TLineWalker walker(content, doc.start);
        for (TLine line; walker.Next(line);) last = line.text;
        if (!Trim(last).empty()) edit.added += doc.eol;
        edit.added += "[" + section + "]" + doc.eol + key + "=" + entry + doc.eol;
    }
    // The last line had no ending, and lines now follow it.
    if (edit.at == content.size() && edit.at > doc.start && content.back() != '\n' && content.back() != '\r')
        edit.added.insert(0, doc.eol);
    return edit;
}

std::string FullName(const std::string& fileName)
{
    if (!fileName.empty() && fileName.front() == '/') return fileName;  // as absolute() leaves it
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(fileName, ec);
    return ec ? fileName : full.string();
}

}  // namespace

struct TIniFile::TContent {
    TLoad load = TLoad::Missing;
    TDocument doc;
};

TIniFile::TIniFile(std::string fileName)
    : TIniFile(std::move(fileName), TSystemFileStore::Instance())
{
}

TIniFile::TIniFile(std::string fileName, TFileStore& store)
    : FFileName(std::move(fileName)), FStore(store)
{
}

TIniFile::~TIniFile() = default;

TIniFile::TContent& TIniFile::Content() const
{
    if (!FContent) {
        FContent = std::make_unique<TContent>();
        std::string text;
        FContent->load = FStore.Load(FFileName, text);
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
    // Made only when raised: a save writes several keys, each one a Write.
    auto failure = [&fullName] {
        return EIniFileException(FormatText(Tr("Unable to write to %s"), fullName.c_str()));
    };
    // A line break would split the entry and change other keys on the next
    // read; a name the reader cannot find again would be written for nothing.
    if (!ReadableSection(section) || !ReadableKey(key) || HasLineBreak(value)) throw failure();

    TContent& content = Content();
    // Rewriting a file we could not read would lose everything else in it.
    if (content.load != TLoad::Loaded && content.load != TLoad::Missing) throw failure();

    const TEdit edit = SetEntry(content.doc, section, key, Quote(value));
    const std::string_view text = content.doc.text;
    if (!FStore.Replace(fullName, {text.substr(0, edit.at), edit.added, text.substr(edit.at + edit.removed)}))
        throw failure();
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
