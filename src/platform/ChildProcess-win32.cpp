// Programs started without a shell (CreateProcessW) and waited for, or left running: see
// ChildProcess.h. Each program runs in a job object of its own that kills every process
// in it when the job's last handle is closed, so that a time limit, or this program's
// end, ends the whole tree the program started.
#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <thread>

#include "platform/ChildProcess-internal.h"
#include "platform/ChildProcess.h"
#include "platform/TrustedFile.h"
#include "platform/Windows-win32.h"

namespace krv {

namespace {

constexpr std::chrono::milliseconds kLook{10};
using SteadyClock = std::chrono::steady_clock;

// One argument as the C runtime's command-line parser reads it back (quotes, and the
// backslashes before a quote doubled).
void appendArgument(std::wstring& line, const std::wstring& argument) {
    if (!line.empty()) {
        line += L' ';
    }
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

std::wstring commandLine(const std::vector<std::string>& argv) {
    std::wstring line;
    for (const std::string& argument : argv) {
        appendArgument(line, Wide(argument));
    }
    return line;
}

// "NAME=value" entries as CreateProcessW takes them: sorted, each ended by a zero, the
// block by another.
std::wstring environmentBlock(std::vector<std::string> entries) {
    std::sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
        return _stricmp(a.c_str(), b.c_str()) < 0;
    });
    std::wstring block;
    for (const std::string& entry : entries) {
        block += Wide(entry);
        block += L'\0';
    }
    block += L'\0';
    return block;
}

struct Started {
    UniqueHandle process;
    UniqueHandle job;
    DWORD id = 0;
};

struct StartRequest {
    const std::vector<std::string>* argv = nullptr;
    std::wstring applicationName;  // empty: the first argument, found as the system finds it
    std::wstring rawLine;          // when set, the command line as it is, instead of argv's
    const std::vector<std::string>* environment = nullptr;  // null: this program's own
    std::string folder;
    HANDLE input = nullptr;   // null: the null device
    HANDLE output = nullptr;  // null: the null device
    bool errorsToOutput = false;
    bool inJob = true;
};

UniqueHandle nullDevice(DWORD access) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return UniqueHandle(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                    OPEN_EXISTING, 0, nullptr));
}

// 0 and the started process, or the errno value of the failure.
int startProcess(const StartRequest& request, Started& started) {
    if (request.rawLine.empty() && (request.argv == nullptr || request.argv->empty())) {
        return EINVAL;
    }
    UniqueHandle nullIn = nullDevice(GENERIC_READ);
    UniqueHandle nullOut = nullDevice(GENERIC_WRITE);
    STARTUPINFOEXW info{};
    info.StartupInfo.cb = sizeof info;
    info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    info.StartupInfo.hStdInput = request.input != nullptr ? request.input : nullIn.get();
    info.StartupInfo.hStdOutput = request.output != nullptr ? request.output : nullOut.get();
    info.StartupInfo.hStdError =
        request.errorsToOutput && request.output != nullptr ? request.output : nullOut.get();
    // Only these three handles are inherited, none of the program's other files.
    HANDLE handles[3] = {info.StartupInfo.hStdInput, info.StartupInfo.hStdOutput,
                         info.StartupInfo.hStdError};
    const DWORD handleCount = handles[2] == handles[1] ? 2 : 3;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<BYTE> attributes(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
        return ErrnoOfWindowsError(GetLastError());
    }
    const bool listed =
        UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                  handleCount * sizeof(HANDLE), nullptr, nullptr) != FALSE;
    info.lpAttributeList = listed ? list : nullptr;

    std::wstring line = request.rawLine.empty() ? commandLine(*request.argv) : request.rawLine;
    std::wstring block;
    if (request.environment != nullptr && !request.environment->empty()) {
        block = environmentBlock(*request.environment);
    }
    const std::wstring folder = NativePath(request.folder);
    PROCESS_INFORMATION process{};
    DWORD flags =
        CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP;
    if (listed) {
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    const BOOL created = CreateProcessW(
        request.applicationName.empty() ? nullptr : request.applicationName.c_str(), line.data(),
        nullptr, nullptr, TRUE, flags, block.empty() ? nullptr : block.data(),
        folder.empty() ? nullptr : folder.c_str(), &info.StartupInfo, &process);
    const DWORD error = created ? ERROR_SUCCESS : GetLastError();
    DeleteProcThreadAttributeList(list);
    if (!created) {
        return ErrnoOfWindowsError(error);
    }
    started.process.reset(process.hProcess);
    UniqueHandle thread(process.hThread);
    started.id = process.dwProcessId;
    if (request.inJob) {
        started.job.reset(CreateJobObjectW(nullptr, nullptr));
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!started.job.valid() ||
            !SetInformationJobObject(started.job.get(), JobObjectExtendedLimitInformation, &limits,
                                     sizeof limits) ||
            !AssignProcessToJobObject(started.job.get(), started.process.get())) {
            const int failed = ErrnoOfWindowsError(GetLastError());
            TerminateProcess(started.process.get(), 1);
            return failed;
        }
    }
    ResumeThread(thread.get());
    return 0;
}

