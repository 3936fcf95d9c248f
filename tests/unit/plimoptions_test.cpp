/*
 * Checks that the options are read from the right sections of an INI file and that saving leaves
 * the rest of the file alone. Both tests work on a real file in a temporary directory. One writes
 * a key at a time and reads it back with ReadPlimOptions; the other reads, changes and saves the
 * options, then compares the file's whole text.
 */
#include "app/plimoptions.h"
#include "platform/files/appfiles.h"

#include <gtest/gtest.h>

#include "fakes/testfiles.h"

#include <fstream>
#include <string>

namespace {

class PlimOptionsTest : public ::testing::Test {
protected:
    // Must stay above File, whose initializer uses its path: members are initialized in the order
    // they are declared.
    const TTempDir Temp{"plim-options"};
    const std::string File = Temp.Path().string() + "/PLIM.INI";
    TAppFiles Files() const { return TAppFiles{File, "", "", false}; }
};

// Each addition's key, in its own section, switched off; every other option
// keeps its default.
TEST_F(PlimOptionsTest, EachAdditionIsReadFromItsOwnSection)
{
    const struct {
        const char* Section;
        const char* Key;
        // A pointer to member, so that one loop can check any of the options by row.
        bool TPlimOptions::*Field;
    } rows[] = {
        {"Display", "Tooltip", &TPlimOptions::Tooltip},
        {"Display", "Devices", &TPlimOptions::Devices},
        {"Display", "SmoothTime", &TPlimOptions::SmoothTime},
        {"Display", "TimeLeftPrior", &TPlimOptions::TimeLeftPrior},
        {"Display", "FollowLocale", &TPlimOptions::FollowLocale},
        {"Display", "PauseUnseen", &TPlimOptions::PauseUnseen},
        {"Notify", "LowBattery", &TPlimOptions::LowBattery},
        {"Notify", "LowDevice", &TPlimOptions::LowDevice},
        {"Power", "PowerMode", &TPlimOptions::PowerMode},
        {"Power", "KeepAwake", &TPlimOptions::KeepAwake},
        {"Menu", "ChargeLimit", &TPlimOptions::ChargeLimit},
        {"Sound", "PowerBeep", &TPlimOptions::PowerBeep},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.Section) + " " + row.Key);
        // The temporary stream empties the old file and closes at the end of the statement, so the
        // text is on disk before it is read.
        std::ofstream(File) << "[" << row.Section << "]\n" << row.Key << "=0\n";
        const TPlimOptions read = ReadPlimOptions(File);
        // With "[Display]" and "Tooltip=0", Tooltip must read false and the other eleven rows
        // true, their default.
        for (const auto& other : rows)
            EXPECT_EQ(read.*other.Field, other.Field != row.Field) << other.Key;
        // The same key in the window's own section is not the addition's.
        std::ofstream(File) << "[PLIM]\n" << row.Key << "=0\n";
        EXPECT_TRUE(ReadPlimOptions(File).*row.Field);
    }
}

TEST_F(PlimOptionsTest, SavingWritesTheWindowsKeysAndLeavesTheAdditionsAsTheyWere)
{
    const std::string additions = "; hand-written\n[Display]\nTooltip=0\nScale=2\n[Sound]\nPowerBeep=0\n";
    std::ofstream(File) << additions;
    TPlimOptions options = ReadPlimOptions(File);
    // Read back as they are written, were they ever written.
    options.Tooltip = true;
    options.PowerBeep = true;
    // Differs from the file's Scale=2, which must survive the save.
    options.Scale = "3";
    options.Top = 12;
    options.LastRun = "xterm";
    SavePlimOptions(Files(), options);
    // The old text comes first, byte for byte, with its comment and order; the missing [PLIM]
    // section is appended after a blank line. Top and Last Run carry the new values.
    EXPECT_EQ(Slurp(File),
              additions + "\n[PLIM]\nTop=12\nLeft=396\nIcons=1\nStayOnTop=1\nSound=1\nChimer=0\nLast Run=xterm\n");
}

} // namespace
