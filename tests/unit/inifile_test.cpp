#include "platform/exception.h"
#include "platform/inifile.h"

#include <gtest/gtest.h>

#include "fakes/testfiles.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override { Name = (Dir / "PLIM.INI").string(); }

    void Put(const std::string& text) const
    {
        std::ofstream(Name, std::ios::binary) << text;
    }
    std::string Get() const { return Slurp(Name); }
    // A file holding one key of section PLIM.
    TIniFile With(const std::string& key, const std::string& value) const
    {
        Put("[PLIM]\n" + key + "=" + value + "\n");
        return TIniFile(Name);
    }

    const TTempDir Temp{"plim-ini"};
    const fs::path Dir = Temp.Path();
    std::string Name;
};

struct IntegerCase {
    const char* text;
    int expected;  // 7 is the default passed in
};

TEST_F(IniFileTest, IntegerFormsAndEverythingElseGivesTheDefault)
{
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
    TIniFile none(Name);
    EXPECT_EQ(none.ReadInteger("PLIM", "Top", 7), 7);
    EXPECT_TRUE(none.ReadBool("PLIM", "Icons", true));
    EXPECT_EQ(none.ReadString("PLIM", "Last Run", " "), " ");
    EXPECT_FALSE(fs::exists(Name)) << "reading must not create the file";

    Put("[Other]\nTop=1\n");
    EXPECT_EQ(TIniFile(Name).ReadInteger("PLIM", "Top", 7), 7);

    // A directory where the file should be reads as empty too.
    fs::create_directory(Dir / "sub.ini");
    EXPECT_EQ(TIniFile((Dir / "sub.ini").string()).ReadString("PLIM", "Top", "d"), "d");
}

TEST_F(IniFileTest, NamesMatchWithoutRegardToCaseAndGarbageIsIgnored)
{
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
    EXPECT_EQ(ini.ReadInteger("PLIM", "Top", 7), -12);
    EXPECT_FALSE(ini.ReadBool("PLIM", "Icons", true));
    EXPECT_EQ(ini.ReadInteger("Other", "Top", 7), 1);
}

TEST_F(IniFileTest, SavedOptionsCreateTheFileWithKeysInOrder)
{
    TIniFile ini(Name);
    ini.WriteInteger("PLIM", "Top", 7);
    ini.WriteInteger("PLIM", "Left", 396);
    ini.WriteBool("PLIM", "Icons", true);
    ini.WriteBool("PLIM", "StayOnTop", true);
    ini.WriteBool("PLIM", "Sound", true);
    ini.WriteInteger("PLIM", "Chimer", 0);
    ini.WriteString("PLIM", "Last Run", " ");
    EXPECT_EQ(Get(), "[PLIM]\nTop=7\nLeft=396\nIcons=1\nStayOnTop=1\nSound=1\nChimer=0\nLast Run=\" \"\n");
    EXPECT_EQ(ini.ReadString("PLIM", "Last Run", "x"), " ");

    // A new section goes at the end, set off by a blank line.
    ini.WriteString("Extra", "k", "v");
    EXPECT_EQ(Get(), "[PLIM]\nTop=7\nLeft=396\nIcons=1\nStayOnTop=1\nSound=1\nChimer=0\nLast Run=\" \"\n"
                     "\n[Extra]\nk=v\n");
}

TEST_F(IniFileTest, TextsReadBackExactlyAsWritten)
{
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
    EXPECT_EQ(ini.ReadString("PLIM", "Last Run", ""), longText.substr(0, 1023));

    // A cut never leaves half of a character behind.
    const std::string wide = std::string(1022, 'x') + "é and more";
    ini.WriteString("PLIM", "Last Run", wide);
    EXPECT_EQ(ini.ReadString("PLIM", "Last Run", ""), std::string(1022, 'x'));
}

TEST_F(IniFileTest, LineEndingsOfTheFileAreKept)
{
    Put("\xEF\xBB\xBF[PLIM]\r\nTop=1\r\n; note\r\n[B]\r\nx=1");
    TIniFile ini(Name);
    EXPECT_EQ(ini.ReadInteger("PLIM", "Top", 7), 1);
    ini.WriteInteger("PLIM", "Top", 2);
    ini.WriteInteger("PLIM", "Left", 3);
    ini.WriteInteger("B", "y", 4);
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
    fs::current_path(Dir);
    try {
        TIniFile("gone/PLIM.INI").WriteInteger("PLIM", "Top", 1);
        ADD_FAILURE() << "no error";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + (Dir / "gone" / "PLIM.INI").string());
    }
    fs::current_path(cwd);
}

}  // namespace
