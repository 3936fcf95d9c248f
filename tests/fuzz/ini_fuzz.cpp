// libFuzzer target for the settings file.
//
// An input is parts split at the byte 0x01: the first part is the file's
// bytes; then each four parts are one write: its kind ('s' text, 'i' integer,
// 'b' flag, by the first byte), section, key and value.
//
// The file is read as the program reads it at start, every value checked for
// what a reader may hand out, and the values read are saved back as Save
// Options does. Then the writes (the first eight) run on one object, as a
// save does: each either is refused, leaving the file's bytes as they were,
// or reads back what was written, from the same object and from the file read
// afresh, with every other key read before unchanged.
//
// The file lies in memory (TMemoryFileStore): the reader and the writer are
// the program's own, the file system's side is the crash and write tests'.
#include "platform/base/exception.h"
#include "platform/files/filestore.h"
#include "platform/files/inifile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The settings files in memory, so that an input costs no system call.
class TMemoryFileStore : public TFileStore {
public:
    TLoad Load(const std::string& fileName, std::string& content) override
    {
        const auto file = FFiles.find(fileName);
        if (file == FFiles.end()) {
            content.clear();
            return TLoad::Missing;
        }
        content = file->second;
        return TLoad::Loaded;
    }

    bool Replace(const std::string& fileName, std::initializer_list<std::string_view> pieces) override
    {
        std::string& bytes = FFiles[fileName];
        bytes.clear();
        for (const std::string_view piece : pieces) bytes += piece;
        return true;
    }

    void Put(const std::string& fileName, const std::string& bytes) { FFiles[fileName] = bytes; }

    const std::string& Get(const std::string& fileName) { return FFiles[fileName]; }

private:
    std::map<std::string, std::string> FFiles;
};

TMemoryFileStore Store;
// An absolute name, as the writer names the file it replaces.
const std::string Name = "/plim-fuzz/PLIM.INI";

// Stops the run with the input that broke a rule; libFuzzer saves it.
[[noreturn]] void Broken(const std::string& rule)
{
    std::fprintf(stderr, "settings file rule broken: %s\n", rule.c_str());
    std::abort();
}

// The rule stays a literal until it is broken: a string made for every
// check would cost more than the check.
void Check(bool holds, const char* rule)
{
    if (!holds) Broken(rule);
}

void Put(const std::string& bytes) { Store.Put(Name, bytes); }

std::string Get() { return Store.Get(Name); }

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool BlankAtAnEnd(std::string_view s) { return !s.empty() && (IsBlank(s.front()) || IsBlank(s.back())); }

// What the writer must refuse, as its documentation lists it.
bool MustRefuse(std::string_view section, std::string_view key, std::string_view value)
{
    const bool badSection = HasLineBreak(section) || BlankAtAnEnd(section) || section.find(']') != std::string_view::npos;
    const bool badKey = key.empty() || HasLineBreak(key) || BlankAtAnEnd(key) || key.find('=') != std::string_view::npos
        || key.front() == ';' || key.front() == '#' || key.front() == '[';
    return badSection || badKey || HasLineBreak(value);
}

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// What reading back a written text gives: the text, cut to the room a value
// has without splitting a UTF-8 character (so by at most three more bytes).
bool ReadsBackAs(const std::string& written, const std::string& read)
{
    if (written.size() <= TIniFile::MaxValueLength) return read == written;
    return read.size() <= TIniFile::MaxValueLength && read.size() + 3 >= TIniFile::MaxValueLength
        && written.compare(0, read.size(), read) == 0;
}

// A key never holds a line break, so this default stands for "missing".
const std::string Missing = "\n";

struct TProgramValues {
    int top, left, chimer;
    bool icons, stayOnTop, sound;
    std::string lastRun;
};

// The program's reads at start, with its defaults.
TProgramValues ReadAsProgram(const TIniFile& ini)
{
    TProgramValues v{};
    v.top = ini.ReadInteger("PLIM", "Top", 7);
    v.left = ini.ReadInteger("PLIM", "Left", 396);
    v.icons = ini.ReadBool("PLIM", "Icons", true);
    v.stayOnTop = ini.ReadBool("PLIM", "StayOnTop", true);
    v.sound = ini.ReadBool("PLIM", "Sound", true);
    v.chimer = ini.ReadInteger("PLIM", "Chimer", 0);
    v.lastRun = ini.ReadString("PLIM", "Last Run", " ");
    return v;
}

// What the reads of one key hand out, each checked: a value without a line
// break and within its room; an integer that is the value's or, for every
// default, the default; a flag that is the integer's.
struct TKeyRead {
    std::string text;           // Missing when the key holds nothing
    std::optional<int> number;  // when the value is an integer
    bool flagOn = false;        // the flag read with "on" as its default
};

TKeyRead ReadKey(const TIniFile& ini, const char* key)
{
    TKeyRead r;
    r.text = ini.ReadString("PLIM", key, Missing);
    Check(r.text == Missing || !HasLineBreak(r.text), "a value read holds a line break");
    Check(r.text.size() <= TIniFile::MaxValueLength, "a value read is longer than its room");
    const int a = ini.ReadInteger("PLIM", key, 7);
    const int b = ini.ReadInteger("PLIM", key, 8);
    Check(a == b || (a == 7 && b == 8), "an integer read depends on its default otherwise than when missing");
    Check(r.text != Missing || (a == 7 && b == 8), "a missing key reads as a number");
    if (a == b) r.number = a;
    r.flagOn = ini.ReadBool("PLIM", key, true);
    Check(r.flagOn == (a == b ? a != 0 : true), "flag and integer disagree");
    return r;
}

