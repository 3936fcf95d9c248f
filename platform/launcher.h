#pragma once
#include <string>

// Starts a file, URL or command line, detached from the program. Failures are silent.
class TLauncher {
public:
    virtual ~TLauncher() = default;
    virtual void ShellExecute(const std::string& file, const std::string& parameters,
                              const std::string& directory, int showCommand) = 0;
};

constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;
