#include "platform/base/shelllauncher.h"

#include <gtest/gtest.h>

#include "fakes/testfiles.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Started processes are detached, so the test can only wait for their traces.
// Each command writes NAME.part and renames it to NAME when it has finished.
std::string WaitFor(const fs::path& name, double seconds = 5)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end && !fs::exists(name))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return Slurp(name);
}

// Fields of /proc/<pid>/stat after the command name: state, ppid, pgrp, session.
std::vector<std::string> StatFields(pid_t pid)
{
    const std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return {};  // gone meanwhile
    std::istringstream rest(stat.substr(close + 1));
    std::vector<std::string> fields;
    std::string f;
    while (rest >> f) fields.push_back(f);
    return fields;
}

std::vector<pid_t> OurChildren()
{
    std::vector<pid_t> children;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto fields = StatFields(static_cast<pid_t>(std::stol(name)));
        if (fields.size() > 1 && std::stol(fields[1]) == getpid()) children.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return children;
}

struct TEndAtExit {
    pid_t pid;
    ~TEndAtExit() { kill(pid, SIGKILL); }
};

class ShellLauncherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A stand-in opener first on PATH, recording each argument on its own line.
        fs::create_directory(Dir / "bin");
        std::ofstream(Dir / "bin" / "xdg-open")
            << "#!/bin/sh\ncd '" << Dir.string() << "' && for a in \"$@\"; do printf '%s\\n' \"$a\"; done > opened.part"
            << " && mv opened.part opened\n";
        fs::permissions(Dir / "bin" / "xdg-open", fs::perms(0755));
        const char* path = std::getenv("PATH");
        OldPath = path ? path : "";
        setenv("PATH", ((Dir / "bin").string() + ":" + OldPath).c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", OldPath.c_str(), 1);
    }

    void Run(const std::string& file, const std::string& parameters = "", const std::string& directory = "")
    {
        Launcher.ShellExecute(file, parameters, directory, SW_SHOW);
    }
    std::string Out(const std::string& leaf) const { return (Dir / leaf).string(); }
    // Redirects into leaf's part file, and the command that publishes it.
    std::string Part(const std::string& leaf) const { return "'" + Out(leaf) + ".part'"; }
    std::string Publish(const std::string& leaf) const { return "mv " + Part(leaf) + " '" + Out(leaf) + "'"; }

    TShellLauncher Launcher;
    const TTempDir Temp{"plim-run"};
    const fs::path Dir = Temp.Path();
    std::string OldPath;
};

TEST_F(ShellLauncherTest, TypedCommandLinesRunWholeThroughTheShell)
{
    // Pipes, lists, variables and redirections: one command line, not a program name.
    Run("a=1; echo \"$a\" | tr 1 X > " + Part("meta") + " && echo done >> " + Part("meta") + "; " + Publish("meta"));
    EXPECT_EQ(WaitFor(Out("meta")), "X\ndone\n");

    // Far past any fixed buffer: nothing is cut.
    const std::string word(300, 'w');
    Run("echo " + word + " > " + Part("long") + "; " + Publish("long"));
    EXPECT_EQ(WaitFor(Out("long")), word + "\n");

    // Parameters follow the text; the directory is where the command starts.
    fs::create_directory(Dir / "work dir");
    Run("echo", "one two > " + Part("params") + "; " + Publish("params"));
    EXPECT_EQ(WaitFor(Out("params")), "one two\n");
    Run("pwd > " + Part("pwd") + "; " + Publish("pwd"), "", (Dir / "work dir").string());
    EXPECT_EQ(WaitFor(Out("pwd")), (Dir / "work dir").string() + "\n");
    EXPECT_FALSE(fs::exists(Dir / "opened")) << "commands never go to the opener";
}

