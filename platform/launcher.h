#pragma once
#include <string>

// Starts a file, URL or command line, detached from the program. Failures are silent.
class TLauncher {
public:
    virtual ~TLauncher() = default;
    // showCommand (SW_SHOW, SW_HIDE) keeps the shape of the call the program
    // was written against; on Linux it is ignored: the started program opens
    // its windows as it likes.
    virtual void ShellExecute(const std::string& file, const std::string& parameters,
                              const std::string& directory, int showCommand) = 0;
};

constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;
