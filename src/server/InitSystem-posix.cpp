// The LSB init scripts and systemd behind the POSIX service layer: see InitSystem.h.
#include "server/InitSystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "platform/ChildProcess.h"
#include "server/ServiceManager.h"

namespace krv {

namespace {

// stat follows symbolic links, so a link to an executable script counts; access checks execute
// permission for this process.
bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// Strips blanks, tabs, CR and LF from both ends; text made only of these gives an empty string,
// e.g. "active\n" gives "active".
std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// How deep the chain of dependents is followed.
constexpr int kDependentDepthLimit = 16;

}  // namespace

// LSB init scripts.

bool LsbInitScripts::exists(const std::string& service) {
    // A service is present when its script is a regular file that this process may execute;
    // nothing is run.
    return isExecutableFile(script(service));
}

std::optional<std::uint32_t> LsbInitScripts::state(const std::string& service) {
    const std::optional<CommandResult> result =
        RunCommand({script(service), "status"}, kInitQueryLimit);
    // No result from RunCommand leaves the state unknown rather than stopped.
    if (!result) {
        return std::nullopt;
    }
    // LSB: 0 running; 1 dead with a pid file left, 2 dead with a lock file left, 3 not
    // running; 4 unknown.
    switch (result->exitCode) {
        case 0:
            return ServiceState::kRunning;
        case 1:
        case 2:
        case 3:
            return ServiceState::kStopped;
        // Exit code 4 and any code outside the LSB range give an unknown state.
        default:
            return std::nullopt;
    }
}

std::vector<std::string> LsbInitScripts::startCommand(const std::string& service) const {
    return {script(service), "start"};
}

std::vector<std::string> LsbInitScripts::stopCommand(const std::string& service) const {
    return {script(service), "stop"};
}

// Init scripts are not asked about dependencies here: the list is always empty, so nothing is
// stopped before the service.
std::optional<std::vector<std::string>> LsbInitScripts::activeDependents(const std::string&) {
    return std::vector<std::string>{};
}

// systemd.

std::string Systemd::DefaultSystemctl() {
    // /bin/systemctl is returned without checking that it exists.
    return isExecutableFile("/usr/bin/systemctl") ? "/usr/bin/systemctl" : "/bin/systemctl";
}

// States not listed (such as "maintenance") give nullopt; "reloading" and "refreshing" count as
// running.
std::optional<std::uint32_t> Systemd::StateOfActiveState(const std::string& activeState) {
    if (activeState == "active" || activeState == "reloading" || activeState == "refreshing") {
        return ServiceState::kRunning;
    }
    if (activeState == "inactive" || activeState == "failed") {
        return ServiceState::kStopped;
    }
    if (activeState == "activating") {
        return ServiceState::kStartPending;
    }
    if (activeState == "deactivating") {
        return ServiceState::kStopPending;
    }
    return std::nullopt;
}

std::optional<std::string> Systemd::property(const std::string& unit, const std::string& name) {
    const std::optional<CommandResult> result = RunCommand(
        {systemctl_, "show", "--property=" + name, "--value", "--", unit}, kInitQueryLimit);
    if (!result || result->exitCode != 0) {
        return std::nullopt;
    }
    return trimmed(result->output);
}

bool Systemd::exists(const std::string& service) {
    const std::optional<std::string> loadState = property(service, "LoadState");
    // systemctl show reports LoadState "not-found" for an unknown unit instead of failing, so that
    // value, an empty value or a failed query all mean absent.
    return loadState && !loadState->empty() && *loadState != "not-found";
}

std::optional<std::uint32_t> Systemd::state(const std::string& service) {
    const std::optional<std::string> activeState = property(service, "ActiveState");
    if (!activeState) {
        return std::nullopt;
    }
    return StateOfActiveState(*activeState);
}

std::vector<std::string> Systemd::startCommand(const std::string& service) const {
    // With --no-ask-password systemctl does not prompt for a password, so the command does not
    // wait at a prompt.
    return {systemctl_, "--no-ask-password", "start", "--", service};
}

std::vector<std::string> Systemd::stopCommand(const std::string& service) const {
    return {systemctl_, "--no-ask-password", "stop", "--", service};
}

bool Systemd::collectDependents(const std::string& unit, std::vector<std::string>& visited,
                                std::vector<std::string>& ordered, int depth) {
    const std::optional<CommandResult> result =
        RunCommand({systemctl_, "show", "--property=RequiredBy", "--property=BoundBy",
                    "--property=RequisiteOf", "--", unit},
                   kInitQueryLimit);
    // Any failed query aborts the whole collection, so the caller never gets a partial list.
    if (!result || result->exitCode != 0) {
        return false;
    }
    // Each output line has the form "RequiredBy=a.service b.target": the part after '=' is split
    // at whitespace.
    std::istringstream lines(result->output);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        std::istringstream units(line.substr(equals + 1));
        std::string dependent;
        while (units >> dependent) {
            // Only services are stopped; targets and other units are left to systemd.
            if (!endsWith(dependent, ".service")) {
                continue;
            }
            bool seen = false;
            for (const std::string& name : visited) {
                seen = seen || name == dependent;
            }
            if (seen) {
                continue;
            }
            // Marked before recursing, so a cycle or a unit reached through two paths is handled
            // only once.
            visited.push_back(dependent);
            // What depends on the dependent is stopped before it.
            if (depth < kDependentDepthLimit &&
                !collectDependents(dependent, visited, ordered, depth + 1)) {
                return false;
            }
            const std::optional<std::uint32_t> dependentState = state(dependent);
            if (!dependentState) {
                return false;
            }
            // Running and pending units are both added; only stopped ones are left out.
            if (*dependentState != ServiceState::kStopped) {
                ordered.push_back(dependent);
            }
        }
    }
    return true;
}

std::optional<std::vector<std::string>> Systemd::activeDependents(const std::string& service) {
    // Both the bare and the ".service" form of the name are seeded, so a dependency chain that
    // leads back to the service never adds it to its own list.
    std::vector<std::string> visited{service, service + ".service"};
    std::vector<std::string> ordered;
    if (!collectDependents(service, visited, ordered, 0)) {
        return std::nullopt;
    }
    return ordered;
}

bool SystemdIsRunning() {
    struct stat info {};
    // lstat, so the path counts only when it is a real directory and not a symbolic link to one.
    return ::lstat("/run/systemd/system/", &info) == 0 && S_ISDIR(info.st_mode);
}

// Falls back to LSB scripts whenever systemd is not detected as the running init.
std::unique_ptr<InitSystem> MakeInitSystem() {
    if (SystemdIsRunning()) {
        return std::make_unique<Systemd>();
    }
    return std::make_unique<LsbInitScripts>();
}

}  // namespace krv