// The reads of the program's start, each checked; what the program's own
// reads give follows from them, and Save Options reads it back.
TProgramValues ReadAsAtStart()
{
    const TIniFile ini(Name, Store);
    TProgramValues v{};
    v.top = ReadKey(ini, "Top").number.value_or(7);
    v.left = ReadKey(ini, "Left").number.value_or(396);
    v.icons = ReadKey(ini, "Icons").flagOn;
    v.stayOnTop = ReadKey(ini, "StayOnTop").flagOn;
    v.sound = ReadKey(ini, "Sound").flagOn;
    v.chimer = ReadKey(ini, "Chimer").number.value_or(0);
    const std::string lastRun = ReadKey(ini, "Last Run").text;
    v.lastRun = lastRun == Missing ? " " : lastRun;
    return v;
}

// Save Options with the values just read: the writer's refusal is never
// reached, and the program's reads then give the same.
void SaveAsSaveOptions(const TProgramValues& v)
{
    try {
        TIniFile ini(Name, Store);
        ini.WriteInteger("PLIM", "Top", v.top);
        ini.WriteInteger("PLIM", "Left", v.left);
        ini.WriteBool("PLIM", "Icons", v.icons);
        ini.WriteBool("PLIM", "StayOnTop", v.stayOnTop);
        ini.WriteBool("PLIM", "Sound", v.sound);
        ini.WriteInteger("PLIM", "Chimer", v.chimer);
        ini.WriteString("PLIM", "Last Run", v.lastRun);
    } catch (const EIniFileException& e) {
        Broken(std::string("saving the values read failed: ") + e.what());
    }
    const TProgramValues again = ReadAsProgram(TIniFile(Name, Store));
    Check(again.top == v.top && again.left == v.left && again.icons == v.icons && again.stayOnTop == v.stayOnTop
              && again.sound == v.sound && again.chimer == v.chimer && again.lastRun == v.lastRun,
          "the saved values read back otherwise");
}

std::vector<std::string> Split(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0x01)
            parts.emplace_back();
        else
            parts.back() += static_cast<char>(data[i]);
    }
    return parts;
}

int IntegerOf(const std::string& bytes)
{
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.data(), std::min<std::size_t>(bytes.size(), sizeof v));
    return static_cast<int>(v);
}

// A key read or written, and what it reads as now.
struct TProbe {
    std::string section, key, value;
};

// The writes of one input that run; the parts after them are not read. Each
// write reads back every key met so far, so an input costs about the square
// of its writes: a few keep the runs fast, and are enough for a write to
// meet the sections and keys the ones before it made.
constexpr std::size_t MaxWrites = 8;

void RunWrites(const std::vector<std::string>& parts)
{
    TIniFile ini(Name, Store);
    std::vector<TProbe> probes;
    for (const char* key : {"Top", "Left", "Icons", "StayOnTop", "Sound", "Chimer", "Last Run"})
        probes.push_back({"PLIM", key, ini.ReadString("PLIM", key, Missing)});

    for (std::size_t at = 1; at + 3 < parts.size() && at < 1 + 4 * MaxWrites; at += 4) {
        const char kind = parts[at].empty() ? 's' : parts[at][0];
        const std::string& section = parts[at + 1];
        const std::string& key = parts[at + 2];
        const std::string& value = parts[at + 3];
        const std::string bytesBefore = Get();

        std::string written;
        bool refused = false;
        try {
            if (kind == 'i') {
                const int n = IntegerOf(value);
                written = std::to_string(n);
                ini.WriteInteger(section, key, n);
            } else if (kind == 'b') {
                const bool on = !value.empty() && (value[0] & 1);
                written = on ? "1" : "0";
                ini.WriteBool(section, key, on);
            } else {
                written = value;
                ini.WriteString(section, key, value);
            }
        } catch (const EIniFileException&) {
            refused = true;
        }
        Check(refused == MustRefuse(section, key, written), refused ? "a write was refused" : "a write was taken");
        if (refused) {
            Check(Get() == bytesBefore, "a refused write changed the file");
            continue;
        }

        Check(ReadsBackAs(written, ini.ReadString(section, key, Missing)), "a write reads back otherwise");
        const TIniFile fresh(Name, Store);
        const std::string readBack = fresh.ReadString(section, key, Missing);
        Check(ReadsBackAs(written, readBack), "a write reads back otherwise afresh");
        if (kind == 'i') Check(fresh.ReadInteger(section, key, 0) == IntegerOf(value), "an integer reads back otherwise");
        if (kind == 'b') Check(fresh.ReadBool(section, key, written == "0") == (written == "1"), "a flag reads back otherwise");
        bool known = false;
        for (TProbe& p : probes) {
            if (SameName(p.section, section) && SameName(p.key, key)) {
                p.value = readBack;
                known = true;
            } else {
                Check(fresh.ReadString(p.section, p.key, Missing) == p.value, "a write changed another key");
            }
        }
        if (!known) probes.push_back({section, key, readBack});
    }
    // The object that wrote reads as the file does.
    for (const TProbe& p : probes)
        Check(ini.ReadString(p.section, p.key, Missing) == p.value, "the writer's reads and the file's differ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::string> parts = Split(data, size);
    Put(parts[0]);
    SaveAsSaveOptions(ReadAsAtStart());
    Put(parts[0]);
    RunWrites(parts);
    return 0;
}
