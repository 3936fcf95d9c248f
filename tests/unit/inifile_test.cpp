/*
 * Tests how TIniFile reads and writes settings files, by comparing exact file bytes and read
 * values against literals. The fixture gives a test its own temporary directory and a path in it,
 * with no file there until the test puts one down, links one or lets a write create it. Most tests
 * follow one path: put raw text on disk, call the reader or writer, then compare the value read
 * back or the whole file. Later tests turn to the file system around the text: modes, links,
 * FIFOs, leftover temporary files and failed writes. Work that might block runs in a forked child
 * with a time limit, so a hang becomes a failure.
 */
#include "platform/base/exception.h"
#include "platform/files/inifile.h"

#include <gtest/gtest.h>

#include "fakes/testfiles.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class IniFileTest : public ::testing::Test {
protected:
    // Only the path is set here. Tests of a missing file rely on nothing existing under Name yet.
    void SetUp() override { Name = (Dir / "PLIM.INI").string(); }

    void Put(const std::string& text) const
    {
        // The unnamed stream closes at the end of this statement, so the text is on disk before a
        // reader opens the file. Opening it also empties what was there before.
        std::ofstream(Name, std::ios::binary) << text;
    }
    std::string Get() const { return Slurp(Name); }
    // A file holding one key of section PLIM.
    TIniFile With(const std::string& key, const std::string& value) const
    {
        // The whole file is replaced at each call, so a loop over cases carries nothing from one
        // row to the next.
        Put("[PLIM]\n" + key + "=" + value + "\n");
        return TIniFile(Name);
    }

    // The names in the directory, sorted.
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        // Hidden names are listed too, so a leftover such as ".PLIM.INI.tmp" shows up in the
        // comparison. The iteration order is unspecified, hence the sort.
        for (const auto& e : fs::directory_iterator(Dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Temp must stay declared before Dir: members are initialised in that order, and Dir takes its
    // path from Temp.
    const TTempDir Temp{"plim-ini"};
    const fs::path Dir = Temp.Path();
    std::string Name;
};

// Whether work, run in a child, ends within the time; a child that hangs is killed.
bool EndsWithin(std::chrono::milliseconds limit, const std::function<void()>& work)
{
    const pid_t pid = fork();
    if (pid == 0) {
        try {
            // A throw counts as having ended. Callers here let a refused write throw in the child
            // and check the error itself afterwards in the parent.
            work();
        } catch (...) {
        }
        // _exit skips the static destructors and exit handlers the child inherited from the test
        // program, and the child never returns into the test framework.
        _exit(0);
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    // With WNOHANG the call gives 0 while the child still runs, so the loop polls about every 10
    // ms until the child is gone or the deadline passes.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // The killed child is waited for, so no zombie process stays behind.
            waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

struct IntegerCase {
    const char* text;
    int expected;  // 7 is the default passed in
};

TEST_F(IniFileTest, IntegerFormsAndEverythingElseGivesTheDefault)
{
    // Decimal must fit a signed 32-bit int, so 2147483648 gives the default. Hexadecimal, after $
    // or 0x, may fill all 32 bits and is taken as their signed pattern: $80000000 is the lowest
    // int and $FFFFFFFF is -1, while a ninth significant digit, as in $100000000, gives the
    // default. Leading zeros do not count, so $000000010 is 16. A sign goes with decimal only.
    // Quotes come off before the number is read, so "0x10" in quotes is still 16.
    const IntegerCase cases[] = {
        {"16", 16},          {" -5", -5},          {"+7", 7},
        {"-0", 0},           {"007", 7},           {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"$10", 16},         {"$ff", 255},         {"$7FFFFFFF", 2147483647},
        {"$80000000", -2147483647 - 1},            {"$FFFFFFFF", -1},
        {"$000000010", 16},  {"0x10", 16},         {"0X1f", 31},
        {"0xFFFFFFFF", -1},
        // Not numbers of any accepted form.
        {"16px", 7},         {"", 7},              {"$-1", 7},
        {"-$1", 7},          {"+$1", 7},           {"2147483648", 7},
        {"-2147483649", 7},  {"99999999999999999999", 7},
        {"$100000000", 7},   {"0x100000000", 7},   {"0x", 7},
        {"$", 7},            {"+", 7},             {"-", 7},
        {"0x-1", 7},         {"0x 10", 7},         {"1 6", 7},
        {"1.5", 7},          {"$1g", 7},           {"on", 7},
        {"\"\"", 7},         {"\" 12\"", 12},      {"\"0x10\"", 16},
    };
    for (const IntegerCase& c : cases) {
        EXPECT_EQ(With("Top", c.text).ReadInteger("PLIM", "Top", 7), c.expected) << "value \"" << c.text << "\"";
    }
    EXPECT_EQ(With("Top", "12").ReadInteger("PLIM", "Left", 396), 396) << "missing key";
}

TEST_F(IniFileTest, FlagsAreIntegersAndAnyNonZeroIsOn)
{
    // Words are not flags: "on" gives back whichever default was passed, which is why it appears
    // with both. An empty value does the same.
    const struct {
        const char* text;
        bool defaultValue;
        bool expected;
    } cases[] = {
        {"1", false, true},   {"2", false, true},   {"-1", false, true},  {"$10", false, true},
        {"0", true, false},   {"$0", true, false},  {"on", true, true},   {"on", false, false},
        {"true", false, false}, {"", true, true},   {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(With("Icons", c.text).ReadBool("PLIM", "Icons", c.defaultValue), c.expected)
            << "value \"" << c.text << "\", default " << c.defaultValue;
    }
}

TEST_F(IniFileTest, MissingFileSectionOrKeyGivesDefaults)
{
    // SetUp made no file, so this object reads from a path where nothing exists.
    TIniFile none(Name);
    EXPECT_EQ(none.ReadInteger("PLIM", "Top", 7), 7);
    EXPECT_TRUE(none.ReadBool("PLIM", "Icons", true));
    EXPECT_EQ(none.ReadString("PLIM", "Last Run", " "), " ");
    EXPECT_FALSE(fs::exists(Name)) << "reading must not create the file";

    // The key exists, but under another section, and must not be found from PLIM.
    Put("[Other]\nTop=1\n");
    EXPECT_EQ(TIniFile(Name).ReadInteger("PLIM", "Top", 7), 7);

    // A directory where the file should be reads as empty too.
    fs::create_directory(Dir / "sub.ini");
    EXPECT_EQ(TIniFile((Dir / "sub.ini").string()).ReadString("PLIM", "Top", "d"), "d");
}

TEST_F(IniFileTest, NamesMatchWithoutRegardToCaseAndGarbageIsIgnored)
{
    // The lookup settles on the first section whose name matches, here "[ plim ]" with its inner
    // blanks ignored, then on the first matching key in it. So Top is 12, not 13, and Chimer,
    // which stands only under the second [PLIM], falls to its default of 0.
    Put("; a comment=1\n"
        "Top=99\n"                  // before any section: belongs to none
        "garbage without equals\n"
        "[other]\n"
        "Top=55\n"
        "  [ plim ]  \n"
        "# Top=44\n"
        "=no key\n"
        "noise\n"
        "  tOP  =  12  \n"
        "LEFT=40\n"
        "Top=13\n"                  // a second entry of the same key is not the one read
        "[PLIM]\n"
        "Chimer=2\n");
    TIniFile ini(Name);
    EXPECT_EQ(ini.ReadInteger("PLIM", "Top", 7), 12);
    EXPECT_EQ(ini.ReadInteger("Plim", "left", 396), 40);
    EXPECT_EQ(ini.ReadInteger("OTHER", "TOP", 7), 55);
    // Only the first section of a name counts, as for the writer.
    EXPECT_EQ(ini.ReadInteger("PLIM", "Chimer", 0), 0);
}

TEST_F(IniFileTest, WritingChangesOneKeyAndKeepsEverythingElse)
{
    const std::string before =
        "; written by hand\n"
        "[Other]\n"
        "Top=1\n"
        "\n"
        "[plim]\n"
        "# keep me\n"
        "top = 5\n"
        "Unknown=x\n"
        "\n"
        "[Last]\n"
        "k=v\n";
    Put(before);
    TIniFile ini(Name);
    ini.WriteInteger("PLIM", "Top", -12);
    ini.WriteBool("PLIM", "Icons", false);
    // The changed line keeps the key's spelling from the file but loses the blanks around "=":
    // "top = 5" becomes "top=-12". The new key goes after the last filled line of its section, so
    // the blank line before [Last] still separates the two.
    EXPECT_EQ(Get(),
              "; written by hand\n"
              "[Other]\n"
              "Top=1\n"
              "\n"
              "[plim]\n"
              "# keep me\n"
              "top=-12\n"
              "Unknown=x\n"
              "Icons=0\n"
              "\n"
              "[Last]\n"
              "k=v\n");
    // The object that wrote must see its own changes, without being built anew.
    EXPECT_EQ(ini.ReadInteger("PLIM", "Top", 7), -12);
    EXPECT_FALSE(ini.ReadBool("PLIM", "Icons", true));
    EXPECT_EQ(ini.ReadInteger("Other", "Top", 7), 1);
}

TEST_F(IniFileTest, SavedOptionsCreateTheFileWithKeysInOrder)
{
    TIniFile ini(Name);
    // New keys are appended to their section, so the order of these calls is the order in the
    // file.
    ini.WriteInteger("PLIM", "Top", 7);
    ini.WriteInteger("PLIM", "Left", 396);
    ini.WriteBool("PLIM", "Icons", true);
    ini.WriteBool("PLIM", "StayOnTop", true);
    ini.WriteBool("PLIM", "Sound", true);
    ini.WriteInteger("PLIM", "Chimer", 0);
    ini.WriteString("PLIM", "Last Run", " ");
    // The single blank is written in quotes because the reader strips bare blanks around a value.
    EXPECT_EQ(Get(), "[PLIM]\nTop=7\nLeft=396\nIcons=1\nStayOnTop=1\nSound=1\nChimer=0\nLast Run=\" \"\n");
    EXPECT_EQ(ini.ReadString("PLIM", "Last Run", "x"), " ");

    // A new section goes at the end, set off by a blank line.
    ini.WriteString("Extra", "k", "v");
    EXPECT_EQ(Get(), "[PLIM]\nTop=7\nLeft=396\nIcons=1\nStayOnTop=1\nSound=1\nChimer=0\nLast Run=\" \"\n"
                     "\n[Extra]\nk=v\n");
}

TEST_F(IniFileTest, TextsReadBackExactlyAsWritten)
{
    // These texts are ones that stripping blanks and removing quotes could damage, or that look
    // like a comment, a section or another key. The empty one must come back as empty, not as the
    // default.
    const std::string texts[] = {
        " ", "", "  two  ", "\tx", "ls -l | grep a; echo \"done\" > /tmp/x", "\"quoted\"", "'single'",
        "\"", "\"half", "a=b=c", "; not a comment", "[not a section]", "ünïcødé ✓", "x ",
    };
    TIniFile ini(Name);
    for (const std::string& text : texts) {
        ini.WriteString("PLIM", "Last Run", text);
        EXPECT_EQ(ini.ReadString("PLIM", "Last Run", "default"), text) << "file: " << Get();
    }
    // An empty text still writes the key.
    ini.WriteString("PLIM", "Last Run", "");
    EXPECT_NE(Get().find("Last Run=\n"), std::string::npos);
}

TEST_F(IniFileTest, BlanksAroundValuesAreStrippedAndQuotesRemoved)
{
    // Blanks go first, then one pair of matching quotes. B keeps the blanks inside its quotes,
    // while D starts and ends with different quotes and so keeps both.
    Put("[PLIM]\nA=  spaced out\t \nB=\"  kept  \"\nC='x'\nD=\"mismatched'\n");
    TIniFile ini(Name);
    EXPECT_EQ(ini.ReadString("PLIM", "A", ""), "spaced out");
    EXPECT_EQ(ini.ReadString("PLIM", "B", ""), "  kept  ");
    EXPECT_EQ(ini.ReadString("PLIM", "C", ""), "x");
    EXPECT_EQ(ini.ReadString("PLIM", "D", ""), "\"mismatched'");
}

TEST_F(IniFileTest, LongValuesAreCutTo1023Characters)
{
    std::string longText;
    for (int i = 0; i < 2000; ++i) longText += static_cast<char>('a' + i % 26);
    TIniFile ini(Name);
    ini.WriteString("PLIM", "Last Run", longText);
    EXPECT_NE(Get().find(longText), std::string::npos) << "the write keeps the whole text";
    // The limit applies on reading only, so the 2000 characters stay in the file.
    EXPECT_EQ(ini.ReadString("PLIM", "Last Run", ""), longText.substr(0, 1023));

    // A cut never leaves half of a character behind.
    const std::string wide = std::string(1022, 'x') + "é and more";
    ini.WriteString("PLIM", "Last Run", wide);
    EXPECT_EQ(ini.ReadString("PLIM", "Last Run", ""), std::string(1022, 'x'));
}

TEST_F(IniFileTest, LineEndingsOfTheFileAreKept)
{
    // The byte order mark stands right before [PLIM] and must not hide that section. The last line
    // has no ending, which matters once a key is added after it.
    Put("\xEF\xBB\xBF[PLIM]\r\nTop=1\r\n; note\r\n[B]\r\nx=1");
    TIniFile ini(Name);
    EXPECT_EQ(ini.ReadInteger("PLIM", "Top", 7), 1);
    ini.WriteInteger("PLIM", "Top", 2);
    ini.WriteInteger("PLIM", "Left", 3);
    ini.WriteInteger("B", "y", 4);
    // Left lands after the note, the last line of its section. x=1 first gains the CR LF it
    // lacked, or y=4 would run on into the same line.
    EXPECT_EQ(Get(), "\xEF\xBB\xBF[PLIM]\r\nTop=2\r\n; note\r\nLeft=3\r\n[B]\r\nx=1\r\ny=4\r\n");
    EXPECT_EQ(ini.ReadInteger("B", "x", 0), 1);
}

TEST_F(IniFileTest, WriteKeepsModeAndLeavesNoTemporaryFiles)
{
    Put("[PLIM]\nTop=1\n");
    fs::permissions(Name, fs::perms(0640));
    TIniFile ini(Name);
    ini.WriteInteger("PLIM", "Top", 2);
    struct stat st {};
    ASSERT_EQ(stat(Name.c_str(), &st), 0);
    // The mask drops the file type bits and leaves only the permissions.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    int entries = 0;
    for (const auto& e : fs::directory_iterator(Dir)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST_F(IniFileTest, WritingThroughALinkKeepsTheLink)
{
    fs::create_directory(Dir / "real");
    const fs::path real = Dir / "real" / "settings.ini";
    std::ofstream(real) << "[PLIM]\nTop=1\n";
    fs::create_symlink(real, Name);
    TIniFile(Name).WriteInteger("PLIM", "Top", 9);
    // Replacing the file by its name would have left a regular file here and the old value in the
    // target.
    EXPECT_TRUE(fs::is_symlink(Name));
    EXPECT_EQ(TIniFile(real.string()).ReadInteger("PLIM", "Top", 7), 9);
}

TEST_F(IniFileTest, FailedWriteNamesTheFullPathAndLeavesTheFileWhole)
{
    // Whatever the user runs as, a file in a missing directory cannot be written.
    const std::string missingDir = (Dir / "gone" / "PLIM.INI").string();
    try {
        TIniFile(missingDir).WriteInteger("PLIM", "Top", 1);
        FAIL() << "no error";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + missingDir);
    }

    // A line break in a value would turn into keys of its own: refused, file unchanged.
    Put("[PLIM]\nTop=1\n");
    EXPECT_THROW(TIniFile(Name).WriteString("PLIM", "Last Run", "x\n[PLIM]\nTop=500"), EIniFileException);
    EXPECT_EQ(Get(), "[PLIM]\nTop=1\n");

    // A relative name is reported in full.
    const fs::path cwd = fs::current_path();
    // The working directory belongs to the whole process. It is put back below, and the missing
    // error is noted with ADD_FAILURE rather than FAIL, which would return before that.
    fs::current_path(Dir);
    try {
        TIniFile("gone/PLIM.INI").WriteInteger("PLIM", "Top", 1);
        ADD_FAILURE() << "no error";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + (Dir / "gone" / "PLIM.INI").string());
    }
    fs::current_path(cwd);
}

TEST_F(IniFileTest, ALineEndsAtCrLfOrCrLf)
{
    // The lone CR after abc ends the value, so "def" is a line of its own that means nothing to
    // the reader but survives the write.
    Put("[PLIM]\rTop=5\rLast Run=abc\rdef\r\nLeft=6\n\nChimer=2");
    TIniFile ini(Name);
    EXPECT_EQ(ini.ReadInteger("PLIM", "Top", 7), 5);
    EXPECT_EQ(ini.ReadString("PLIM", "Last Run", "?"), "abc");
    EXPECT_EQ(ini.ReadInteger("PLIM", "Left", 396), 6);
    EXPECT_EQ(ini.ReadInteger("PLIM", "Chimer", 0), 2);
    // Each line keeps its own ending; new lines take the first line's.
    ini.WriteString("PLIM", "Last Run", "xyz");
    ini.WriteInteger("PLIM", "Sound", 0);
    // Chimer=2 had no ending and gets CR, the first line's, before Sound is added.
    EXPECT_EQ(Get(), "[PLIM]\rTop=5\rLast Run=xyz\rdef\r\nLeft=6\n\nChimer=2\rSound=0\r");
}

TEST_F(IniFileTest, NamesTheReaderCouldNeverFindAreRefused)
{
    // Each name would be read back differently or not at all: "=" ends a key, "]" ends a section
    // name, outer blanks are stripped, a leading ";", "#" or "[" turns the line into something
    // else, and a line break splits it.
    const std::string before = "[PLIM]\nTop=1\n";
    const struct {
        const char* section;
        const char* key;
    } refused[] = {
        {"PLIM", ""},     {"PLIM", "a=b"},  {"PLIM", "=a"},   {"PLIM", " Top"}, {"PLIM", "Top "},
        {"PLIM", "\tx"},  {"PLIM", ";x"},   {"PLIM", "#x"},   {"PLIM", "[x"},   {"PLIM", "x\ry"},
        {"PLIM", "x\n"},  {"a]b", "k"},     {"]", "k"},       {" PLIM", "k"},   {"PLIM\t", "k"},
        {"a\nb", "k"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(std::string("[") + c.section + "] " + c.key);
        Put(before);
        TIniFile ini(Name);
        EXPECT_THROW(ini.WriteString(c.section, c.key, "v"), EIniFileException);
        EXPECT_EQ(Get(), before);
    }
    // Odd but findable names read back.
    const struct {
        const char* section;
        const char* key;
    } odd[] = {
        {"", "k"},   {"[a", "k"}, {"a b", "k"}, {"PLIM", "a b"}, {"PLIM", "x;y"}, {"PLIM", "a]"},
        {"PLIM", "k#"}, {"PLIM", "\"k\""}, {";", "k"}, {"#", "k"},
    };
    // These work because the special character is not where it counts: "[;]" starts with a
    // bracket, so it is no comment, and in "x;y" the semicolon is not first. Quotes around a key
    // are part of its name.
    for (const auto& c : odd) {
        SCOPED_TRACE(std::string("[") + c.section + "] " + c.key);
        Put(before);
        TIniFile(Name).WriteString(c.section, c.key, "v");
        // A new object is built for the read, so the value has to come from the disk.
        EXPECT_EQ(TIniFile(Name).ReadString(c.section, c.key, "?"), "v") << Get();
        EXPECT_EQ(TIniFile(Name).ReadInteger("PLIM", "Top", 7), 1) << Get();
    }
}

TEST_F(IniFileTest, AFileThatIsNoRegularFileReadsAsEmptyAndIsNotWritten)
{
    const fs::path fifo = Dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    fs::create_symlink(fifo, Dir / "link-to-fifo");
    fs::create_directory(Dir / "directory");
    for (const char* name : {"fifo", "link-to-fifo", "directory"}) {
        SCOPED_TRACE(name);
        const std::string file = (Dir / name).string();
        // A FIFO with no writer would block a plain open for good.
        ASSERT_TRUE(EndsWithin(std::chrono::seconds(5), [&] {
            TIniFile ini(file);
            ini.ReadString("PLIM", "Top", "7");
            ini.WriteInteger("PLIM", "Top", 1);
        })) << "hung";
        TIniFile ini(file);
        EXPECT_EQ(ini.ReadString("PLIM", "Top", "d"), "d");
        try {
            ini.WriteInteger("PLIM", "Top", 1);
            ADD_FAILURE() << "no error";
        } catch (const EIniFileException& e) {
            // The error names the path as given, so for the link it is the link's path and not the
            // FIFO's.
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + file);
        }
    }
    // A write that put a new file in place by name would have changed what these entries are.
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_symlink(Dir / "link-to-fifo"));
    EXPECT_TRUE(fs::is_empty(Dir / "directory"));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"directory", "fifo", "link-to-fifo"}));
}

