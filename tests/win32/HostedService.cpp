// A program of the tests' own that runs its body under the program's service host, as
// krvbackup.exe --headless does:
//   krv_hosted_service OUT-FILE [slow-stop]
// It appends to OUT-FILE "folder <working folder>" once its body runs (and writes a line
// to each of its standard output and error), "run" at each
// run-now control and "stop" when asked to stop; its body then returns 3 (with slow-stop
// only after 12 s, as a run that finishes its company). Not started by the service
// manager it appends "console" and exits 0.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

#include "platform/ServiceHost.h"
#include "platform/StopSignals.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    const std::string out = argv[1];
    const bool slowStop = argc > 2 && std::string(argv[2]) == "slow-stop";
    const auto append = [&](const std::string& line) {
        std::ofstream(out, std::ios::app) << line << '\n' << std::flush;
    };
    const std::function<int()> body = [&] {
        krv::StopSignals signals;
        std::cout << "activity line" << std::endl;
        std::cerr << "Error: a settings line" << std::endl;
        append("folder " + std::filesystem::current_path().string());
        for (;;) {
            switch (signals.waitForWake(std::chrono::hours(1))) {
                case krv::StopSignals::Wake::RunNow:
                    append("run");
                    break;
                case krv::StopSignals::Wake::Stop:
                    append("stop");
                    if (slowStop) {
                        std::this_thread::sleep_for(std::chrono::seconds(12));
                    }
                    return 3;
                case krv::StopSignals::Wake::Elapsed:
                    break;
            }
        }
    };
    if (const std::optional<int> status = krv::RunAsService(body)) {
        return *status;
    }
    append("console");
    return 0;
}
