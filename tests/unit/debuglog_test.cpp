#include "platform/base/debuglog.h"
#include "platform/base/programname.h"
#include "platform/base/shelllauncher.h"

#include <gtest/gtest.h>

#include "fakes/testfiles.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Standard error goes to a file while the object lives.
class TStderrCapture {
public:
    TStderrCapture() : FDir("plim-log"), FFile(FDir.Path() / "stderr")
    {
        std::fflush(stderr);
        FSaved = ::dup(STDERR_FILENO);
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

// Standard error is a socket that keeps each write apart, while the object
// lives: a line written in pieces comes out in pieces.
class TStderrWrites {
public:
    TStderrWrites()
    {
        std::fflush(stderr);
        FSaved = ::dup(STDERR_FILENO);
        int ends[2] = {-1, -1};
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return;
        FRead = ends[0];
        ::dup2(ends[1], STDERR_FILENO);
        ::close(ends[1]);
        // A writer that never comes fails the test rather than hanging it.
        const timeval patience{5, 0};
        ::setsockopt(FRead, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    }
    ~TStderrWrites()
    {
        std::fflush(stderr);
        ::dup2(FSaved, STDERR_FILENO);
        ::close(FSaved);
        if (FRead >= 0) ::close(FRead);
    }
    // The next write, whoever made it; empty after the patience.
    std::string Next() const
    {
        char buffer[4096];
        const ssize_t n = ::recv(FRead, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }

private:
    int FSaved = -1;
    int FRead = -1;
};

// The launcher's started command runs detached, its output thrown away: why
// it did not start reaches only the log, in one line of one write as every
// other line, so that it never mixes with the program's own.
TEST(DebugLog, SaysWhyACommandDidNotStart)
{
    const TDebugSetting setting("1");
    const TStderrWrites writes;
    TShellLauncher().ShellExecute("true", "", "/nonexistent-folder", 0);
    EXPECT_EQ(writes.Next(), "plim: starting true\n");
    EXPECT_EQ(writes.Next(), "plim: cannot start /bin/sh: chdir: No such file or directory\n");
}

} // namespace
