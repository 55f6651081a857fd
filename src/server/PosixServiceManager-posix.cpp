// The service manager on Linux over the init system: see PosixServiceManager.h.
#include <dirent.h>
#include <cstdlib>
#include <fstream>
#include "server/PosixServiceManager.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <thread>

#include "platform/ChildProcess.h"

namespace krv {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The starts and stops of this process whose command may still run, by service. Like the
// Windows service manager's own record, it outlives the handles and the layer objects.
class PendingCommands {
public:
    // A child command started by start or controlStop: its process id, the pending state to report
    // while it runs, and when it was spawned, from which currentStatus derives the checkpoint.
    struct Command {
        pid_t pid = -1;
        std::uint32_t state = ServiceState::kNone;
        SteadyClock::time_point began;
    };

    // The command still running for the service, if any; an ended one is forgotten.
    std::optional<Command> running(const std::string& key) {
        // The record is shared by every PosixServiceManager in the process, so each lookup and
        // change is made under mutex_.
        std::lock_guard lock(mutex_);
        const auto found = commands_.find(key);
        if (found == commands_.end()) {
            return std::nullopt;
        }
        // Once the command has ended, its entry is dropped, so the next status comes from the init
        // system instead of a pending state that could outlast the work.
        if (!CommandRunning(found->second.pid)) {
            commands_.erase(found);
            return std::nullopt;
        }
        return found->second;
    }
    // A later command for the same key replaces the earlier entry.
    void add(const std::string& key, const Command& command) {
        std::lock_guard lock(mutex_);
        commands_[key] = command;
    }
    // Held across the decision and the spawn of a start or a stop.
    std::mutex& controlMutex() { return control_; }

private:
    std::mutex mutex_;
    // Separate from mutex_, so that lookups and adds can still run while a start or stop holds
    // this one across its status check and spawn.
    std::mutex control_;
    std::map<std::string, Command> commands_;
};

// A function-local static, built on first use and shared by all manager objects, so a pending
// command stays known after the handle or manager that started it is gone.
PendingCommands& pendingCommands() {
    static PendingCommands commands;
    return commands;
}

// Both pending states come either from our own running command or from the init system, and both
// are reported with a wait hint.
bool isPendingState(std::uint32_t state) {
    return state == ServiceState::kStartPending || state == ServiceState::kStopPending;
}

// Sizes are compared first; characters are lowered through unsigned char, so bytes above 127 do
// not reach tolower as negative values.
bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

PosixServiceManager::PosixServiceManager(std::unique_ptr<InitSystem> initSystem)
    : init_(std::move(initSystem)) {}

bool PosixServiceManager::IsPlainServiceName(const std::string& name) {
    // The first rules keep a name from being read as an option ("-x") or from climbing folders
    // ("a..b"); the 255 limit applies to bytes.
    if (name.empty() || name.size() > 255 || name.front() == '.' || name.front() == '-' ||
        name.find("..") != std::string::npos) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        return std::isalnum(u) != 0 || c == '.' || c == '_' || c == '-' || c == '@' || c == ':' ||
               c == '+' || c == '\\';
    });
}

// A leading "\\" is dropped first, so "\\localhost" and a bare "\\" (empty after the drop) both
// count as local.
bool PosixServiceManager::IsLocalMachine(const std::string& machine) {
    std::string host = machine;
    if (host.rfind("\\\\", 0) == 0) {
        host.erase(0, 2);
    }
    if (host.empty() || equalsIgnoringCase(host, "localhost") || host == "127.0.0.1" ||
        host == "::1") {
        return true;
    }
    // The buffer is zeroed and gethostname is given one byte less than its size, so the name
    // always ends with a zero even when it is cut short.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) {
        return false;
    }
    return equalsIgnoringCase(host, name);
}

// The init system's kind keeps the shared record apart per init system, e.g. "systemd|firebird3.0"
// versus "lsb:/etc/init.d|firebird3.0".
std::string PosixServiceManager::commandKey(const std::string& service) const {
    return init_->kind() + "|" + service;
}

ServiceHandle PosixServiceManager::openManager(const std::string& machine,
                                               const std::optional<std::string>& database,
                                               std::uint32_t access) {
    // Only this machine's services are within reach, and only the active database.
    if (!IsLocalMachine(machine) ||
        (database && !equalsIgnoringCase(*database, kActiveServicesDatabase))) {
        return kNoHandle;
    }
    std::lock_guard lock(mutex_);
    // Manager and service handles come from one counter, starting at 1, so no two open handles
    // share a value.
    const ServiceHandle handle = nextHandle_++;
    handles_[handle] = OpenHandle{true, {}, access};
    return handle;
}

