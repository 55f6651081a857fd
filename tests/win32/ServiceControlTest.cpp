// ControlServicios over the real Windows service manager (wine's, in the prefix of the
// build): stand-in services of the tests' own (krv_standin_service) are registered with
// CreateService, started and stopped by the same code the cycle runs, and deleted again.
// And the setup program's removal of the program's own entry (UnregisterService), on
// stand-ins registered as the setup program registers it (RegisterService).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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
    void add(const std::string& name, const std::string& mode, bool disabled = false,
             const std::string& dependsOn = "") {
        remove(name);
        const std::wstring program = std::wstring(L"\"") +
                                     Wide(std::filesystem::absolute(KRV_STANDIN_SERVICE).string()) +
                                     L"\" " + Wide(mode);
        std::wstring dependencies;
        if (!dependsOn.empty()) {
            dependencies = Wide(dependsOn) + L'\0' + L'\0';
        }
        Service service(CreateServiceW(
            manager_.get(), Wide(name).c_str(), Wide(name).c_str(), SERVICE_ALL_ACCESS,
            SERVICE_WIN32_OWN_PROCESS, disabled ? SERVICE_DISABLED : SERVICE_DEMAND_START,
            SERVICE_ERROR_IGNORE, program.c_str(), nullptr, nullptr,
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
    DWORD state(const std::string& name) const {
        Service service(OpenServiceW(manager_.get(), Wide(name).c_str(), SERVICE_QUERY_STATUS));
        SERVICE_STATUS status{};
        return service && QueryServiceStatus(service.get(), &status) ? status.dwCurrentState : 0;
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

// Without KRV_SERVICE, the guardian of Firebird's default instance, as the original named it.
TEST(ServiceNameWindows, TheGuardianServiceByDefault) {
    _putenv_s("KRV_SERVICE", "");
    EXPECT_EQ(ConfiguredServiceName(), "FirebirdGuardianDefaultInstance");
    _putenv_s("KRV_SERVICE", "FirebirdServerDefaultInstance");
    EXPECT_EQ(ConfiguredServiceName(), "FirebirdServerDefaultInstance");
    _putenv_s("KRV_SERVICE", "");
}

}  // namespace
}  // namespace krv
