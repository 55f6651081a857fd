// What the programs of both systems share: see ChildProcess.h.
#include "platform/ChildProcess.h"

#include <cstddef>
#include <utility>

#include "platform/ChildProcess-internal.h"

namespace krv {

namespace {

constexpr std::size_t kOutputLimit = 1 << 20;

}  // namespace

void TakeOutput(const ProgramRun& run, std::string_view piece, ProgramOutcome& outcome) {
    if (run.onOutput) {
        run.onOutput(piece);
    } else if (outcome.output.size() < kOutputLimit) {
        outcome.output.append(piece);
    }
}

std::optional<CommandResult> RunCommand(const std::vector<std::string>& argv,
                                        std::chrono::milliseconds limit) {
    ProgramRun run;
    run.argv = argv;
    run.limit = limit;
    ProgramOutcome outcome = RunProgram(run);
    // No exit code and no signal: reaped elsewhere (POSIX), or an exit code that could not
    // be read or is below 0, a failure status (Windows, where no signal ends a program).
    if (outcome.startError != 0 || outcome.overran ||
        (outcome.exitCode < 0 && outcome.signal == 0)) {
        return std::nullopt;
    }
    return CommandResult{outcome.exitCode, std::move(outcome.output)};
}

}  // namespace krv
