/*
 * Checks where LocateAppFiles puts the settings, chime and locale files for a given program path
 * and environment, and what MakeSettingsFolder creates on disk. The fixture lays out real folders
 * under a temporary one, since the answer depends on what exists beside the program. The
 * environment's values are passed as arguments, so the process's own are not changed.
 * InstalledWith builds a result by hand, so that folder making can be tested without a layout.
 */
#include "app/appsettings.h"
#include "platform/files/appfiles.h"

#include <gtest/gtest.h>

#include "fakes/testfiles.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class AppFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installed: the program in bin with share/plim beside it.
        fs::create_directories(Root + "/usr/bin");
        fs::create_directories(Root + "/usr/share/plim");
        // Copied alone into a bin folder, with no share/plim.
        fs::create_directories(Root + "/opt/bin");
        // A folder other than bin, with share/plim beside it all the same.
        fs::create_directories(Root + "/x/sbin");
        fs::create_directories(Root + "/x/share/plim");
        // share/plim is a file, not a folder.
        fs::create_directories(Root + "/y/bin");
        fs::create_directories(Root + "/y/share");
        // The stream is a temporary, closed at the end of the statement, which leaves an empty
        // file under that name.
        std::ofstream(Root + "/y/share/plim") << "";
    }
    // Declared before Root, which is initialised from it; members are built in this order.
    const TTempDir Temp{"plim-appfiles"};
    const std::string Root = Temp.Path().string();
};

