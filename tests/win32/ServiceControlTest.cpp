// ControlServicios over the real Windows service manager (wine's, in the prefix of the
// build): stand-in services of the tests' own (krv_standin_service) are registered with
// CreateService, started and stopped by the same code the cycle runs, and deleted again.
// And the setup program's removal of the program's own entry (UnregisterService), on
// stand-ins registered as the setup program registers it (RegisterService).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ServiceHost.h"
#include "platform/ServiceRegistration.h"
#include "server/ControlServicios.h"
#include "server/ServiceManager.h"

#ifndef KRV_STANDIN_SERVICE
#error "KRV_STANDIN_SERVICE: the path of krv_standin_service.exe"
#endif

namespace krv {
namespace {

struct ServiceCloser {
    void operator()(SC_HANDLE handle) const { CloseServiceHandle(handle); }
};
using Service = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, ServiceCloser>;

std::wstring Wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

// Registers stand-in services, and removes them (killing what still runs) when it goes.
class StandIns {
public:
    StandIns() : manager_(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)) {}
    ~StandIns() {
        for (const std::string& name : names_) {
            remove(name);
        }
    }

    bool ready() const { return manager_ != nullptr; }

    // A stand-in of the mode, started on demand, or disabled (its start refused);
    // `dependsOn` names a service it depends on.
    // `program` is the stand-in unless named.
    void add(const std::string& name, const std::string& mode, bool disabled = false,
             const std::string& dependsOn = "", const char* program = KRV_STANDIN_SERVICE) {
        remove(name);
        const std::wstring commandLine = std::wstring(L"\"") +
                                         Wide(std::filesystem::absolute(program).string()) +
                                         L"\" " + Wide(mode);
        std::wstring dependencies;
        if (!dependsOn.empty()) {
            dependencies = Wide(dependsOn) + L'\0' + L'\0';
        }
        Service service(CreateServiceW(
            manager_.get(), Wide(name).c_str(), Wide(name).c_str(), SERVICE_ALL_ACCESS,
            SERVICE_WIN32_OWN_PROCESS, disabled ? SERVICE_DISABLED : SERVICE_DEMAND_START,
            SERVICE_ERROR_IGNORE, commandLine.c_str(), nullptr, nullptr,
            dependencies.empty() ? nullptr : dependencies.c_str(), nullptr, nullptr));
        ASSERT_NE(service, nullptr) << "CreateService " << name << ": " << GetLastError();
        names_.push_back(name);
    }

    // A service registered by other means, removed as the others are.
    void track(const std::string& name) {
        remove(name);
        names_.push_back(name);
    }

    // The state as the service manager reports it now; 0 for none.
    DWORD state(const std::string& name) const { return status(name).dwCurrentState; }
    SERVICE_STATUS status(const std::string& name) const {
        Service service(OpenServiceW(manager_.get(), Wide(name).c_str(), SERVICE_QUERY_STATUS));
        SERVICE_STATUS status{};
        if (!service || !QueryServiceStatus(service.get(), &status)) {
            return {};
        }
        return status;
    }

    // Starts the service, or sends it a control; false when the manager refused.
    bool start(const std::string& name) const {
        Service service(OpenServiceW(manager_.get(), Wide(name).c_str(), SERVICE_START));
        return service && StartServiceW(service.get(), 0, nullptr);
    }
    bool control(const std::string& name, DWORD code) const {
        Service service(OpenServiceW(manager_.get(), Wide(name).c_str(),
                                     SERVICE_STOP | SERVICE_USER_DEFINED_CONTROL));
        SERVICE_STATUS status{};
        return service && ControlService(service.get(), code, &status);
    }

private:
    void remove(const std::string& name) const {
        Service service(OpenServiceW(manager_.get(), Wide(name).c_str(), SERVICE_ALL_ACCESS));
        if (!service) {
            return;
        }
        SERVICE_STATUS_PROCESS status{};
        DWORD size = 0;
        if (QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO,
                                 reinterpret_cast<BYTE*>(&status), sizeof status, &size) &&
            status.dwProcessId != 0) {
            if (HANDLE process =
                    OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, status.dwProcessId)) {
                TerminateProcess(process, 1);
                WaitForSingleObject(process, 10000);
                CloseHandle(process);
            }
        }
        DeleteService(service.get());
    }

    Service manager_;
    std::vector<std::string> names_;
};

