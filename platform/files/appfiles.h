#pragma once
#include <string>

// Where the program keeps its settings file and finds its chime.
//
// Run from a build folder, or from any folder it was copied to, both lie
// beside the program. Installed under a prefix (the program in PREFIX/bin,
// PREFIX/share/plim beside it), the settings belong to the user and the chime
// to the prefix:
//   $XDG_CONFIG_HOME/plim/PLIM.INI, else ~/.config/plim/PLIM.INI
//   PREFIX/share/plim/Cuckoo.wav
// The layout is looked at on every start, so a prefix that was moved works.
struct TAppFiles {
    std::string SettingsFile;
    std::string ChimeFile;
    bool Installed = false;
};

// exeName: the program file's full path. xdgConfigHome and home: the values of
// those environment variables, null when unset; a relative or empty one counts
// as unset. Without a usable home either, the settings stay beside the program.
TAppFiles LocateAppFiles(const std::string& exeName, const char* xdgConfigHome, const char* home);

// The same, from this process's environment (and the password database when
// HOME is unset).
TAppFiles LocateAppFiles(const std::string& exeName);

// Installed, makes the folder that holds the settings file, with any missing
// folders above it, for the user alone (0700). Beside the program it does
// nothing: the program's own folder is never made. Failure is silent: the
// write that follows reports it.
void MakeSettingsFolder(const TAppFiles& files);
