#pragma once
#include <cstdio>
#include <optional>

// Plim takes no arguments but --help and --version (-h and -V for short), and
// neither needs a display. Answers them on out, or refuses anything else on err
// (one line, then where to find the usage). Returns the exit status when the program ends here, or nothing
// when the gadget should start.
// (stdio rather than iostreams: nothing else in the program needs their start-up.)
std::optional<int> AnswerCommandLine(int argc, const char* const argv[], std::FILE* out, std::FILE* err);

// The version the build was made from ("1.0").
const char* ProgramVersion();