class ServiceControlWindows : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(standIns.ready()) << GetLastError(); }

    StandIns standIns;
    std::unique_ptr<ServiceManager> manager = MakeSystemServiceManager();
};

// A start and a stop that go through pending steps with check points and wait hints
// end in the settled states; starting a running service and stopping a stopped one are
// refused by the service manager and give the state at once.
TEST_F(ServiceControlWindows, StartAndStopFollowThePendingStepsToTheEnd) {
    standIns.add("KrvStandInSteps", "steps");
    ControlServicios control(*manager);
    EXPECT_EQ(TextoEstadoServicio(control.EstadoServicio(kLocalMachine, "KrvStandInSteps")),
              ServiceText::kStopped);
    EXPECT_EQ(control.IniciarServicio(kLocalMachine, "KrvStandInSteps"), ServiceState::kRunning);
    EXPECT_EQ(standIns.state("KrvStandInSteps"), SERVICE_RUNNING);
    EXPECT_EQ(control.IniciarServicio(kLocalMachine, "KrvStandInSteps"), ServiceState::kRunning);
    EXPECT_EQ(control.DetenerServicio(kLocalMachine, "KrvStandInSteps"), ServiceState::kStopped);
    EXPECT_EQ(standIns.state("KrvStandInSteps"), SERVICE_STOPPED);
    EXPECT_EQ(control.DetenerServicio(kLocalMachine, "KrvStandInSteps"), ServiceState::kStopped);
}

// A stop that outlasts the limit (given short here: the cycle's is 60 s) ends the wait
// with the pending state, which the cycle logs.
TEST_F(ServiceControlWindows, AStopThatOutlastsTheLimitGivesStopPending) {
    standIns.add("KrvStandInStuck", "stuck-stop");
    ControlServicios control(*manager, 1500);
    ASSERT_EQ(control.IniciarServicio(kLocalMachine, "KrvStandInStuck"), ServiceState::kRunning);
    const std::uint32_t state = control.DetenerServicio(kLocalMachine, "KrvStandInStuck");
    EXPECT_EQ(state, ServiceState::kStopPending);
    EXPECT_EQ(TextoEstadoServicio(state), ServiceText::kStopPending);
}

ServiceEntry StandInEntry(const std::string& name, const std::string& mode) {
    return ServiceEntry{name, name, "a stand-in",
                        std::filesystem::absolute(KRV_STANDIN_SERVICE).string(), mode};
}

// The uninstaller's removal of a running service stops it first, and waits for the
// stop's pending steps; a service no longer registered is no failure.
TEST_F(ServiceControlWindows, RemovingARunningServiceStopsItThenDeletesItsEntry) {
    standIns.track("KrvStandInEntry");
    const RegistrationResult registered = RegisterService(StandInEntry("KrvStandInEntry", "steps"));
    ASSERT_EQ(registered.error, "");
    ControlServicios control(*manager);
    ASSERT_EQ(control.IniciarServicio(kLocalMachine, "KrvStandInEntry"), ServiceState::kRunning);

    RegistrationResult removed = UnregisterService("KrvStandInEntry", 30);
    EXPECT_EQ(removed.error, "");
    EXPECT_EQ(standIns.state("KrvStandInEntry"), 0u) << "still registered";
    removed = UnregisterService("KrvStandInEntry", 30);
    EXPECT_EQ(removed.error, "");
    EXPECT_NE(removed.done.find("not registered"), std::string::npos) << removed.done;
}

