// What the programs' portable part (ChildProcess.cpp) gives the system's own files,
// ChildProcess-posix.cpp and ChildProcess-win32.cpp. Only those include it.
#pragma once

#include <string_view>

#include "platform/ChildProcess.h"

namespace krv {

// A piece of a program's output as it is read: handed to the run's onOutput, or else
// collected into the outcome's output up to a megabyte (the rest is read and dropped;
// the commands' answers are a few lines).
void TakeOutput(const ProgramRun& run, std::string_view piece, ProgramOutcome& outcome);

}  // namespace krv
