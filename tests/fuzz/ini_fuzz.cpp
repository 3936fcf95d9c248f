// libFuzzer target for the settings file.
//
// An input is parts split at the byte 0x01: the first part is the file's
// bytes; then each four parts are one write: its kind ('s' text, 'i' integer,
// 'b' flag, by the first byte), section, key and value.
//
// The file is read as the program reads it at start, every value checked for
// what a reader may hand out, and the values read are saved back as Save
// Options does. Then the writes run on one object, as a save does: each either
// is refused, leaving the file's bytes as they were, or reads back what was
// written, from the same object and from the file read afresh, with every
// other key read before unchanged.
#include "platform/files/exception.h"
#include "platform/files/inifile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::string Dir;
std::string Name;

void RemoveDir()
{
    ::unlink(Name.c_str());
    ::unlink((Dir + "/.PLIM.INI.tmp").c_str());
    ::rmdir(Dir.c_str());
}

// Stops the run with the input that broke a rule; libFuzzer saves it.
[[noreturn]] void Broken(const std::string& rule)
{
    std::fprintf(stderr, "settings file rule broken: %s\n", rule.c_str());
    std::abort();
}

void Check(bool holds, const std::string& rule)
{
    if (!holds) Broken(rule);
}

void Put(const std::string& bytes)
{
    const int fd = ::open(Name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        Broken("cannot write the settings file");
    ::close(fd);
}

std::string Get()
{
    std::string bytes;
    const int fd = ::open(Name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    char block[4096];
    for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;) bytes.append(block, static_cast<std::size_t>(n));
    ::close(fd);
    return bytes;
}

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

struct TName {
    std::string section, key;
};

struct TProgramValues {
    int top, left, chimer;
    bool icons, stayOnTop, sound;
    std::string lastRun;
};

// The reads of the program's start, with what each read may hand out.
TProgramValues ReadAsAtStart()
{
    const TIniFile ini(Name);
    TProgramValues v{};
    v.top = ini.ReadInteger("PLIM", "Top", 7);
    v.left = ini.ReadInteger("PLIM", "Left", 396);
    v.icons = ini.ReadBool("PLIM", "Icons", true);
    v.stayOnTop = ini.ReadBool("PLIM", "StayOnTop", true);
    v.sound = ini.ReadBool("PLIM", "Sound", true);
    v.chimer = ini.ReadInteger("PLIM", "Chimer", 0);
    v.lastRun = ini.ReadString("PLIM", "Last Run", " ");

    for (const char* key : {"Top", "Left", "Icons", "StayOnTop", "Sound", "Chimer", "Last Run"}) {
        const std::string text = ini.ReadString("PLIM", key, Missing);
        Check(text == Missing || !HasLineBreak(text), "a value read holds a line break");
        Check(text.size() <= TIniFile::MaxValueLength, "a value read is longer than its room");
        Check(ini.ReadString("PLIM", key, Missing) == text, "two reads of one key differ");
        // An integer is the value's or, for every default, the default.
        const int a = ini.ReadInteger("PLIM", key, 7);
        const int b = ini.ReadInteger("PLIM", key, 8);
        Check(a == b || (a == 7 && b == 8), "an integer read depends on its default otherwise than when missing");
        Check(text != Missing || (a == 7 && b == 8), "a missing key reads as a number");
        Check(ini.ReadBool("PLIM", key, true) == (ini.ReadInteger("PLIM", key, 1) != 0), "flag and integer disagree");
        Check(ini.ReadBool("PLIM", key, false) == (ini.ReadInteger("PLIM", key, 0) != 0), "flag and integer disagree");
    }
    return v;
}

// Save Options with the values just read: the writer's refusal is never
// reached, and the file then reads back the same.
void SaveAsSaveOptions(const TProgramValues& v)
{
    try {
        TIniFile ini(Name);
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
    const TProgramValues again = ReadAsAtStart();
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

void RunWrites(const std::vector<std::string>& parts)
{
    TIniFile ini(Name);
    std::vector<TName> probes;
    for (const char* key : {"Top", "Left", "Icons", "StayOnTop", "Sound", "Chimer", "Last Run"})
        probes.push_back({"PLIM", key});

    for (std::size_t at = 1; at + 3 < parts.size(); at += 4) {
        const char kind = parts[at].empty() ? 's' : parts[at][0];
        const std::string& section = parts[at + 1];
        const std::string& key = parts[at + 2];
        const std::string& value = parts[at + 3];

        std::vector<std::string> before;
        for (const TName& p : probes) before.push_back(ini.ReadString(p.section, p.key, Missing));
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
        const TIniFile fresh(Name);
        Check(ReadsBackAs(written, fresh.ReadString(section, key, Missing)), "a write reads back otherwise afresh");
        if (kind == 'i') Check(fresh.ReadInteger(section, key, 0) == IntegerOf(value), "an integer reads back otherwise");
        if (kind == 'b') Check(fresh.ReadBool(section, key, written == "0") == (written == "1"), "a flag reads back otherwise");
        for (std::size_t i = 0; i < probes.size(); ++i) {
            const TName& p = probes[i];
            if (SameName(p.section, section) && SameName(p.key, key)) continue;
            Check(fresh.ReadString(p.section, p.key, Missing) == before[i], "a write changed another key");
        }
        probes.push_back({section, key});
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Memory, where the file system has it: a save syncs the file.
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    std::string pattern = std::string(base) + "/plim-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) Broken("cannot make a directory to work in");
    Dir = pattern;
    Name = Dir + "/PLIM.INI";
    std::atexit(RemoveDir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::string> parts = Split(data, size);
    Put(parts[0]);
    SaveAsSaveOptions(ReadAsAtStart());
    Put(parts[0]);
    RunWrites(parts);
    return 0;
}
