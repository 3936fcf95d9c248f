/*
 * Settles from the first argument alone whether the program ends before it opens a display.
 * AnswerCommandLine returns the status to exit with, 0 after help or version and 2 after a
 * refusal, or no value when there is no argument, which lets the start go on.
 */
#include "app/commandline.h"

#include <cstring>

#ifndef PLIM_VERSION
#error "PLIM_VERSION must name the version (the build sets it)"
#endif

namespace {

const char* const Usage =
    "Usage: plim [-h | --help | -V | --version]\n"
    "Shows the time, the battery's charge and its remaining time in a small\n"
    "window. Right click or double click the window for the menu.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Settings: ~/.config/plim/PLIM.INI when installed, else PLIM.INI beside\n"
    "the program. See plim(1).\n";

} // namespace

const char* ProgramVersion()
{
    return PLIM_VERSION;
}

std::optional<int> AnswerCommandLine(int argc, const char* const argv[], std::FILE* out, std::FILE* err)
{
    // The first argument decides, as with most programs: "--help --bad" helps.
    if (argc < 2)
        return std::nullopt;
    const char* argument = argv[1];
    if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
        std::fputs(Usage, out);
        return 0;
    }
    if (std::strcmp(argument, "--version") == 0 || std::strcmp(argument, "-V") == 0) {
        std::fprintf(out, "plim %s\n", ProgramVersion());
        return 0;
    }
    // Both formats take the argument as their one %s. A leading dash picks the wording: "-x" is an
    // unrecognized option, while "x" and an empty argument are unexpected arguments.
    std::fprintf(err, argument[0] == '-' ? "plim: unrecognized option '%s'\n" : "plim: unexpected argument '%s'\n",
                 argument);
    // One line for the mistake; the whole usage would push it out of view.
    std::fputs("Try 'plim --help' for more information.\n", err);
    return 2;
}