void killTree(Started& started) {
    if (started.job.valid()) {
        TerminateJobObject(started.job.get(), 1);
    }
    if (started.process.valid()) {
        TerminateProcess(started.process.get(), 1);
        WaitForSingleObject(started.process.get(), 5000);
    }
}

std::optional<int> exitCodeOf(HANDLE process) {
    DWORD code = 0;
    if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0 || !GetExitCodeProcess(process, &code)) {
        return std::nullopt;
    }
    return static_cast<int>(code);
}

// The programs that StartProgramInGroup left running, by their process id.
std::mutex runningMutex;
std::map<ProcessId, Started> running;

bool extensionIs(const std::string& path, std::initializer_list<const char*> extensions) {
    const std::size_t dot = path.find_last_of('.');
    const std::size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return false;
    }
    const std::string extension = path.substr(dot);
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](const char* e) { return _stricmp(extension.c_str(), e) == 0; });
}

std::wstring commandInterpreter() {
    // ComSpec, as the system sets it; else the one in the system folder.
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD length = GetEnvironmentVariableW(L"ComSpec", path, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
        return path;
    }
    wchar_t system[MAX_PATH + 1] = {};
    const UINT folder = GetSystemDirectoryW(system, MAX_PATH);
    return folder > 0 && folder < MAX_PATH ? std::wstring(system) + L"\\cmd.exe" : L"cmd.exe";
}

}  // namespace

std::vector<std::string> CommandEnvironment() {
    // What a program of the system needs to run: where programs and the system are.
    std::vector<std::string> environment;
    for (const wchar_t* name : {L"PATH", L"SystemRoot", L"SystemDrive", L"windir", L"ComSpec",
                                L"PATHEXT", L"TEMP", L"TMP"}) {
        wchar_t value[32768];
        const DWORD length = GetEnvironmentVariableW(name, value, 32768);
        if (length > 0 && length < 32768) {
            environment.push_back(Utf8(name) + "=" + Utf8(std::wstring(value, length)));
        }
    }
    return environment;
}

std::vector<std::string> ProcessEnvironment() {
    std::vector<std::string> entries;
    wchar_t* block = GetEnvironmentStringsW();
    if (block == nullptr) {
        return entries;
    }
    for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
        if (*entry != L'=') {  // the hidden "=C:=C:\..." entries of the drives' folders
            entries.push_back(Utf8(entry));
        }
    }
    FreeEnvironmentStringsW(block);
    return entries;
}

ProcessId StartCommand(const std::vector<std::string>& argv) {
    Started started;
    StartRequest request;
    request.argv = &argv;
    request.inJob = false;  // it may outlive the call (it may start a service)
    char system[MAX_PATH + 1] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    request.folder = system;
    if (startProcess(request, started) != 0) {
        return -1;
    }
    const ProcessId pid = static_cast<ProcessId>(started.id);
    std::lock_guard lock(runningMutex);
    running[pid] = std::move(started);
    return pid;
}

bool CommandRunning(ProcessId pid) {
    std::lock_guard lock(runningMutex);
    const auto found = running.find(pid);
    if (found == running.end()) {
        return false;
    }
    if (WaitForSingleObject(found->second.process.get(), 0) == WAIT_OBJECT_0) {
        running.erase(found);
        return false;
    }
    return true;
}

