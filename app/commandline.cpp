#include "app/commandline.h"

#include <cstring>

#ifndef PLIM_VERSION
#error "PLIM_VERSION must name the version (the build sets it)"
#endif

namespace {

const char* const Usage =
    "Usage: plim [--help | --version]\n"
    "Shows the time, the battery's charge and its remaining time in a small\n"
    "window. Right click or double click the window for the menu.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Settings: ~/.config/plim/PLIM.INI when installed, else PLIM.INI beside\n"
    "the program. See plim(1).\n";

} // namespace

const char* ProgramVersion()
{
    return PLIM_VERSION;
}

std::optional<int> AnswerCommandLine(int argc, const char* const argv[], std::ostream& out, std::ostream& err)
{
    // The first argument decides, as with most programs: "--help --bad" helps.
    if (argc < 2)
        return std::nullopt;
    const char* argument = argv[1];
    if (std::strcmp(argument, "--help") == 0) {
        out << Usage;
        return 0;
    }
    if (std::strcmp(argument, "--version") == 0) {
        out << "plim " << ProgramVersion() << "\n";
        return 0;
    }
    if (argument[0] == '-')
        err << "plim: unrecognized option '" << argument << "'\n";
    else
        err << "plim: unexpected argument '" << argument << "'\n";
    err << Usage;
    return 2;
}
