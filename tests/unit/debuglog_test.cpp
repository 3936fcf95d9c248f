/*
 * Checks the debug log by pointing this process's standard error at a file and reading the file
 * back. A test first makes a TDebugSetting, which sets PLIM_DEBUG and the program's name, then a
 * TStderrCapture, and only then logs. Both clean up in their destructors, so one case doesn't leak
 * into the next. The last test waits for a message about a command that could not start.
 */
#include "platform/files/debuglog.h"
#include "platform/files/programname.h"
#include "platform/files/shelllauncher.h"

#include <gtest/gtest.h>

#include "fakes/testfiles.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Standard error goes to a file while the object lives.
class TStderrCapture {
public:
    TStderrCapture() : FDir("plim-log"), FFile(FDir.Path() / "stderr")
    {
        // Text still buffered belongs to the old target; after the switch it would land in the
        // file.
        std::fflush(stderr);
        // This duplicate keeps the old target open so that the destructor can put it back.
        FSaved = ::dup(STDERR_FILENO);
        // O_CLOEXEC stays with this descriptor; the copy that dup2 makes doesn't have it, so a
        // started process still inherits the redirected standard error.
        const int fd = ::open(FFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~TStderrCapture()
    {
        std::fflush(stderr);
        ::dup2(FSaved, STDERR_FILENO);
        ::close(FSaved);
    }
    std::string Text() const
    {
        std::fflush(stderr);
        return Slurp(FFile);
    }
    // For what another process writes: the text once it holds `part`.
    std::string WaitFor(const std::string& part) const
    {
        // Looks again every 5 ms for at most 5 seconds, then returns what there is: a text that
        // never comes fails the caller's check instead of hanging the test.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::string text = Text();
        while (text.find(part) == std::string::npos && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            text = Text();
        }
        return text;
    }

private:
    TTempDir FDir;
    std::filesystem::path FFile;
    int FSaved = -1;
};

// Sets PLIM_DEBUG (nullptr: unset) for one test, and the log reads it anew,
// with the program's name handed in as the program does.
class TDebugSetting {
public:
    explicit TDebugSetting(const char* value)
    {
        // The value is copied because the setenv below may overwrite what getenv points to.
        // FHadOld tells a variable that was unset from one that was empty.
        if (const char* old = std::getenv("PLIM_DEBUG")) FOld = old, FHadOld = true;
        if (value) ::setenv("PLIM_DEBUG", value, 1); else ::unsetenv("PLIM_DEBUG");
        ResetDebugEnabled();
        SetProgramName("plim");
    }
    ~TDebugSetting()
    {
        if (FHadOld) ::setenv("PLIM_DEBUG", FOld.c_str(), 1); else ::unsetenv("PLIM_DEBUG");
        ResetDebugEnabled();
        SetProgramName(nullptr);
    }

private:
    std::string FOld;
    bool FHadOld = false;
};

TEST(DebugLog, OnlyPlimDebugOneSwitchesItOn)
{
    // "10" would pass a check of the first character alone; the whole value has to be 1.
    const struct { const char* Value; bool On; } cases[] = {
        {nullptr, false}, {"", false}, {"0", false}, {"yes", false}, {"10", false}, {"1", true},
    };
    for (const auto& c : cases) {
        const TDebugSetting setting(c.Value);
        const TStderrCapture capture;
        EXPECT_EQ(DebugEnabled(), c.On) << (c.Value ? c.Value : "(unset)");
        DebugLog("the %s is %d", "answer", 42);
        EXPECT_EQ(capture.Text(), c.On ? "plim: the answer is 42\n" : "") << (c.Value ? c.Value : "(unset)");
    }
}

TEST(DebugLog, ALongTextStaysOneLine)
{
    const TDebugSetting setting("1");
    const TStderrCapture capture;
    DebugLog("%s", std::string(2000, 'x').c_str());
    DebugLog("next");
    const std::string text = capture.Text();
    ASSERT_EQ(text.compare(0, 6, "plim: "), 0);
    const std::size_t first = text.find('\n');
    ASSERT_NE(first, std::string::npos);
    // From index 6, just after "plim: ", there may be nothing but x up to the first newline. How
    // many of the 2000 arrive isn't checked, so the text may be cut, but the newline must survive.
    EXPECT_EQ(text.find_first_not_of('x', 6), first);
    EXPECT_EQ(text.substr(first + 1), "plim: next\n");
}

// The launcher's started command runs detached, its output thrown away: why
// it did not start reaches only the log.
TEST(DebugLog, SaysWhyACommandDidNotStart)
{
    const TDebugSetting setting("1");
    const TStderrCapture capture;
    // The command itself is harmless; the missing working folder is what makes the start fail, at
    // chdir.
    TShellLauncher().ShellExecute("true", "", "/nonexistent-folder", 0);
    const std::string text = capture.WaitFor("chdir");
    EXPECT_NE(text.find("plim: cannot start /bin/sh: chdir: No such file or directory\n"), std::string::npos)
        << text;
}

} // namespace
