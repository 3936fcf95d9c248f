// Saves of the settings file that die part way, and saves that meet: after
// any of them the file holds complete values and at most one temporary file
// lies beside it.
#include "platform/base/exception.h"
#include "platform/files/inifile.h"

#include <gtest/gtest.h>

#include "fakes/testfiles.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char* const Keys[] = {"Top", "Left", "Icons", "StayOnTop", "Sound", "Chimer", "Last Run"};
constexpr int KeyCount = 7;

// The command text of one save: long enough that a torn write would show.
std::string CommandOf(long generation)
{
    std::string text = "run " + std::to_string(generation) + " ";
    while (text.size() < 600) text += std::to_string(generation * 7919 % 100000) + ",";
    return text;
}

// Every key carries the save's generation where its type lets it.
void Save(const std::string& name, long generation)
{
    TIniFile ini(name);
    const int g = static_cast<int>(generation);
    ini.WriteInteger("PLIM", "Top", g);
    ini.WriteInteger("PLIM", "Left", -g);
    ini.WriteBool("PLIM", "Icons", g % 2 != 0);
    ini.WriteBool("PLIM", "StayOnTop", g % 2 == 0);
    ini.WriteBool("PLIM", "Sound", g % 3 != 0);
    ini.WriteInteger("PLIM", "Chimer", g);
    ini.WriteString("PLIM", "Last Run", CommandOf(generation));
}

// The generation each key was last saved in; -1 for a flag, which can't tell.
// Fails the test when a value is not one that some save wrote whole.
std::vector<long> Generations(const std::string& name)
{
    const TIniFile ini(name);
    std::vector<long> generations(KeyCount, -1);
    generations[0] = ini.ReadInteger("PLIM", "Top", -1);
    generations[1] = -static_cast<long>(ini.ReadInteger("PLIM", "Left", 1));
    generations[5] = ini.ReadInteger("PLIM", "Chimer", -1);
    const std::string command = ini.ReadString("PLIM", "Last Run", "");
    static const std::regex shape("run (\\d+) .*");
    std::smatch match;
    if (std::regex_match(command, match, shape)) {
        generations[6] = std::stol(match[1]);
        EXPECT_EQ(command, CommandOf(generations[6])) << "a torn Last Run";
    } else {
        ADD_FAILURE() << "Last Run is no saved command: " << command.substr(0, 80);
    }
    for (int i : {2, 3, 4}) {
        const std::string flag = ini.ReadString("PLIM", Keys[i], "");
        EXPECT_TRUE(flag == "0" || flag == "1") << Keys[i] << "=" << flag;
    }
    return generations;
}

// The file is whole: the other section kept and the seven keys in order,
// each holding a value that a save wrote. Returns their generations.
std::vector<long> ExpectWhole(const std::string& name)
{
    const std::string text = Slurp(name);
    static const std::regex layout("\\[Other\\]\nkeep=me\n\n\\[PLIM\\]\nTop=-?\\d+\nLeft=-?\\d+\nIcons=[01]\n"
                                   "StayOnTop=[01]\nSound=[01]\nChimer=-?\\d+\nLast Run=run [0-9 ,]+\n");
    EXPECT_TRUE(std::regex_match(text, layout)) << text.substr(0, 300);
    return Generations(name);
}

std::vector<std::string> Leftovers(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename() != "PLIM.INI") names.push_back(e.path().filename().string());
    return names;
}

class IniCrashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Name = (Dir / "PLIM.INI").string();
        std::ofstream(Name) << "[Other]\nkeep=me\n\n[PLIM]\n";
        Save(Name, 1);
    }

    const TTempDir Temp{"plim-inicrash"};
    const fs::path Dir = Temp.Path();
    std::string Name;
};

TEST_F(IniCrashTest, KilledAtRandomPointsOfSavingInALoop)
{
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> delay(0, 12000);  // microseconds
    int leftBehind = 0;
    for (int kill = 0; kill < 200; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        const std::vector<long> before = Generations(Name);
        const long start = before[0] + 1;
        const pid_t saver = fork();
        ASSERT_GE(saver, 0);
        if (saver == 0) {
            // Saves until killed; a save that fails ends the child, never the test run in it.
            try {
                for (long generation = start;; ++generation) Save(Name, generation);
            } catch (...) {
            }
            _exit(1);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ::kill(saver, SIGKILL);
        int status = 0;
        waitpid(saver, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the saver stopped by itself";

        // Each key keeps its old value or holds one this saver wrote; a key
        // saved later in each save is never newer than one saved before it.
        const std::vector<long> after = ExpectWhole(Name);
        long newer = after[0];
        for (int i = 0; i < KeyCount; ++i) {
            if (after[i] < 0) continue;
            EXPECT_TRUE(after[i] == before[i] || after[i] >= start) << Keys[i] << ": " << after[i];
            EXPECT_LE(after[i], newer) << Keys[i] << " is newer than a key saved before it";
            newer = after[i];
        }
        const auto leftovers = Leftovers(Dir);
        ASSERT_LE(leftovers.size(), 1u) << leftovers[0] << ", " << leftovers[1];
        leftBehind += leftovers.empty() ? 0 : 1;
        if (HasFatalFailure() || HasFailure()) return;
    }
    RecordProperty("kills_that_left_a_temporary_file", leftBehind);

    // The next save that gets through takes the leftover away.
    Save(Name, TIniFile(Name).ReadInteger("PLIM", "Top", 0) + 1);
    EXPECT_TRUE(Leftovers(Dir).empty());
}

TEST_F(IniCrashTest, InstancesSavingAtOnceLeaveOneWholeFile)
{
    // Each writer saves generations of its own range, so every value names its writer.
    constexpr int Writers = 4;
    constexpr int SavesEach = 25;
    std::vector<pid_t> pids;
    for (int w = 0; w < Writers; ++w) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failed = 0;
            for (int i = 0; i < SavesEach; ++i) {
                try {
                    Save(Name, (w + 1) * 1000 + i);
                } catch (const EIniFileException&) {
                    ++failed;
                }
            }
            _exit(failed);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "saves that failed: " << WEXITSTATUS(status);
    }
    // Each save started from the file as it found it, so keys may come from
    // different writers; each value is still one that a save wrote whole.
    for (long generation : ExpectWhole(Name))
        if (generation >= 0) {
            EXPECT_GE(generation, 1000);
        }
    EXPECT_TRUE(Leftovers(Dir).empty());
}

TEST_F(IniCrashTest, ASaverThatHangsHoldingTheLockFailsTheSaveInsteadOfHangingIt)
{
    const std::string before = Slurp(Name);
    const std::string temp = (Dir / ".PLIM.INI.tmp").string();
    const int held = open(temp.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    const auto descriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
    };
    const auto openBefore = descriptors();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(Save(Name, 77), EIniFileException);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(Slurp(Name), before);
    EXPECT_EQ(descriptors(), openBefore) << "every try at the lock closes what it opened";

    close(held);
    Save(Name, 78);
    for (long generation : ExpectWhole(Name))
        if (generation >= 0) {
            EXPECT_EQ(generation, 78);
        }
    EXPECT_TRUE(Leftovers(Dir).empty());
}

}  // namespace
