// Runs a program as a separate process in a folder and collects what it printed.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace krv::test {

struct Finished {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs the program with the arguments in the folder, with "NAME=value" settings put
// before the environment; sends `signal` after `signalAfter` when one is given.
Finished runProgram(const std::string& program, const TempDir& dir,
                    const std::vector<std::string>& args, int signal = 0,
                    std::chrono::milliseconds signalAfter = std::chrono::milliseconds(0),
                    const std::vector<std::string>& extraEnv = {});

}  // namespace krv::test
