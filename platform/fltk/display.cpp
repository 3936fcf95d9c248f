#include "platform/fltk/display.h"

#include "platform/base/programname.h"
#include "platform/fltk/fltkinternals.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <cstdio>
#include <cstdlib>

namespace {

// FLTK reports a display it can't open through Fl::fatal, which must not
// return; its own handler prints "Can't open display: " and exits.
[[noreturn]] void NoDisplay(const char*, ...)
{
    std::fprintf(stderr, "%s: cannot open display \"%s\"\n", ProgramName(), XDisplayName(nullptr));
    std::exit(1);
}

} // namespace

void OpenDisplayOrExit()
{
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || name[0] == '\0') {
        std::fprintf(stderr, "%s: $DISPLAY is not set\n", ProgramName());
        std::exit(1);
    }
    const auto fatal = Fl::fatal;
    Fl::fatal = NoDisplay;
    OpenFltkDisplay();
    Fl::fatal = fatal;
}