ServiceHandle PosixServiceManager::openService(ServiceHandle manager, const std::string& name,
                                               std::uint32_t access) {
    {
        // The manager check runs in its own scope, so mutex_ is not held while the name is checked
        // and the init system is asked whether the service exists.
        std::lock_guard lock(mutex_);
        const auto found = handles_.find(manager);
        if (found == handles_.end() || !found->second.isManager ||
            (found->second.access & ServiceAccess::kManagerConnect) == 0) {
            return kNoHandle;
        }
    }
    if (!IsPlainServiceName(name)) {
        return kNoHandle;
    }
    // Starting and stopping services is the administrator's right, as on Windows.
    if ((access & (ServiceAccess::kStart | ServiceAccess::kStop)) != 0 && ::geteuid() != 0) {
        return kNoHandle;
    }
    if (!init_->exists(name)) {
        return kNoHandle;
    }
    std::lock_guard lock(mutex_);
    const ServiceHandle handle = nextHandle_++;
    handles_[handle] = OpenHandle{false, name, access};
    return handle;
}

// Every bit in rights must be present; a manager handle never passes, whatever its access.
std::optional<PosixServiceManager::OpenHandle> PosixServiceManager::serviceWithRights(
    ServiceHandle handle, std::uint32_t rights) {
    std::lock_guard lock(mutex_);
    const auto found = handles_.find(handle);
    if (found == handles_.end() || found->second.isManager ||
        (found->second.access & rights) != rights) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<ServiceStatus> PosixServiceManager::currentStatus(const std::string& service) {
    // A command of ours that is still running takes precedence over the init system's answer.
    if (const auto command = pendingCommands().running(commandKey(service))) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 SteadyClock::now() - command->began)
                                 .count();
        // Progress, as far as it can be told: the hint periods the command has been at it.
        return ServiceStatus{command->state,
                             1 + static_cast<std::uint32_t>(elapsed / kPendingWaitHint),
                             kPendingWaitHint};
    }
    const std::optional<std::uint32_t> state = init_->state(service);
    if (!state) {
        return std::nullopt;
    }
    if (isPendingState(*state)) {
        // The init system is at work on a start or stop that was not ours.
        return ServiceStatus{*state, 1, kPendingWaitHint};
    }
    // A settled state is reported with a checkpoint and wait hint of zero.
    return ServiceStatus{*state, 0, 0};
}

bool PosixServiceManager::queryStatus(ServiceHandle service, ServiceStatus& status) {
    const std::optional<OpenHandle> open = serviceWithRights(service, ServiceAccess::kQueryStatus);
    if (!open) {
        return false;
    }
    const std::optional<ServiceStatus> current = currentStatus(open->service);
    if (!current) {
        return false;
    }
    status = *current;
    return true;
}

bool PosixServiceManager::start(ServiceHandle service) {
    const std::optional<OpenHandle> open = serviceWithRights(service, ServiceAccess::kStart);
    if (!open) {
        return false;
    }
    PendingCommands& pending = pendingCommands();
    // Holding the control mutex from the status check to the add means two starts or stops racing
    // for the same service cannot both see a settled state and both spawn a command.
    std::lock_guard control(pending.controlMutex());
    // Only a stopped service is started; one that runs or is on its way is refused.
    const std::optional<ServiceStatus> current = currentStatus(open->service);
    // Because our own running command is reported as pending, a second start while the first still
    // runs is refused here.
    if (!current || current->currentState != ServiceState::kStopped) {
        return false;
    }
    const pid_t pid = StartCommand(init_->startCommand(open->service));
    if (pid < 0) {
        return false;
    }
    // The command is recorded only after a successful spawn; from then on the service reads as
    // start-pending until the process ends.
    pending.add(commandKey(open->service), {pid, ServiceState::kStartPending, SteadyClock::now()});
    return true;
}