// A service that does not stop within the limit keeps its entry, and the removal fails:
// the uninstaller then removes no file from under the running program.
TEST_F(ServiceControlWindows, AServiceThatDoesNotStopIsNotRemoved) {
    standIns.track("KrvStandInEntryStuck");
    ASSERT_EQ(RegisterService(StandInEntry("KrvStandInEntryStuck", "stuck-stop")).error, "");
    ControlServicios control(*manager);
    ASSERT_EQ(control.IniciarServicio(kLocalMachine, "KrvStandInEntryStuck"),
              ServiceState::kRunning);

    const RegistrationResult removed = UnregisterService("KrvStandInEntryStuck", 1);
    EXPECT_NE(removed.error.find("still running"), std::string::npos) << removed.error;
    EXPECT_EQ(standIns.state("KrvStandInEntryStuck"), static_cast<DWORD>(SERVICE_STOP_PENDING));
}

// A disabled service: the service manager refuses the start, and the result is the state
// read before it, without a wait.
TEST_F(ServiceControlWindows, ARefusedStartGivesTheStateItWasIn) {
    standIns.add("KrvStandInDisabled", "steps", true);
    ControlServicios control(*manager);
    EXPECT_EQ(control.IniciarServicio(kLocalMachine, "KrvStandInDisabled"), ServiceState::kStopped);
    EXPECT_EQ(standIns.state("KrvStandInDisabled"), SERVICE_STOPPED);
}

TEST_F(ServiceControlWindows, AServiceTheManagerDoesNotKnowGivesTheOpeningError) {
    ControlServicios control(*manager);
    for (const std::uint32_t state : {control.IniciarServicio(kLocalMachine, "KrvNoSuchService"),
                                      control.DetenerServicio(kLocalMachine, "KrvNoSuchService"),
                                      control.EstadoServicio(kLocalMachine, "KrvNoSuchService")}) {
        EXPECT_EQ(state, ServiceState::kNone);
        EXPECT_EQ(TextoEstadoServicio(state), ServiceText::kOpenError);
    }
}

bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The service that depends on the one stopped is stopped first.
TEST_F(ServiceControlWindows, ADependentIsStoppedBeforeTheService) {
    if (UnderWine()) {
        GTEST_SKIP() << "wine's EnumDependentServicesA is a stub that lists no dependent";
    }
    standIns.add("KrvStandInBase", "steps");
    standIns.add("KrvStandInDependent", "steps", false, "KrvStandInBase");
    ControlServicios control(*manager);
    ASSERT_EQ(control.IniciarServicio(kLocalMachine, "KrvStandInBase"), ServiceState::kRunning);
    ASSERT_EQ(control.IniciarServicio(kLocalMachine, "KrvStandInDependent"),
              ServiceState::kRunning);
    EXPECT_EQ(control.DetenerServicio(kLocalMachine, "KrvStandInBase"), ServiceState::kStopped);
    EXPECT_EQ(standIns.state("KrvStandInDependent"), SERVICE_STOPPED);
}

// The program's service host, with a body of the tests' (krv_hosted_service) that
// writes what it saw to a file.
class ServiceHostWindows : public ServiceControlWindows {
protected:
    void SetUp() override {
        ServiceControlWindows::SetUp();
        std::filesystem::remove(out);
    }
    void TearDown() override {
        std::filesystem::remove(out);
        std::filesystem::remove(out.parent_path() / kActivityFileName);
    }

    std::vector<std::string> lines() const {
        std::vector<std::string> read;
        std::ifstream in(out);
        for (std::string line; std::getline(in, line);) {
            read.push_back(line);
        }
        return read;
    }
    // Polls until `done` holds, for at most a minute.
    template <typename Done>
    bool waitUntil(Done done) const {
        for (int i = 0; i < 600; ++i) {
            if (done()) {
                return true;
            }
            Sleep(100);
        }
        return done();
    }
    bool seen(const std::string& line) const {
        return waitUntil([&] {
            const std::vector<std::string> now = lines();
            return std::find(now.begin(), now.end(), line) != now.end();
        });
    }

    const std::filesystem::path out = std::filesystem::absolute(
        std::filesystem::path(KRV_HOSTED_SERVICE).parent_path() / "hosted-service.out");
};

