// The service's main and its control handler. The manager calls the main on a thread of
// its own once StartServiceCtrlDispatcherW has connected; the body runs there, and the
// dispatcher returns when the main has reported the service stopped.
#include <atomic>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ServiceHost.h"
#include "platform/StopSignals.h"
#include "platform/Windows-win32.h"

#include <tlhelp32.h>

namespace krv {

namespace {

// The manager may give up on a pending state whose check point stays still for longer
// than its wait hint: the hint is some multiple of the raising interval.
constexpr DWORD kStartWaitHint = 10'000;
constexpr DWORD kStopWaitHint = 20'000;
constexpr auto kCheckPointInterval = std::chrono::seconds(5);

constexpr wchar_t kActivityFileNameWide[] = L"krvbackup-servicio.log";
static_assert(sizeof(kActivityFileNameWide) / sizeof(wchar_t) ==
              std::char_traits<char>::length(kActivityFileName) + 1);

// The only service of the process (SERVICE_WIN32_OWN_PROCESS: the manager ignores the
// name in the table, so this one is not the registered name).
wchar_t serviceName[] = L"krvbackup";

struct Host {
    const std::function<int()>* body = nullptr;
    int exitStatus = 1;

    SERVICE_STATUS_HANDLE handle = nullptr;
    std::mutex mutex;  // guards what follows
    SERVICE_STATUS status{};
    bool stopping = false;
    bool finished = false;
    std::condition_variable changed;
};

Host host;

// Sends the status under the host's mutex.
void SendStatusLocked() {
    SetServiceStatus(host.handle, &host.status);
}

void Report(DWORD state, DWORD waitHint) {
    std::lock_guard lock(host.mutex);
    host.status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    host.status.dwCurrentState = state;
    host.status.dwControlsAccepted =
        state == SERVICE_RUNNING
            ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_PRESHUTDOWN
            : 0;
    host.status.dwCheckPoint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : 1;
    host.status.dwWaitHint = waitHint;
    SendStatusLocked();
}

DWORD WINAPI OnControl(DWORD control, DWORD, void*, void*) {
    switch (control) {
        case SERVICE_CONTROL_STOP:
        case SERVICE_CONTROL_SHUTDOWN:
        case SERVICE_CONTROL_PRESHUTDOWN: {
            {
                std::lock_guard lock(host.mutex);
                if (host.stopping || host.finished) {
                    return NO_ERROR;
                }
                host.stopping = true;
                host.status.dwCurrentState = SERVICE_STOP_PENDING;
                host.status.dwControlsAccepted = 0;
                host.status.dwCheckPoint = 1;
                host.status.dwWaitHint = kStopWaitHint;
                SendStatusLocked();
            }
            host.changed.notify_all();
            StopSignals::RequestStop();
            return NO_ERROR;
        }
        case SERVICE_CONTROL_INTERROGATE:
            return NO_ERROR;
        case kRunNowControl:
            StopSignals::RequestRun();
            return NO_ERROR;
        default:
            return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

// While the body finishes after a stop request (the company in progress, never half a
// swap), the check point goes up every few seconds: the manager sees a stop that moves.
class CheckPoints {
public:
    CheckPoints()
        : thread_([] {
              std::unique_lock lock(host.mutex);
              while (!host.finished) {
                  host.changed.wait_for(lock, kCheckPointInterval);
                  if (host.stopping && !host.finished) {
                      ++host.status.dwCheckPoint;
                      SendStatusLocked();
                  }
              }
          }) {}
    ~CheckPoints() {
        {
            std::lock_guard lock(host.mutex);
            host.finished = true;
        }
        host.changed.notify_all();
        thread_.join();
    }
    CheckPoints(const CheckPoints&) = delete;
    CheckPoints& operator=(const CheckPoints&) = delete;

private:
    std::thread thread_;
};

// The working folder: the program's own folder, where its settings are looked up.
bool EnterProgramFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return false;
        }
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::wstring folder = std::filesystem::path(path).parent_path().wstring();
    return SetCurrentDirectoryW(folder.c_str()) != 0;
}

// A service has no console: its standard output and error streams, where the activity
// and the settings' errors are written, go to kActivityFileName in its working folder, anew
// at each start, for as long as the service runs. (The C runtime's own streams have no file
// to be reopened on in a process without a console, so the C++ streams are redirected.)
class KeptStandardStreams {
public:
    KeptStandardStreams() {
        if (file_.open(std::filesystem::path(kActivityFileNameWide),
                       std::ios::out | std::ios::trunc)) {
            out_ = std::cout.rdbuf(&file_);
            err_ = std::cerr.rdbuf(&file_);
        }
    }
    ~KeptStandardStreams() {
        if (out_ != nullptr) {
            std::cout.rdbuf(out_);
            std::cerr.rdbuf(err_);
        }
    }
    KeptStandardStreams(const KeptStandardStreams&) = delete;
    KeptStandardStreams& operator=(const KeptStandardStreams&) = delete;

private:
    std::filebuf file_;
    std::streambuf* out_ = nullptr;
    std::streambuf* err_ = nullptr;
};

void WINAPI ServiceMain(DWORD, LPWSTR*) {
    host.handle = RegisterServiceCtrlHandlerExW(serviceName, OnControl, nullptr);
    if (host.handle == nullptr) {
        return;
    }
    MarkProcessAsService();
    Report(SERVICE_START_PENDING, kStartWaitHint);
    if (!EnterProgramFolder()) {
        std::lock_guard lock(host.mutex);
        host.status.dwWin32ExitCode = GetLastError();
        host.status.dwCurrentState = SERVICE_STOPPED;
        host.status.dwCheckPoint = 0;
        host.finished = true;
        SendStatusLocked();
        return;
    }
    Report(SERVICE_RUNNING, 0);
    {
        const KeptStandardStreams streams;
        const CheckPoints checkPoints;
        try {
            host.exitStatus = (*host.body)();
        } catch (const std::exception&) {
            host.exitStatus = 1;
        }
    }
    std::lock_guard lock(host.mutex);
    host.status.dwCurrentState = SERVICE_STOPPED;
    host.status.dwControlsAccepted = 0;
    host.status.dwCheckPoint = 0;
    host.status.dwWaitHint = 0;
    if (host.exitStatus == 0) {
        host.status.dwWin32ExitCode = NO_ERROR;
    } else {
        host.status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
        host.status.dwServiceSpecificExitCode = static_cast<DWORD>(host.exitStatus);
    }
    SendStatusLocked();
}

// Whether the service manager (services.exe) started this process. Windows' dispatcher
// would tell by failing at once, but wine's connects any process to the pipe of the
// service it started last, and a program started from a console could be taken for it.
bool StartedByServiceManager() {
    const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid()) {
        return false;
    }
    const DWORD self = GetCurrentProcessId();
    DWORD parent = 0;
    std::vector<PROCESSENTRY32W> entries;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        entries.push_back(entry);
        if (entry.th32ProcessID == self) {
            parent = entry.th32ParentProcessID;
        }
    }
    for (const PROCESSENTRY32W& each : entries) {
        if (parent != 0 && each.th32ProcessID == parent) {
            return _wcsicmp(each.szExeFile, L"services.exe") == 0;
        }
    }
    return false;
}

}  // namespace

std::optional<int> RunAsService(const std::function<int()>& body) {
    if (!StartedByServiceManager()) {
        return std::nullopt;
    }
    host.body = &body;
    const SERVICE_TABLE_ENTRYW table[] = {{serviceName, ServiceMain}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherW(table)) {
        return std::nullopt;
    }
    return host.exitStatus;
}

}  // namespace krv