int StartProgramInGroup(const std::vector<std::string>& argv, const std::string& folder,
                        ProcessId& pid) {
    Started started;
    StartRequest request;
    request.argv = &argv;
    request.folder = folder;
    // A program named relative to its folder is looked for there, not along the path.
    const std::string& program = argv.empty() ? std::string() : argv.front();
    if (!program.empty() && program.find_first_of("/\\") != std::string::npos &&
        !(program.size() > 1 && program[1] == ':') && program.front() != '\\' &&
        program.front() != '/') {
        request.applicationName = NativePath(folder + "\\" + program);
    }
    if (const int error = startProcess(request, started); error != 0) {
        return error;
    }
    pid = static_cast<ProcessId>(started.id);
    std::lock_guard lock(runningMutex);
    running[pid] = std::move(started);
    return 0;
}

ScriptStart StartScriptInGroup(const std::string& folder, const std::string& name,
                               const std::string& argument, ProcessId& pid) {
    ScriptStart start;
    start.shell = "cmd.exe";
    if (extensionIs(name, {".bat", ".cmd"})) {
        // As the shell opens a .Bat: the command interpreter runs it, the argument quoted.
        // The command line is given whole, as cmd.exe reads it ("/c" then the rest as
        // one command), not through the C runtime's quoting.
        start.throughShell = true;
        const std::wstring interpreter = commandInterpreter();
        std::wstring line = L"\"" + interpreter + L"\" /d /c \"\"" + NativePath(folder) + L"\\" +
                            Wide(name) + L"\" \"" + Wide(argument) + L"\"\"";
        Started started;
        StartRequest request;
        request.applicationName = interpreter;
        request.rawLine = line;
        request.folder = folder;
        start.error = startProcess(request, started);
        if (start.error == 0) {
            pid = static_cast<ProcessId>(started.id);
            std::lock_guard lock(runningMutex);
            running[pid] = std::move(started);
        }
        return start;
    }
    start.error = StartProgramInGroup({".\\" + name, argument}, folder, pid);
    return start;
}

std::optional<int> WaitProgramAtMost(ProcessId pid, std::chrono::milliseconds limit) {
    HANDLE process = nullptr;
    {
        std::lock_guard lock(runningMutex);
        const auto found = running.find(pid);
        if (found == running.end()) {
            return -1;
        }
        process = found->second.process.get();
    }
    const DWORD waited = WaitForSingleObject(
        process, static_cast<DWORD>(std::min<long long>(limit.count(), INFINITE - 1)));
    if (waited != WAIT_OBJECT_0) {
        return std::nullopt;
    }
    std::lock_guard lock(runningMutex);
    const std::optional<int> code = exitCodeOf(process);
    running.erase(pid);
    return code.value_or(-1);
}

void KillProgramGroup(ProcessId pid) noexcept {
    std::lock_guard lock(runningMutex);
    const auto found = running.find(pid);
    if (found != running.end()) {
        killTree(found->second);
        running.erase(found);
    }
}

ProgramFile InspectProgramFile(const std::string& path, int& error) {
    const std::wstring name = NativePath(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        error = ErrnoOfWindowsError(code);
        return error == ENOENT ? ProgramFile::Missing : ProgramFile::CannotInspect;
    }
    // Links are followed: what counts is the file that would run.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        const UniqueHandle target(
            CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!target.valid()) {
            const DWORD code = GetLastError();
            error = ErrnoOfWindowsError(code);
            return error == ENOENT ? ProgramFile::BrokenLink : ProgramFile::CannotInspect;
        }
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        return ProgramFile::Folder;
    }
    if (attributes & FILE_ATTRIBUTE_DEVICE) {
        return ProgramFile::NotRegular;
    }
    const std::string reason = UntrustedReason(path);
    if (!reason.empty()) {
        if (reason.find(TrustText::kForeignOwner) != std::string::npos) {
            return ProgramFile::ForeignOwner;
        }
        if (reason.find(TrustText::kWritableByOthers) != std::string::npos) {
            return ProgramFile::WritableByOthers;
        }
        if (reason.find(TrustText::kIsLink) == std::string::npos) {
            error = EACCES;
            return ProgramFile::CannotInspect;
        }
    }
    // What Windows runs: programs and command scripts, by their extension.
    if (!extensionIs(path, {".exe", ".com", ".bat", ".cmd"})) {
        return ProgramFile::NotExecutable;
    }
    return ProgramFile::Runnable;
}

