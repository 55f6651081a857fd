// A second process for the Windows tests, started by them:
//   krv_win_helper hold-lock PATH [forever]
//                                   takes the installation lock at PATH, prints "held",
//                                   and keeps it until its standard input ends (or until
//                                   it is killed)
//   krv_win_helper echo             copies its standard input to its output, exit 0
//   krv_win_helper exit N           exits with N
//   krv_win_helper spin             never ends by itself
#include <fcntl.h>
#include <io.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "platform/InstallationLock.h"

int main(int argc, char** argv) {
    // Bytes as they are: no CR added before a LF.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "hold-lock" && argc > 2) {
        std::string error;
        std::optional<krv::InstallationLock> lock =
            krv::InstallationLock::TryAcquire(argv[2], error);
        if (!lock) {
            std::cout << "not held " << error << std::endl;
            return 1;
        }
        std::cout << "held" << std::endl;
        while (argc > 3 && std::string(argv[3]) == "forever") {
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        std::string rest;
        while (std::getline(std::cin, rest)) {
        }
        return 0;
    }
    if (mode == "echo") {
        std::cout << std::cin.rdbuf();
        return 0;
    }
    if (mode == "exit" && argc > 2) {
        return std::atoi(argv[2]);
    }
    if (mode == "spin") {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }
    return 2;
}
