/*
 * Checks that an installed program takes its chime from the prefix it lies under and keeps its
 * settings in the user's configuration folder. SetUp builds the prefix inside the test's folder
 * and redirects XDG_CONFIG_HOME, and TearDown restores it, since the environment is shared by the
 * whole process. The program file itself is never made: its path alone decides where the files are
 * sought.
 */
#include <sys/stat.h>

#include "platform/base/exception.h"
#include "unit/form_fixture.h"

namespace {

// The status window of a program installed under a prefix in the test's folder,
// with XDG_CONFIG_HOME pointing into that folder too.
class InstalledFormTest : public FormTest {
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        // mkdir makes one level at a time, so parents go first.
        mkdir((Dir + "usr").c_str(), 0755);
        mkdir((Dir + "usr/bin").c_str(), 0755);
        mkdir((Dir + "usr/share").c_str(), 0755);
        mkdir((Dir + "usr/share/plim").c_str(), 0755);
        std::ofstream(Dir + "usr/share/plim/Cuckoo.wav") << "RIFF";
        const char* old = std::getenv("XDG_CONFIG_HOME");
        HadConfigHome = old != nullptr;
        // Copied, because a later setenv may invalidate the pointer from getenv; the flag tells an
        // unset variable from an empty one.
        if (old) OldConfigHome = old;
        UseConfigHome(Dir + "config");
    }
    void TearDown() override
    {
        if (HadConfigHome)
            setenv("XDG_CONFIG_HOME", OldConfigHome.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        FormTest::TearDown();
    }
    void UseConfigHome(const std::string& folder) { setenv("XDG_CONFIG_HOME", folder.c_str(), 1); }
    TTestForm1& CreateInstalled() { return Create(Dir + "usr/bin/plim"); }

    bool HadConfigHome = false;
    std::string OldConfigHome;
};

TEST_F(InstalledFormTest, TheChimeComesFromThePrefixAndTheSettingsFromTheUsersFolder)
{
    auto& form = CreateInstalled();
    EXPECT_EQ(Player.FileName(), Dir + "usr/share/plim/Cuckoo.wav");

    form.SetLeft(123);
    form.SaveOptions(); // the first write makes the folder
    EXPECT_FALSE(std::ifstream(Dir + "usr/bin/PLIM.INI").good());
    EXPECT_NE(Slurp(Dir + "config/plim/PLIM.INI").find("Left=123\n"), std::string::npos);
    Form.reset();

    // A second window reads the saved value back from the user's folder.
    EXPECT_EQ(CreateInstalled().Left(), 123);
}

TEST_F(InstalledFormTest, AFolderThatCanNotBeMadeGivesTheWriteError)
{
    std::ofstream(Dir + "config") << ""; // a file where the folder should be
    auto& form = CreateInstalled();
    try {
        form.SaveOptions();
        FAIL() << "SaveOptions wrote through a file";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + Dir + "config/plim/PLIM.INI");
    }
}

} // namespace