TEST_F(ShellLauncherTest, StartedProcessIsDetachedAndLeavesNoZombie)
{
    // The command lasts until the test ends it: on a loaded machine the
    // checks below may take seconds.
    Run("echo $$ > " + Part("pid") + "; " + Publish("pid") + "; exec sleep 600");
    const std::string pidText = WaitFor(Out("pid"));
    ASSERT_FALSE(pidText.empty());
    const auto pid = static_cast<pid_t>(std::stol(pidText));
    const TEndAtExit ender{pid};

    EXPECT_TRUE(OurChildren().empty()) << "the intermediate child is reaped, the command is not ours";
    const auto fields = StatFields(pid);
    ASSERT_GE(fields.size(), 4u);
    EXPECT_NE(std::stol(fields[1]), getpid());
    EXPECT_NE(std::stol(fields[3]), getsid(0)) << "the command runs in a session of its own";
    // Count the command's descriptors, not the shell's on its way to exec.
    const std::string proc = "/proc/" + std::to_string(pid);
    for (int i = 0; i < 1000 && Slurp(proc + "/comm") != "sleep\n"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(Slurp(proc + "/comm"), "sleep\n");
    const std::string fd = proc + "/fd/";
    for (const char* n : {"0", "1", "2"}) EXPECT_EQ(fs::read_symlink(fd + n), "/dev/null") << "fd " << n;
    // Only /dev/null: the kernel renames the process a moment before it closes
    // the shell's own close-on-exec copies of it, which may still be seen here.
    for (const auto& e : fs::directory_iterator(fd)) {
        std::error_code gone;
        const fs::path target = fs::read_symlink(e.path(), gone);
        if (!gone) {
            EXPECT_EQ(target, "/dev/null") << "none of the program's descriptors leak into the command";
        }
    }
}

TEST_F(ShellLauncherTest, FilesDirectoriesAndUrlsGoToTheOpenerAsOneArgument)
{
    // A name with blanks and shell characters must neither split nor run.
    const fs::path odd = Dir / "my notes; touch pwned.txt";
    std::ofstream(odd) << "text\n";
    const std::string cases[] = {odd.string(), Dir.string(), "https://example.org/a?b=c&d=e", "mailto:someone@example.org",
                                 "file:///tmp/x"};
    for (const std::string& target : cases) {
        fs::remove(Dir / "opened");
        Run(target, "", Dir.string());  // were the name run, the touch would land here
        EXPECT_EQ(WaitFor(Out("opened")), target + "\n");
    }
    EXPECT_FALSE(fs::exists(Dir / "pwned.txt"));
}

TEST_F(ShellLauncherTest, AnExecutableNamedByItsPathRuns)
{
    const fs::path tool = Dir / "my tool.sh";
    std::ofstream(tool) << "#!/bin/sh\necho \"ran $1\" > " << Part("tool") << "; " << Publish("tool") << "\n";
    fs::permissions(tool, fs::perms(0755));
    Run(tool.string(), "with-arg");
    EXPECT_EQ(WaitFor(Out("tool")), "ran with-arg\n");
    EXPECT_FALSE(fs::exists(Dir / "opened"));
}

// A bare name is a command when PATH has it, also beside a file or a folder of
// that name in the working folder; a name that is no command opens the file.
TEST_F(ShellLauncherTest, ACommandOnPathRunsBeforeAFileOfTheWorkingFolder)
{
    for (const char* name : {"plim-probe-file", "plim-probe-folder"}) {
        const fs::path command = Dir / "bin" / name;
        std::ofstream(command) << "#!/bin/sh\necho \"$0 $*\" > " << Part(name) << "; " << Publish(name) << "\n";
        fs::permissions(command, fs::perms(0755));
    }
    const fs::path work = Dir / "work";
    fs::create_directory(work);
    std::ofstream(work / "plim-probe-file") << "a file named like the command\n";
    fs::create_directory(work / "plim-probe-folder");
    std::ofstream(work / "notes") << "no command is called that\n";
    const fs::path before = fs::current_path();
    fs::current_path(work);

    Run("plim-probe-file");
    Run("plim-probe-folder -l");
    Run("notes");
    const std::string opened = WaitFor(Out("opened"));
    fs::current_path(before);

    EXPECT_EQ(WaitFor(Out("plim-probe-file")), (Dir / "bin" / "plim-probe-file").string() + " \n");
    EXPECT_EQ(WaitFor(Out("plim-probe-folder")), (Dir / "bin" / "plim-probe-folder").string() + " -l\n");
    EXPECT_EQ(opened, "notes\n") << "only the name that is no command goes to the opener";
}

TEST_F(ShellLauncherTest, EmptyOrBlankTextStartsNothing)
{
    for (const char* text : {"", " ", "  \t "}) Run(text);
    // Something that is started afterwards is seen, so the blanks had their chance too.
    Run("echo after > " + Part("after") + "; " + Publish("after"));
    EXPECT_EQ(WaitFor(Out("after")), "after\n");
    EXPECT_FALSE(fs::exists(Dir / "opened"));
    EXPECT_TRUE(OurChildren().empty());
}

TEST_F(ShellLauncherTest, WhatCountsAsAUrl)
{
    const struct {
        const char* text;
        bool url;
    } cases[] = {
        {"https://example.org", true}, {"ftp://host/file", true},   {"MAILTO:a@b", true},
        {"tel:+123", true},            {"ls -l", false},            {"echo a:b", false},
        {"c:\\x", false},              {"http://", false},          {"mailto:", false},
        {"12://x", false},             {"a://b c", false},          {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(TShellLauncher::IsUrl(c.text), c.url) << c.text;
}

}  // namespace
