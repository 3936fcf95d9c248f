// Writes of the settings file that the system refuses. Tests run as root, who
// writes through modes, so each case runs in a child that either drops to the
// unprivileged user or sees the directory through a read-only or full mount.
#include "platform/base/exception.h"
#include "platform/files/inifile.h"

#include <gtest/gtest.h>

#include "fakes/testfiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string OldText = "; the user's own notes\n[PLIM]\nTop=100\nLeft=200\n\n[Other]\nkeep=me\n";

void Spit(const std::string& name, const std::string& text)
{
    std::ofstream(name, std::ios::binary) << text;
}

// What the child saw: it reports back over a pipe, since a mount namespace
// hides its view of the files from the test.
struct TOutcome {
    std::string setupError;  // not empty: the case could not be set up here
    bool threw = false;
    std::string message;
    std::string after;                // the settings file after the write
    std::vector<std::string> entries; // the directory after the write
};

void PutField(std::string& out, const std::string& s)
{
    out += std::to_string(s.size()) + ":" + s;
}

std::string GetField(const std::string& in, std::size_t& pos)
{
    const std::size_t colon = in.find(':', pos);
    const std::size_t n = std::stoul(in.substr(pos, colon - pos));
    pos = colon + 1 + n;
    return in.substr(colon + 1, n);
}

TOutcome Unarranged(const std::string& why)
{
    TOutcome o;
    o.setupError = why;
    return o;
}

// setup runs in the child and returns an error text when the case cannot be
// arranged; write is the settings write under test.
TOutcome RunIsolated(const fs::path& dir, const std::string& name, const std::function<std::string()>& setup,
                     const std::function<void()>& write)
{
    int fds[2];
    if (pipe(fds) != 0) return Unarranged("pipe failed");
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string out;
        const std::string error = setup();
        PutField(out, error);
        if (error.empty()) {
            std::string message;
            bool threw = false;
            try {
                write();
            } catch (const EIniFileException& e) {
                threw = true;
                message = e.what();
            } catch (const std::exception& e) {
                message = std::string("wrong exception: ") + e.what();
            }
            PutField(out, threw ? "1" : "0");
            PutField(out, message);
            PutField(out, Slurp(name));
            for (const auto& e : fs::directory_iterator(dir)) PutField(out, e.path().filename().string());
        }
        for (std::size_t done = 0; done < out.size();) {
            const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string in;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) in.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);

    TOutcome outcome;
    std::size_t pos = 0;
    if (in.empty()) return Unarranged("the child reported nothing");
    outcome.setupError = GetField(in, pos);
    if (!outcome.setupError.empty()) return outcome;
    outcome.threw = GetField(in, pos) == "1";
    outcome.message = GetField(in, pos);
    outcome.after = GetField(in, pos);
    while (pos < in.size()) outcome.entries.push_back(GetField(in, pos));
    return outcome;
}

std::string DropToNobody()
{
    if (geteuid() != 0) return "";  // modes already bind an ordinary user
    const passwd* pw = getpwnam("nobody");
    if (!pw) return "no user nobody";
    if (setgroups(0, nullptr) != 0 || setresgid(pw->pw_gid, pw->pw_gid, pw->pw_gid) != 0
        || setresuid(pw->pw_uid, pw->pw_uid, pw->pw_uid) != 0)
        return std::string("cannot become nobody: ") + strerror(errno);
    return "";
}

std::string PrivateMounts()
{
    if (unshare(CLONE_NEWNS) != 0) return std::string("no mount namespace: ") + strerror(errno);
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("cannot make mounts private: ") + strerror(errno);
    return "";
}

class IniWriteFailureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Name = (Dir / "PLIM.INI").string();
    }
    void TearDown() override
    {
        fs::permissions(Dir, fs::perms::owner_all);
    }

    // The settings write of Save Options, stopping at the first failure.
    void SaveOptions() const
    {
        TIniFile ini(Name);
        ini.WriteInteger("PLIM", "Top", 7);
        ini.WriteInteger("PLIM", "Left", 396);
        ini.WriteString("PLIM", "Last Run", " ");
    }

    // The failure every refused write must show: the error, the old file byte
    // for byte, and no temporary file left behind.
    void ExpectRefused(const TOutcome& o, const std::string& old, const std::vector<std::string>& entries) const
    {
        if (!o.setupError.empty()) GTEST_SKIP() << o.setupError;
        EXPECT_TRUE(o.threw) << o.message;
        EXPECT_EQ(o.message, "Unable to write to " + Name);
        EXPECT_EQ(o.after, old);
        EXPECT_EQ(o.entries, entries);
    }

    const TTempDir Temp{"plim-iniw"};
    const fs::path Dir = Temp.Path();
    std::string Name;
};

TEST_F(IniWriteFailureTest, ReadOnlyFileInAWritableDirectory)
{
    // The directory would let a rename replace the file; the file's own mode must win.
    Spit(Name, OldText);
    fs::permissions(Dir, fs::perms::all);
    fs::permissions(Name, fs::perms(0444));
    ExpectRefused(RunIsolated(Dir, Name, DropToNobody, [&] { SaveOptions(); }), OldText, {"PLIM.INI"});
}

TEST_F(IniWriteFailureTest, ReadOnlyDirectoryStopsTheTemporaryFile)
{
    // The file itself is writable, but nothing can be created beside it.
    Spit(Name, OldText);
    fs::permissions(Name, fs::perms(0666));
    fs::permissions(Dir, fs::perms(0555));
    ExpectRefused(RunIsolated(Dir, Name, DropToNobody, [&] { SaveOptions(); }), OldText, {"PLIM.INI"});
}

TEST_F(IniWriteFailureTest, NoFileIsCreatedInAReadOnlyDirectory)
{
    fs::permissions(Dir, fs::perms(0555));
    ExpectRefused(RunIsolated(Dir, Name, DropToNobody, [&] { SaveOptions(); }), "", {});
}

