/*
 * Works out where a program's settings, sound and translations lie, from the path it was started
 * by. The two-argument LocateAppFiles gathers the environment and hands it to the four-argument
 * one, which reads none itself and asks the disk only whether the share folder exists. It fills in
 * the places beside the program first, then replaces them once the installed layout is confirmed.
 * MakeSettingsFolder takes that result and should run before the settings are first written.
 */
#include "platform/files/appfiles.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The installed layout: PREFIX/bin/PROGRAM with PREFIX/share/FOLDER/ beside bin.
const char* const BinFolder = "bin/";
const char* const DataFolder = "share/";
// The translations' folder, in share/ once installed.
const char* const LocaleFolder = "locale";

bool IsDirectory(const std::string& name)
{
    struct stat st;
    return ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool EndsWith(const std::string& text, const std::string& tail)
{
    // The size test comes first: with a shorter text the subtraction would wrap round and compare
    // would throw.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// An absolute folder name with one trailing "/", or empty when the value can't
// be used (unset, empty or relative, as the XDG base directories say).
std::string AbsoluteFolder(const char* value)
{
    if (value == nullptr || value[0] != '/')
        return std::string();
    std::string folder(value);
    // Stops at one character so that the root stays "/"; "/home/u//" becomes "/home/u" here and
    // "/home/u/" below.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

std::string HomeFromPasswordDatabase()
{
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr)
        return std::string();
    return found->pw_dir;
}

} // namespace

TAppFiles LocateAppFiles(const TAppFileNames& names, const std::string& exeName, const char* xdgConfigHome,
                         const char* home)
{
    const std::size_t slash = exeName.rfind('/');
    const std::string exeDir = slash == std::string::npos ? std::string() : exeName.substr(0, slash + 1);

    TAppFiles files;
    files.SettingsFile = exeDir + names.Settings;
    files.ChimeFile = exeDir + names.Chime;
    files.LocaleFolder = exeDir + LocaleFolder;

    // The leading "/" makes bin a whole folder name: "/opt/sbin/" does not match.
    if (!EndsWith(exeDir, std::string("/") + BinFolder))
        return files;
    // "/usr/bin/" leaves "/usr/", and "/bin/" leaves "/", so the prefix keeps its trailing slash.
    const std::string prefix = exeDir.substr(0, exeDir.size() - std::string(BinFolder).size());
    const std::string dataFolder = prefix + DataFolder + names.Folder + "/";
    if (!IsDirectory(dataFolder))
        return files;

    files.Installed = true;
    files.ChimeFile = dataFolder + names.Chime;
    files.LocaleFolder = prefix + DataFolder + LocaleFolder;
    std::string config = AbsoluteFolder(xdgConfigHome);
    if (config.empty()) {
        const std::string homeFolder = AbsoluteFolder(home);
        if (!homeFolder.empty())
            config = homeFolder + ".config/";
    }
    if (!config.empty())
        files.SettingsFile = config + names.Folder + "/" + names.Settings;
    return files;
}

TAppFiles LocateAppFiles(const TAppFileNames& names, const std::string& exeName)
{
    const char* home = std::getenv("HOME");
    std::string fromDatabase;
    if (home == nullptr || home[0] != '/') {
        fromDatabase = HomeFromPasswordDatabase();
        // Points into fromDatabase, which must therefore outlive the call below; an empty result
        // counts there as no home.
        home = fromDatabase.c_str();
    }
    return LocateAppFiles(names, exeName, std::getenv("XDG_CONFIG_HOME"), home);
}

void MakeSettingsFolder(const TAppFiles& files)
{
    if (!files.Installed)
        return;
    const std::string& fileName = files.SettingsFile;
    const std::size_t slash = fileName.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return;
    const std::string folder = fileName.substr(0, slash);
    if (IsDirectory(folder))
        return;
    // Each missing folder from the top down; one that exists already is fine.
    for (std::size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
        // For "/home/u/.config" this gives "/home", "/home/u", then the whole name, as substr
        // takes everything when at is npos.
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return;
        if (at == std::string::npos)
            return;
    }
}