// Started by the manager: running in its own folder; the run-now control reaches the
// body's wait; a stop is the body's stop, and its exit status is the service's.
TEST_F(ServiceHostWindows, RunsTheBodyInItsFolderAndTakesTheControls) {
    standIns.add("KrvHosted", out.string(), false, "", KRV_HOSTED_SERVICE);
    ASSERT_TRUE(standIns.start("KrvHosted")) << GetLastError();
    ASSERT_TRUE(waitUntil([&] { return standIns.state("KrvHosted") == SERVICE_RUNNING; }));
    ASSERT_TRUE(waitUntil([&] { return !lines().empty(); }));
    const std::string folder = lines().front();
    ASSERT_EQ(folder.rfind("folder ", 0), 0U) << folder;
    EXPECT_TRUE(std::filesystem::equivalent(folder.substr(7), out.parent_path())) << folder;

    // What a service writes to its standard streams is kept in its folder.
    {
        std::ifstream activity(out.parent_path() / kActivityFileName);
        std::stringstream text;
        text << activity.rdbuf();
        EXPECT_EQ(text.str(), "activity line\nError: a settings line\n");
    }

    ASSERT_TRUE(standIns.control("KrvHosted", 128)) << GetLastError();
    EXPECT_TRUE(seen("run"));
    // A control it does not know changes nothing (wine's manager does not hand the
    // handler's refusal back to the caller, so only the effect is checked).
    standIns.control("KrvHosted", 200);

    ASSERT_TRUE(standIns.control("KrvHosted", SERVICE_CONTROL_STOP)) << GetLastError();
    EXPECT_TRUE(seen("stop"));
    ASSERT_TRUE(waitUntil([&] { return standIns.state("KrvHosted") == SERVICE_STOPPED; }));
    const SERVICE_STATUS status = standIns.status("KrvHosted");
    EXPECT_EQ(status.dwWin32ExitCode, static_cast<DWORD>(ERROR_SERVICE_SPECIFIC_ERROR));
    EXPECT_EQ(status.dwServiceSpecificExitCode, 3U);
    EXPECT_EQ(lines(), (std::vector<std::string>{folder, "run", "stop"}));
}

// A body that takes its time to finish after the stop: the manager sees stop pending
// with a check point that goes up, then the service stopped.
TEST_F(ServiceHostWindows, AStopThatTakesTimeShowsItsCheckPointRising) {
    standIns.add("KrvHostedSlow", out.string() + " slow-stop", false, "", KRV_HOSTED_SERVICE);
    ASSERT_TRUE(standIns.start("KrvHostedSlow")) << GetLastError();
    ASSERT_TRUE(waitUntil([&] { return standIns.state("KrvHostedSlow") == SERVICE_RUNNING; }));
    ASSERT_TRUE(standIns.control("KrvHostedSlow", SERVICE_CONTROL_STOP)) << GetLastError();
    DWORD highest = 0;
    ASSERT_TRUE(waitUntil([&] {
        const SERVICE_STATUS status = standIns.status("KrvHostedSlow");
        if (status.dwCurrentState == SERVICE_STOP_PENDING) {
            EXPECT_GT(status.dwWaitHint, 0U);
            highest = std::max(highest, status.dwCheckPoint);
        }
        return status.dwCurrentState == SERVICE_STOPPED;
    }));
    EXPECT_GE(highest, 2U);
}

// From a console the program is not a service: the host says so at once and the body is
// the caller's to run.
TEST_F(ServiceHostWindows, FromAConsoleItIsNotAService) {
    const std::string command = std::string("\"\"") +
                                std::filesystem::absolute(KRV_HOSTED_SERVICE).string() + "\" \"" +
                                out.string() + "\"\"";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(lines(), std::vector<std::string>{"console"});
}

// Without KRV_SERVICE, the guardian of Firebird's default instance, as the original named it.
TEST(ServiceNameWindows, TheGuardianServiceByDefault) {
    EXPECT_EQ(ServiceNameOr(""), "FirebirdGuardianDefaultInstance");
    EXPECT_EQ(ServiceNameOr("FirebirdServerDefaultInstance"), "FirebirdServerDefaultInstance");
}

}  // namespace
}  // namespace krv
