/*
 * Keeps the caller's pointer without copying, so the string must outlive its use.
 */
#include "platform/base/programname.h"

#include <errno.h>

namespace {

const char* Name = nullptr;

} // namespace

void SetProgramName(const char* name)
{
    Name = name;
}

const char* ProgramName()
{
    return Name ? Name : program_invocation_short_name;
}