TEST_F(IniWriteFailureTest, ReadOnlyFileSystem)
{
    Spit(Name, OldText);
    const std::string dir = Dir.string();
    auto readOnly = [&]() -> std::string {
        std::string error = PrivateMounts();
        if (!error.empty()) return error;
        if (mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0
            || mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return std::string("cannot bind read-only: ") + strerror(errno);
        return "";
    };
    ExpectRefused(RunIsolated(Dir, Name, readOnly, [&] { SaveOptions(); }), OldText, {"PLIM.INI"});
}

TEST_F(IniWriteFailureTest, FullDiskMidWriteLeavesTheOldFileWhole)
{
    // A tiny file system holds the old file; the new one does not fit, so the
    // temporary file fails part way through its text.
    const std::string dir = Dir.string();
    auto tiny = [&]() -> std::string {
        std::string error = PrivateMounts();
        if (!error.empty()) return error;
        if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=16k") != 0)
            return std::string("cannot mount tmpfs: ") + strerror(errno);
        Spit(Name, OldText);
        return Slurp(Name) == OldText ? "" : "cannot prepare the old file";
    };
    const std::string huge(200 * 1024, 'x');
    ExpectRefused(RunIsolated(Dir, Name, tiny, [&] { TIniFile(Name).WriteString("PLIM", "Last Run", huge); }),
                  OldText, {"PLIM.INI"});
}

TEST_F(IniWriteFailureTest, WritesBeforeTheFailureStayWritten)
{
    // Top and Left land; making the file read-only then stops the next key.
    Spit(Name, OldText);
    fs::permissions(Dir, fs::perms::all);
    fs::permissions(Name, fs::perms(0666));
    const std::string name = Name;
    const TOutcome o = RunIsolated(Dir, Name, DropToNobody, [&] {
        TIniFile ini(name);
        ini.WriteInteger("PLIM", "Top", 7);
        ini.WriteInteger("PLIM", "Left", 396);
        chmod(name.c_str(), 0444);
        ini.WriteBool("PLIM", "Icons", false);
    });
    const std::string expected = "; the user's own notes\n[PLIM]\nTop=7\nLeft=396\n\n[Other]\nkeep=me\n";
    ExpectRefused(o, expected, {"PLIM.INI"});
}

// In a folder everyone may write (a copy of Plim run from /tmp), another user
// can put a file by the temporary's name first. Root and nobody take turns as
// the other user: the save goes through a temporary of a name of its own, so
// it succeeds, the settings file stays the saver's, nothing of the other's is
// read or written, and nothing is left behind.
TEST_F(IniWriteFailureTest, AnotherUsersTemporaryFileInASharedFolderDoesNotStopTheSave)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as two users";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    fs::permissions(Dir, fs::perms(01777));
    const std::string temp = (Dir / ".PLIM.INI.tmp").string();
    const std::string planted = "another user's file\n";
    const std::vector<std::string> entries = {".PLIM.INI.tmp", "PLIM.INI"};
    auto sorted = [](std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        return names;
    };
    auto owner = [](const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
    };

    // nobody's file, writable by all, and root saving.
    Spit(temp, planted);
    ASSERT_EQ(chown(temp.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(chmod(temp.c_str(), 0666), 0);
    EXPECT_NO_THROW(SaveOptions());
    EXPECT_EQ(TIniFile(Name).ReadInteger("PLIM", "Left", 0), 396);
    EXPECT_EQ(owner(Name), 0u) << "the settings file went to nobody";
    EXPECT_EQ(Slurp(temp), planted);
    EXPECT_EQ(owner(temp), nobody->pw_uid);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Dir)) names.push_back(e.path().filename().string());
    EXPECT_EQ(sorted(names), entries);

    // root's file, nobody saving a settings file of its own.
    fs::remove(Name);
    ASSERT_EQ(chown(temp.c_str(), 0, 0), 0);
    Spit(Name, OldText);
    ASSERT_EQ(chown(Name.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    const TOutcome o = RunIsolated(Dir, Name, DropToNobody, [&] { SaveOptions(); });
    ASSERT_EQ(o.setupError, "");
    EXPECT_FALSE(o.threw) << o.message;
    EXPECT_EQ(TIniFile(Name).ReadInteger("PLIM", "Left", 0), 396);
    EXPECT_NE(o.after.find("[Other]\nkeep=me\n"), std::string::npos) << o.after;
    EXPECT_EQ(owner(Name), nobody->pw_uid);
    EXPECT_EQ(sorted(o.entries), entries);
    EXPECT_EQ(Slurp(temp), planted) << "nobody's settings landed in root's file";
}

// A link planted in a shared folder may point at any file of the user's (a
// ~/.profile): another's is neither read nor written through, while one's own
// link is followed, as dotfile managers make them.
TEST_F(IniWriteFailureTest, ALinkInASharedFolderIsFollowedOnlyWhenItIsOurs)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as two users";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    fs::permissions(Dir, fs::perms(01777));
    const TTempDir home{"plim-home"};
    const fs::path profile = home.Path() / "profile";
    const std::string own = "[PLIM]\nTop=99\n";
    Spit(profile.string(), own);
    fs::create_symlink(profile, Name);

    ASSERT_EQ(lchown(Name.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    EXPECT_EQ(TIniFile(Name).ReadInteger("PLIM", "Top", 7), 7) << "read through nobody's link";
    EXPECT_THROW(SaveOptions(), EIniFileException);
    EXPECT_EQ(Slurp(profile.string()), own) << "written through nobody's link";

    ASSERT_EQ(lchown(Name.c_str(), 0, 0), 0);
    EXPECT_EQ(TIniFile(Name).ReadInteger("PLIM", "Top", 7), 99);
    SaveOptions();
    EXPECT_TRUE(fs::is_symlink(Name));
    EXPECT_EQ(TIniFile(profile.string()).ReadInteger("PLIM", "Top", 99), 7);
}

}  // namespace
