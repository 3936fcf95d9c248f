#pragma once
#include "platform/launcher.h"

#include <string>

// Starts what the user typed, detached from the program. A text whose first
// word is a program on PATH runs as a /bin/sh command line, whatever the
// working folder holds. Otherwise a file, directory or URL goes to the
// desktop's opener (xdg-open), an executable file runs, and any other text
// runs as a /bin/sh command line. The started process is its
// own session with standard input and output on /dev/null; nothing waits for
// it and no zombie is left. Failures are silent.
class TShellLauncher : public TLauncher {
public:
    // file: the whole text the user typed. parameters, when not empty, follow
    // it on the command line; directory, when not empty, is the started
    // process's working directory. The show state has no meaning here.
    void ShellExecute(const std::string& file, const std::string& parameters,
                      const std::string& directory, int showCommand) override;

    // Whether the text names something to open rather than a command to run.
    static bool IsUrl(const std::string& text);
};