TEST_F(IniFileTest, ALinkToNothingYetIsWrittenThrough)
{
    fs::create_directory(Dir / "real");
    const struct {
        const char* how;
        fs::path link;
    } rows[] = {
        {"absolute", Dir / "real" / "settings.ini"},
        {"relative", "real/other.ini"},
        {"to a link", "chained"},
    };
    // For the third row PLIM.INI points to chained, which points to real/third.ini, so two links
    // must be followed before the file can be created.
    fs::create_symlink("real/third.ini", Dir / "chained");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.how);
        // This removes the link itself, not the file it leads to, so the targets remain for the
        // checks after the loop. In the first round there is nothing to remove, which is no error.
        fs::remove(Name);
        fs::create_symlink(row.link, Name);
        TIniFile ini(Name);
        EXPECT_EQ(ini.ReadInteger("PLIM", "Top", 7), 7);
        ini.WriteInteger("PLIM", "Top", 9);
        EXPECT_TRUE(fs::is_symlink(Name));
        // The link's own text is compared, so a relative link must stay relative.
        EXPECT_EQ(fs::read_symlink(Name), row.link);
        EXPECT_EQ(TIniFile(Name).ReadInteger("PLIM", "Top", 7), 9);
    }
    EXPECT_EQ(Slurp(Dir / "real" / "settings.ini"), "[PLIM]\nTop=9\n");
    EXPECT_EQ(Slurp(Dir / "real" / "other.ini"), "[PLIM]\nTop=9\n");
    EXPECT_EQ(Slurp(Dir / "real" / "third.ini"), "[PLIM]\nTop=9\n");
    EXPECT_TRUE(fs::is_symlink(Dir / "chained"));
    // A link into a directory that is not there still fails.
    fs::remove(Name);
    fs::create_symlink(Dir / "gone" / "x.ini", Name);
    EXPECT_THROW(TIniFile(Name).WriteInteger("PLIM", "Top", 1), EIniFileException);
}

