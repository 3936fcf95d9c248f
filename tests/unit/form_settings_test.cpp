/*
 * Gives the form settings files and checks what it takes from them at start, what Save Options
 * writes back and what stays untouched. Create reads PLIM.INI from the test's directory, so a file
 * has to be written before it, and Form.reset() has to end one window before the next can read the
 * file afresh. LastRunCommand lives outside the form and keeps its value between windows. An
 * inotify watch counts the passes over the file.
 */
#include "platform/files/inifile.h"
#include "unit/form_fixture.h"

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Counts how often the settings file is opened for reading only, from the
// moment it is made: each count is one whole pass over the file.
class TReadCounter {
public:
    explicit TReadCounter(const std::string& dir)
        : FFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // The event comes when a file not opened for writing is closed, so a pass counts once it
        // is finished. Watching the directory makes each event carry the file's name.
        inotify_add_watch(FFd, dir.c_str(), IN_CLOSE_NOWRITE);
    }
    ~TReadCounter() { close(FFd); }

    int Reads()
    {
        // Aligned because the bytes are read in place as inotify_event records.
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        // The descriptor doesn't block: once the queue is empty read returns -1 and the loop ends.
        while ((n = read(FFd, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // An event without a name has len 0 and concerns the directory itself.
                if (event->len > 0 && std::string(event->name) == "PLIM.INI") ++FReads;
                // Records vary in length: len covers the name with its padding, so this lands on
                // the next header.
                at += sizeof(inotify_event) + event->len;
            }
        }
        // A running total since the counter was made, not the reads since the last call.
        return FReads;
    }

private:
    int FFd;
    int FReads = 0;
};

TEST_F(FormTest, WithoutSettingsTheDefaultsApply)
{
    auto& form = Create();
    EXPECT_EQ(form.Top(), 7);
    EXPECT_EQ(form.Left(), 396);
    EXPECT_TRUE(form.DisplayIcons->value());
    EXPECT_TRUE(form.OnTop->value());
    EXPECT_TRUE(form.Sound->value());
    // The chime menu shows while Sound is on; with Sound=0 it is hidden.
    EXPECT_TRUE(form.TestC->visible());
    EXPECT_TRUE(form.TestCX->value());
    EXPECT_FALSE(form.TestC1->value());
    EXPECT_FALSE(form.TestCH->value());
    // Mode 0 goes with TestCX, 1 with TestC1 and 2 with TestCH.
    EXPECT_EQ(Form->Chime().ChimeMode(), 0);
    EXPECT_EQ(LastRunCommand, " ");
}

TEST_F(FormTest, SettingsAreReadAndApplied)
{
    WriteSettings("Top=100\nLeft=-20\nIcons=0\nStayOnTop=0\nSound=0\nChimer=1\nLast Run=xterm -e top\n");
    auto& form = Create();
    EXPECT_EQ(form.Top(), 100);
    EXPECT_EQ(form.Left(), -20);
    EXPECT_FALSE(form.DisplayIcons->value());
    EXPECT_EQ(form.Width(), 77);
    EXPECT_FALSE(form.OnTop->value());
    EXPECT_EQ(form.FormStyle(), fsNormal);
    EXPECT_FALSE(form.Sound->value());
    EXPECT_FALSE(form.TestC->visible());
    EXPECT_EQ(Form->Chime().ChimeMode(), 1);
    EXPECT_TRUE(form.TestC1->value());
    EXPECT_EQ(LastRunCommand, "xterm -e top");
}

TEST_F(FormTest, SettingValuesInTheirAcceptedForms)
{
    const struct {
        const char* Line;
        int Top;
        bool Icons;
    } rows[] = {
        {"Top=0x10\n", 16, true}, {"Top=$10\n", 16, true}, {"Top=16px\n", 7, true},
        {"Icons=2\n", 7, true},   {"Icons=on\n", 7, true}, {"Icons=0\n", 7, false},
    };
    // 0x10 and $10 are both hexadecimal, 16. A value that isn't wholly a number gives the default:
    // 16px leaves Top at 7, and "on" leaves the icons on just as 2 does.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Line);
        WriteSettings(row.Line);
        auto& form = Create();
        EXPECT_EQ(form.Top(), row.Top);
        EXPECT_EQ(form.DisplayIcons->value() != 0, row.Icons);
        Form.reset();
    }
}

TEST_F(FormTest, AnUnknownChimeModeChecksNoItem)
{
    WriteSettings("Chimer=7\n");
    auto& form = Create();
    // The unknown mode is kept as read, not replaced by the default 0.
    EXPECT_EQ(Form->Chime().ChimeMode(), 7);
    for (Fl_Menu_Item* item : {form.TestC1, form.TestCH, form.TestCX})
        EXPECT_FALSE(item->value());
}