TEST_F(AppFilesTest, TheLayoutDecidesWhereTheFilesAre)
{
    const char* const unset = nullptr;
    struct Case {
        const char* what;
        std::string exe;
        const char* xdgConfigHome;
        const char* home;
        bool installed;
        std::string settings, chime, locale;
    };
    const std::string r = Root;
    // A bin folder with a share/plim folder beside it counts as installed, and the near misses
    // above do not. Then an absolute XDG_CONFIG_HOME wins, next .config under an absolute home,
    // and failing both the settings stay beside the program, while chime and locale still come
    // from share. With XDG_CONFIG_HOME relative and home /home/u, the settings are
    // /home/u/.config/plim/PLIM.INI.
    const Case cases[] = {
        {"build folder", r + "/build/app/plim", "/cfg", "/home/u", false,
         r + "/build/app/PLIM.INI", r + "/build/app/Cuckoo.wav", r + "/build/app/locale"},
        {"no folder at all", "plim", "/cfg", "/home/u", false, "PLIM.INI", "Cuckoo.wav", "locale"},
        {"bin without share/plim", r + "/opt/bin/plim", "/cfg", "/home/u", false,
         r + "/opt/bin/PLIM.INI", r + "/opt/bin/Cuckoo.wav", r + "/opt/bin/locale"},
        {"share/plim beside a folder not named bin", r + "/x/sbin/plim", "/cfg", "/home/u", false,
         r + "/x/sbin/PLIM.INI", r + "/x/sbin/Cuckoo.wav", r + "/x/sbin/locale"},
        {"share/plim is a file", r + "/y/bin/plim", "/cfg", "/home/u", false,
         r + "/y/bin/PLIM.INI", r + "/y/bin/Cuckoo.wav", r + "/y/bin/locale"},
        {"installed, XDG_CONFIG_HOME set", r + "/usr/bin/plim", "/cfg", "/home/u", true,
         "/cfg/plim/PLIM.INI", r + "/usr/share/plim/Cuckoo.wav", r + "/usr/share/locale"},
        {"installed, XDG_CONFIG_HOME with a trailing slash", r + "/usr/bin/plim", "/cfg//", "/home/u", true,
         "/cfg/plim/PLIM.INI", r + "/usr/share/plim/Cuckoo.wav", r + "/usr/share/locale"},
        {"installed, XDG_CONFIG_HOME unset", r + "/usr/bin/plim", unset, "/home/u", true,
         "/home/u/.config/plim/PLIM.INI", r + "/usr/share/plim/Cuckoo.wav", r + "/usr/share/locale"},
        {"installed, XDG_CONFIG_HOME empty", r + "/usr/bin/plim", "", "/home/u/", true,
         "/home/u/.config/plim/PLIM.INI", r + "/usr/share/plim/Cuckoo.wav", r + "/usr/share/locale"},
        {"installed, XDG_CONFIG_HOME relative", r + "/usr/bin/plim", "cfg", "/home/u", true,
         "/home/u/.config/plim/PLIM.INI", r + "/usr/share/plim/Cuckoo.wav", r + "/usr/share/locale"},
        {"installed, home is the root folder", r + "/usr/bin/plim", unset, "/", true,
         "/.config/plim/PLIM.INI", r + "/usr/share/plim/Cuckoo.wav", r + "/usr/share/locale"},
        {"installed, no usable home", r + "/usr/bin/plim", unset, "home", true,
         r + "/usr/bin/PLIM.INI", r + "/usr/share/plim/Cuckoo.wav", r + "/usr/share/locale"},
        {"installed, nothing set", r + "/usr/bin/plim", unset, unset, true,
         r + "/usr/bin/PLIM.INI", r + "/usr/share/plim/Cuckoo.wav", r + "/usr/share/locale"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TAppFiles files = LocateAppFiles(PlimFileNames(), c.exe, c.xdgConfigHome, c.home);
        EXPECT_EQ(files.Installed, c.installed);
        EXPECT_EQ(files.SettingsFile, c.settings);
        EXPECT_EQ(files.ChimeFile, c.chime);
        EXPECT_EQ(files.LocaleFolder, c.locale);
    }
}

TEST_F(AppFilesTest, APrefixMovedElsewhereIsFoundThere)
{
    // After the move nothing is left at the old prefix, so a path fixed at build time would fail
    // here.
    fs::rename(Root + "/usr", Root + "/moved");
    const TAppFiles files = LocateAppFiles(PlimFileNames(), Root + "/moved/bin/plim", "/cfg", "/home/u");
    EXPECT_TRUE(files.Installed);
    EXPECT_EQ(files.ChimeFile, Root + "/moved/share/plim/Cuckoo.wav");
    EXPECT_EQ(files.LocaleFolder, Root + "/moved/share/locale");
}

mode_t ModeOf(const std::string& name)
{
    struct stat st;
    // Keeps the permission bits and drops the file type; a missing file gives 0, which matches
    // none of the expected modes.
    return ::stat(name.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The settings file as LocateAppFiles gives it for an installed program.
TAppFiles InstalledWith(const std::string& settingsFile)
{
    TAppFiles files;
    files.SettingsFile = settingsFile;
    files.Installed = true;
    return files;
}

TEST_F(AppFilesTest, TheSettingsFolderIsMadeForTheUserAlone)
{
    // With this mask a folder made with the usual 0777 would end up 0755, so 0700 shows that the
    // code asks for it itself.
    const mode_t oldMask = ::umask(022);
    MakeSettingsFolder(InstalledWith(Root + "/home/.config/plim/PLIM.INI"));
    ::umask(oldMask);
    EXPECT_EQ(ModeOf(Root + "/home/.config/plim"), 0700u);
    EXPECT_EQ(ModeOf(Root + "/home/.config"), 0700u);
    EXPECT_FALSE(fs::exists(Root + "/home/.config/plim/PLIM.INI"));
}

TEST_F(AppFilesTest, AFolderThatExistsIsLeftAsItIs)
{
    // The mode is then set by chmod, which ignores the umask, so 0755 is exact whatever mask the
    // test runs under.
    fs::create_directories(Root + "/cfg/plim");
    ::chmod((Root + "/cfg/plim").c_str(), 0755);
    MakeSettingsFolder(InstalledWith(Root + "/cfg/plim/PLIM.INI"));
    EXPECT_EQ(ModeOf(Root + "/cfg/plim"), 0755u);
    // A bare name has no folder to make and the root folder already exists: both calls need only
    // return without throwing.
    MakeSettingsFolder(InstalledWith("PLIM.INI"));
    MakeSettingsFolder(InstalledWith("/PLIM.INI"));
}

TEST_F(AppFilesTest, BesideTheProgramNoFolderIsMade)
{
    MakeSettingsFolder(LocateAppFiles(PlimFileNames(), Root + "/gone/plim", "/cfg", "/home/u"));
    EXPECT_FALSE(fs::exists(Root + "/gone"));
}

TEST_F(AppFilesTest, AFolderThatCanNotBeMadeIsLeftToTheWrite)
{
    // A regular file stands where a parent folder is needed, so creation must fail; the call has
    // to return without throwing and leave the file alone.
    std::ofstream(Root + "/file") << "";
    MakeSettingsFolder(InstalledWith(Root + "/file/plim/PLIM.INI"));
    EXPECT_TRUE(fs::is_regular_file(Root + "/file"));
    EXPECT_FALSE(fs::exists(Root + "/file/plim"));
}

} // namespace
