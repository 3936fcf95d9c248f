#pragma once

// The name the program goes by in its messages on standard error and in its
// windows' class. The program hands it in at start; until then it is the
// name the process was started by.
void SetProgramName(const char* name);
const char* ProgramName();
