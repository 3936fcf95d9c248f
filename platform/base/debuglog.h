#pragma once

// The diagnostic log: failures that no window shows (a refused bus call, a
// command that could not start, a sound device that stopped, what the window
// manager did to the frame), one line each on standard error, for a bug
// report. Off unless the environment holds PLIM_DEBUG=1.

// Whether the log is on; the environment is read on the first call only.
bool DebugEnabled();

// Writes one line, the program's name, ": " and the formatted text, when the
// log is on.
// Off, it returns before formatting anything.
void DebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// For tests: read the environment again at the next DebugEnabled().
void ResetDebugEnabled();