TEST_F(IniFileTest, TheNextSaveTakesOverATemporaryFileLeftByACrash)
{
    // What a save that died part way leaves: its temporary file, half written.
    const fs::path temp = Dir / ".PLIM.INI.tmp";
    std::ofstream(temp) << "[PLIM]\nTop=12";
    // 0600 differs from the mode expected at the end, so a leftover that was simply reused would
    // be noticed.
    fs::permissions(temp, fs::perms(0600));
    // With this mask a file created with 0666 gets 0644, whatever mask the tests were started
    // under. The mask is process-wide and is restored after the write.
    const mode_t mask = umask(022);
    TIniFile ini(Name);
    ini.WriteInteger("PLIM", "Top", 3);
    umask(mask);
    EXPECT_EQ(Entries(), std::vector<std::string>{"PLIM.INI"});
    EXPECT_EQ(Get(), "[PLIM]\nTop=3\n");
    struct stat st {};
    ASSERT_EQ(stat(Name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u) << "a new file's mode, not the leftover's";

    // A link in its place is not followed.
    const fs::path elsewhere = Dir / "elsewhere";
    std::ofstream(elsewhere) << "untouched";
    fs::create_symlink(elsewhere, temp);
    ini.WriteInteger("PLIM", "Top", 4);
    EXPECT_EQ(Slurp(elsewhere), "untouched");
    EXPECT_EQ(Get(), "[PLIM]\nTop=4\n");
    // The link is gone from the temporary name, while the file it pointed to is still there.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"PLIM.INI", "elsewhere"}));
}

}  // namespace