TEST_F(FormTest, SaveOptionsWritesEveryKeyInOrder)
{
    auto& form = Create();
    form.SavePosClick();
    EXPECT_EQ(SettingKeys(),
              (std::vector<std::string>{"Top", "Left", "Icons", "StayOnTop", "Sound", "Chimer", "Last Run"}));
    const TIniFile ini(Dir + "PLIM.INI");
    EXPECT_EQ(ini.ReadString("PLIM", "Top", ""), "7");
    EXPECT_EQ(ini.ReadString("PLIM", "Left", ""), "396");
    EXPECT_EQ(ini.ReadString("PLIM", "Icons", ""), "1");
    EXPECT_EQ(ini.ReadString("PLIM", "StayOnTop", ""), "1");
    EXPECT_EQ(ini.ReadString("PLIM", "Sound", ""), "1");
    EXPECT_EQ(ini.ReadString("PLIM", "Chimer", ""), "0");
    // The default "?" tells a missing key from the single blank that is really stored.
    EXPECT_EQ(ini.ReadString("PLIM", "Last Run", "?"), " ");
}

TEST_F(FormTest, SavedOptionsReadBackTheSame)
{
    auto& form = Create();
    // Everything set from here on differs from its default, so a key that was not saved or not
    // read back can't go unnoticed.
    form.SetLeft(-5);
    form.SetTop(300);
    form.DisplayIconsClick(); // off
    form.OnTopClick();        // off
    form.TestCHClick();
    form.SoundClick(); // off
    // Queued beforehand, as RunClick asks for the command and takes this answer.
    App.QueryAnswers.push_back(std::string("ls -l 'a b'"));
    form.RunClick();
    form.SaveOptions();
    Form.reset();

    // Cleared so that the check below sees what the new form read, not what RunClick left.
    LastRunCommand.clear();
    auto& again = Create();
    EXPECT_EQ(again.Left(), -5);
    EXPECT_EQ(again.Top(), 300);
    EXPECT_FALSE(again.DisplayIcons->value());
    EXPECT_FALSE(again.OnTop->value());
    EXPECT_FALSE(again.Sound->value());
    EXPECT_EQ(Form->Chime().ChimeMode(), 2);
    EXPECT_TRUE(again.TestCH->value());
    EXPECT_EQ(LastRunCommand, "ls -l 'a b'");
}

TEST_F(FormTest, StartAndSaveEachReadTheFileOnce)
{
    WriteSettings("Top=100\nLeft=20\nIcons=0\nStayOnTop=0\nSound=0\nChimer=1\nLast Run=xterm\n");
    TReadCounter counter(Dir);
    auto& form = Create();
    EXPECT_EQ(counter.Reads(), 1) << "at start";
    form.SavePosClick();
    // The total of both steps: one read at start and one more for the save, although seven keys
    // are written.
    EXPECT_EQ(counter.Reads(), 2) << "after one save";
}

TEST_F(FormTest, AHandEditedLineBreakInLastRunLeavesSaveAndExitWorking)
{
    // A carriage return ends the line, so the text after it is no part of the value.
    WriteSettings("Top=100\nLast Run=abc\rdef\nChimer=1\n");
    auto& form = Create();
    EXPECT_EQ(LastRunCommand, "abc");
    EXPECT_EQ(Form->Chime().ChimeMode(), 1);
    form.SavePos->do_callback(&form);
    form.Exit->do_callback(&form);
    // The message is built only when the check fails, so front() is never called on an empty list.
    EXPECT_TRUE(App.Errors.empty()) << App.Errors.front().Text;
    EXPECT_EQ(form.Closes, 1);
    EXPECT_EQ(TIniFile(Dir + "PLIM.INI").ReadString("PLIM", "Last Run", "?"), "abc");
}

TEST_F(FormTest, ALongLastRunValueComesBackCut)
{
    WriteSettings("Last Run=" + std::string(2000, 'x') + "\n");
    Create();
    // The first 1023 of the 2000 characters are kept; the rest is dropped without an error.
    EXPECT_EQ(LastRunCommand, std::string(1023, 'x'));
}

TEST_F(FormTest, ClosingWithoutSavingLeavesTheFileAsItWas)
{
    WriteSettings("Top=50\n");
    auto& form = Create();
    form.SetTop(200);
    form.OnTopClick();
    Form.reset();
    // Compared as whole text, so even an added key or a changed order would show.
    EXPECT_EQ(Slurp(Dir + "PLIM.INI"), "[PLIM]\nTop=50\n");
}

} // namespace
