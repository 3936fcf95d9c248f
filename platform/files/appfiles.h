#pragma once
#include <string>

// Where a program keeps its settings file and finds its data file (a sound).
//
// Run from a build folder, or from any folder it was copied to, both lie
// beside the program. Installed under a prefix (the program in PREFIX/bin,
// PREFIX/share/FOLDER beside it), the settings belong to the user and the
// data to the prefix:
//   $XDG_CONFIG_HOME/FOLDER/SETTINGS, else ~/.config/FOLDER/SETTINGS
//   PREFIX/share/FOLDER/CHIME
// The translations lie in a locale folder, beside the program or in
// PREFIX/share/locale.
// The layout is looked at on every start, so a prefix that was moved works.

// The program's own names for the above.
struct TAppFileNames {
    std::string Settings; // SETTINGS
    std::string Chime;    // CHIME
    std::string Folder;   // FOLDER
};

struct TAppFiles {
    std::string SettingsFile;
    std::string ChimeFile;
    std::string LocaleFolder; // without a trailing "/"
    bool Installed = false;
};

// exeName: the program file's full path. xdgConfigHome and home: the values of
// those environment variables, null when unset; a relative or empty one counts
// as unset. Without a usable home either, the settings stay beside the program.
TAppFiles LocateAppFiles(const TAppFileNames& names, const std::string& exeName, const char* xdgConfigHome,
                         const char* home);

// The same, from this process's environment (and the password database when
// HOME is unset).
TAppFiles LocateAppFiles(const TAppFileNames& names, const std::string& exeName);

// Installed, makes the folder that holds the settings file, with any missing
// folders above it, for the user alone (0700). Beside the program it does
// nothing: the program's own folder is never made. Failure is silent: the
// write that follows reports it.
void MakeSettingsFolder(const TAppFiles& files);