bool PosixServiceManager::controlStop(ServiceHandle service, ServiceStatus& status) {
    const std::optional<OpenHandle> open = serviceWithRights(service, ServiceAccess::kStop);
    if (!open) {
        return false;
    }
    PendingCommands& pending = pendingCommands();
    std::lock_guard control(pending.controlMutex());
    const std::optional<ServiceStatus> current = currentStatus(open->service);
    if (!current) {
        return false;
    }
    // Only a running service takes the stop; a refusal reports the state it is in.
    if (current->currentState != ServiceState::kRunning) {
        // A refused stop still fills status, so the caller sees the state that blocked it.
        status = *current;
        return false;
    }
    const pid_t pid = StartCommand(init_->stopCommand(open->service));
    if (pid < 0) {
        status = *current;
        return false;
    }
    pending.add(commandKey(open->service), {pid, ServiceState::kStopPending, SteadyClock::now()});
    // The returned status is the first pending report: checkpoint 1 and the usual wait hint.
    status = ServiceStatus{ServiceState::kStopPending, 1, kPendingWaitHint};
    return true;
}

bool PosixServiceManager::enumActiveDependents(ServiceHandle service,
                                               std::vector<std::string>& names) {
    const std::optional<OpenHandle> open =
        serviceWithRights(service, ServiceAccess::kEnumerateDependents);
    if (!open) {
        return false;
    }
    std::optional<std::vector<std::string>> dependents = init_->activeDependents(open->service);
    if (!dependents) {
        return false;
    }
    // On failure names is left as it was; on success it is replaced, not appended to.
    names = std::move(*dependents);
    return true;
}

bool PosixServiceManager::closeHandle(ServiceHandle handle) {
    std::lock_guard lock(mutex_);
    // False for a handle that is unknown or already closed; closing a handle leaves any pending
    // command of its service in the record.
    return handles_.erase(handle) == 1;
}

std::uint32_t PosixServiceManager::tickCount() {
    // Uses the steady clock, so the count never goes back when the wall clock is changed.
    const auto sinceStart = std::chrono::duration_cast<std::chrono::milliseconds>(
        SteadyClock::now().time_since_epoch());
    // The counter's low 32 bits, as GetTickCount gives them.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(sinceStart.count()));
}

void PosixServiceManager::sleep(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::unique_ptr<ServiceManager> MakeSystemServiceManager() {
    return std::make_unique<PosixServiceManager>(MakeInitSystem());
}

const char* DefaultServiceName() {
    return "firebird3.0";
}

namespace {

// True when the process's command line is a start or stop command of the service as
// the init systems' layers run them: "/etc/init.d/NAME start|stop" (perhaps through its
// interpreter) or "systemctl ... start|stop -- NAME".
bool isControlCommand(const std::vector<std::string>& argv, const std::string& service) {
    // Each argument is checked for the script path, or for the plain name right after "--"; any
    // "start" or "stop" argument counts as the control word.
    const std::string script = "/etc/init.d/" + service;
    bool names = false;
    bool controls = false;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        // E.g. {"/bin/sh", "/etc/init.d/firebird3.0", "stop"} matches through the path, and
        // {"systemctl", "start", "--", "firebird3.0"} matches through the name after "--".
        if (a == script || (a == service && i > 0 && argv[i - 1] == "--")) {
            names = true;
        }
        if (a == "start" || a == "stop") {
            controls = true;
        }
    }
    return names && controls;
}

std::vector<pid_t> strayCommands(const std::string& service) {
    std::vector<pid_t> found;
    // When /proc cannot be opened, no stray command is reported and the wait ends at once.
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return found;
    }
    while (const dirent* entry = ::readdir(proc)) {
        // Entries that are not numbers, such as ".", "..", or "self", parse as 0 and are skipped,
        // as is this process itself.
        const pid_t pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
        if (pid <= 0 || pid == ::getpid()) {
            continue;
        }
        std::ifstream in(std::string("/proc/") + entry->d_name + "/cmdline", std::ios::binary);
        std::vector<std::string> argv;
        std::string arg;
        // The arguments in cmdline are separated by zero bytes; a process that has ended, or one
        // with an empty cmdline, gives no arguments and so never matches.
        while (std::getline(in, arg, '\0')) {
            argv.push_back(arg);
        }
        if (isControlCommand(argv, service)) {
            found.push_back(pid);
        }
    }
    ::closedir(proc);
    return found;
}

}  // namespace

void WaitForStrayServiceCommands(const std::string& service, std::chrono::milliseconds limit) {
    const auto deadline = SteadyClock::now() + limit;
    // At least one scan is made even when the limit is zero; afterwards /proc is scanned again
    // every 100 ms until no command is left or the deadline passes, with no sign of which
    // happened.
    while (!strayCommands(service).empty() && SteadyClock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace krv
