// A stand-in for the database's guardian service, for the service control tests: a real
// Windows service of its own process, registered by the tests in the wine prefix's
// service manager with its behaviour on its command line:
//   krv_standin_service steps        starts and stops through three pending steps each,
//                                    raising its check point and asking for a wait hint
//   krv_standin_service stuck-stop   starts so, but once asked to stop it stays
//                                    STOP_PENDING, raising its check point, until killed
// A second argument names a file to which it appends "running" and "stopped" as it gets
// there, so that a test can tell how often it was started and stopped.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::wstring mode;
std::wstring journal;
SERVICE_STATUS_HANDLE statusHandle = nullptr;
SERVICE_STATUS status{};
HANDLE stopAsked = nullptr;

constexpr DWORD kStepPause = 150;  // each pending step takes this long
constexpr DWORD kWaitHint = 200;   // and asks the controller to wait this long

void report(DWORD state, DWORD checkPoint, DWORD waitHint) {
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    status.dwWin32ExitCode = NO_ERROR;
    status.dwCheckPoint = checkPoint;
    status.dwWaitHint = waitHint;
    // Written before the report: once told "stopped", the service manager may end the
    // process at once.
    if (!journal.empty() && (state == SERVICE_RUNNING || state == SERVICE_STOPPED)) {
        if (FILE* file = _wfopen(journal.c_str(), L"a")) {
            std::fputs(state == SERVICE_RUNNING ? "running\n" : "stopped\n", file);
            std::fclose(file);
        }
    }
    SetServiceStatus(statusHandle, &status);
}

DWORD WINAPI onControl(DWORD control, DWORD, void*, void*) {
    if (control == SERVICE_CONTROL_STOP) {
        report(SERVICE_STOP_PENDING, 1, kWaitHint);
        SetEvent(stopAsked);
        return NO_ERROR;
    }
    return control == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
}

void WINAPI serviceMain(DWORD, LPWSTR* arguments) {
    statusHandle = RegisterServiceCtrlHandlerExW(arguments[0], onControl, nullptr);
    if (statusHandle == nullptr) {
        return;
    }
    for (DWORD step = 1; step <= 3; ++step) {
        report(SERVICE_START_PENDING, step, kWaitHint);
        Sleep(kStepPause);
    }
    report(SERVICE_RUNNING, 0, 0);
    WaitForSingleObject(stopAsked, INFINITE);
    if (mode == L"stuck-stop") {
        for (DWORD step = 2;; ++step) {
            Sleep(kStepPause);
            report(SERVICE_STOP_PENDING, step, kWaitHint);
        }
    }
    for (DWORD step = 2; step <= 4; ++step) {
        Sleep(kStepPause);
        report(SERVICE_STOP_PENDING, step, kWaitHint);
    }
    report(SERVICE_STOPPED, 0, 0);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    mode = argc > 1 ? argv[1] : L"steps";
    journal = argc > 2 ? argv[2] : L"";
    stopAsked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    wchar_t name[] = L"";
    const SERVICE_TABLE_ENTRYW table[] = {{name, serviceMain}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
