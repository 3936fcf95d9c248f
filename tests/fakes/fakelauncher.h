/*
 * Keeps each launch request in call order, its arguments unchanged, and starts nothing, so a test
 * can compare what would have been run.
 */
#pragma once
#include <string>
#include <vector>

#include "platform/launcher.h"

class TFakeLauncher : public TLauncher {
public:
    struct TLaunch {
        std::string File, Parameters, Directory;
        int ShowCommand;
    };
    std::vector<TLaunch> Launches;

    void ShellExecute(const std::string& file, const std::string& parameters, const std::string& directory,
                      int showCommand) override
    {
        Launches.push_back({file, parameters, directory, showCommand});
    }
};