ProgramOutcome RunProgram(const ProgramRun& run) {
    ProgramOutcome outcome;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readOut = nullptr;
    HANDLE writeOut = nullptr;
    if (!CreatePipe(&readOut, &writeOut, &inherit, 0)) {
        outcome.startError = ErrnoOfWindowsError(GetLastError());
        return outcome;
    }
    UniqueHandle outputRead(readOut);
    UniqueHandle outputWrite(writeOut);
    SetHandleInformation(readOut, HANDLE_FLAG_INHERIT, 0);
    UniqueHandle inputRead;
    UniqueHandle inputWrite;
    if (run.input) {
        HANDLE readIn = nullptr;
        HANDLE writeIn = nullptr;
        if (!CreatePipe(&readIn, &writeIn, &inherit, 0)) {
            outcome.startError = ErrnoOfWindowsError(GetLastError());
            return outcome;
        }
        inputRead.reset(readIn);
        inputWrite.reset(writeIn);
        SetHandleInformation(writeIn, HANDLE_FLAG_INHERIT, 0);
    }
    Started started;
    StartRequest request;
    request.argv = &run.argv;
    if (!run.argv.empty() && run.argv.front().find_first_of("/\\") != std::string::npos) {
        request.applicationName = NativePath(run.argv.front());
    }
    std::vector<std::string> environment =
        run.environment.empty() ? CommandEnvironment() : run.environment;
    request.environment = &environment;
    request.folder = run.workingFolder == "/" ? std::string() : run.workingFolder;
    request.input = inputRead.get();
    request.output = outputWrite.get();
    request.errorsToOutput = run.errorsToOutput;
    outcome.startError = startProcess(request, started);
    outputWrite.reset();
    inputRead.reset();
    if (outcome.startError != 0) {
        return outcome;
    }
    // The input is written by a thread of its own, so that a program that writes before
    // it reads is never blocked by us; what it leaves unread is dropped.
    std::thread feeder;
    if (run.input) {
        // The thread owns the pipe's end and closes it after the text: the program reads
        // the input's end then.
        feeder = std::thread([handle = inputWrite.release(), text = *run.input] {
            const UniqueHandle owned(handle);
            std::size_t done = 0;
            while (done < text.size()) {
                DWORD written = 0;
                const DWORD piece =
                    static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1 << 16));
                if (!WriteFile(handle, text.data() + done, piece, &written, nullptr)) {
                    break;
                }
                done += written;
            }
        });
    }
    auto endFeeder = [&] {
        // Called once the whole job has ended: no reader is left, so a write still
        // waiting fails and the thread ends.
        if (feeder.joinable()) {
            feeder.join();
        }
    };
    const SteadyClock::time_point deadline = SteadyClock::now() + run.limit;
    std::optional<SteadyClock::time_point> exitedAt;
    bool outputOpen = true;
    char buffer[8192];
    for (;;) {
        DWORD available = 0;
        if (outputOpen &&
            !PeekNamedPipe(outputRead.get(), nullptr, 0, nullptr, &available, nullptr)) {
            outputOpen = false;  // every writer has closed it
        }
        if (outputOpen && available > 0) {
            DWORD n = 0;
            if (ReadFile(outputRead.get(), buffer,
                         std::min<DWORD>(available, static_cast<DWORD>(sizeof buffer)), &n,
                         nullptr) &&
                n > 0) {
                TakeOutput(run, std::string_view(buffer, n), outcome);
                continue;
            }
            outputOpen = false;
        }
        const bool exited = WaitForSingleObject(started.process.get(), 0) == WAIT_OBJECT_0;
        if (exited && !exitedAt) {
            // What it wrote before its exit is in the pipe now: read before anything ends.
            exitedAt = SteadyClock::now();
            continue;
        }
        if (exited && !outputOpen) {
            break;
        }
        if (exited && run.outputAfterExit &&
            SteadyClock::now() >= *exitedAt + *run.outputAfterExit) {
            outcome.outputHeldAfterExit = true;
            break;
        }
        if (SteadyClock::now() >= deadline) {
            killTree(started);
            endFeeder();
            outcome.overran = true;
            return outcome;
        }
        std::this_thread::sleep_for(kLook);
    }
    // What it left running in its job goes with it.
    if (started.job.valid()) {
        TerminateJobObject(started.job.get(), 1);
    }
    endFeeder();
    outcome.exitCode = exitCodeOf(started.process.get()).value_or(-1);
    return outcome;
}

}  // namespace krv
