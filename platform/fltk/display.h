#pragma once

// Connects FLTK to the X server that $DISPLAY names, before any window needs
// it. Where there is none, says why on standard error, after the program's
// name ("plim: $DISPLAY is not set", or "plim: cannot open display ":9""), and
// ends the program with status 1.
void OpenDisplayOrExit();
