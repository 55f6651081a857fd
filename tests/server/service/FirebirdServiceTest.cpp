// Stopping and starting the real Firebird server service (KRV_SERVICE, by default the
// Debian package's firebird3.0) through ControlServicios and this platform's service
// layer: the states and texts the cycle sees, whether the server then takes connections,
// refusals of a second stop or start, and names that must not reach any service. The
// server is left running after each test.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "fakes/RecordingServiceManager.h"
#include "platform/ChildProcess.h"
#include "platform/UniqueFd.h"
#include "server/ControlServicios.h"
#include "server/InitSystem.h"
#include "settings/EnvironmentSettings.h"

namespace krv {
namespace {

namespace S = ServiceState;
using test::RecordingServiceManager;

// The probe targets this port on the loopback address only, so it tells whether the server accepts
// local TCP connections.
constexpr std::uint16_t kFirebirdPort = 3050;

// Refused means nothing was listening (ECONNREFUSED), which is what a stopped server gives; Failed
// covers a socket that could not be made and any other connect error, and no test expects it.
enum class Connection { Accepted, Refused, Failed };

// A TCP connection to the server's port on this machine.
Connection connectToServer() {
    // UniqueFd closes the socket on every return; SOCK_CLOEXEC keeps it out of any child process,
    // such as the start command TearDown may run.
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.valid()) {
        return Connection::Failed;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kFirebirdPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        return Connection::Accepted;
    }
    // errno is read straight after the failed connect, before any other call can change it; a
    // timeout or an unreachable address gives Failed, not Refused.
    return errno == ECONNREFUSED ? Connection::Refused : Connection::Failed;
}

// Lets gtest print a Connection as a word when an expectation fails; the return after the switch
// covers a value outside the three named ones.
std::ostream& operator<<(std::ostream& out, Connection connection) {
    switch (connection) {
        case Connection::Accepted:
            return out << "accepted";
        case Connection::Refused:
            return out << "refused";
        case Connection::Failed:
            return out << "failed";
    }
    return out;
}

class FirebirdServiceTest : public ::testing::Test {
protected:
    // Each test begins with the service running and taking connections, or ends here through
    // ASSERT; forget() then drops what the start recorded, so each test's counts and state
    // sequences cover only its own calls.
    void SetUp() override {
        ASSERT_EQ(TextoEstadoServicio(control.IniciarServicio(kLocalMachine, service)),
                  ServiceText::kRunning)
            << "the database service " << service << " must be installed and start";
        ASSERT_EQ(connectToServer(), Connection::Accepted) << "the server takes no connections";
        forget();
    }

    // The server is left running, whatever became of the test.
    void TearDown() override {
        // The new ControlServicios works on the system manager directly, so this recovery is not
        // recorded; if it does not give running, the init system's own start command gets a
        // two-minute limit.
        ControlServicios again(*system);
        if (again.IniciarServicio(kLocalMachine, service) != S::kRunning) {
            RunCommand(MakeInitSystem()->startCommand(service), std::chrono::minutes(2));
        }
        EXPECT_EQ(connectToServer(), Connection::Accepted) << "the server was not left running";
    }

    // Clears only the recorded calls and states; openHandles is left as it is.
    void forget() {
        recorder.calls.clear();
        recorder.states.clear();
    }
    // A stop used as a precondition: ASSERT ends the test if it did not end stopped, and the log
    // is cleared so the test checks only what follows.
    void stopService() {
        ASSERT_EQ(TextoEstadoServicio(control.DetenerServicio(kLocalMachine, service)),
                  ServiceText::kStopped);
        forget();
    }

    const std::string service = ServiceNameOr(ReadProcessEnvironment().serviceName);
    // Declared before recorder and control, which take references to it and to recorder in turn;
    // members are built in declaration order, so these three must stay in this order.
    std::unique_ptr<ServiceManager> system = MakeSystemServiceManager();
    RecordingServiceManager recorder{*system};
    ControlServicios control{recorder};
};

TEST_F(FirebirdServiceTest, StopLeavesTheServiceStoppedAndRefusingConnections) {
    EXPECT_EQ(TextoEstadoServicio(control.DetenerServicio(kLocalMachine, service)),
              ServiceText::kStopped);
    EXPECT_EQ(connectToServer(), Connection::Refused);

    // Read running, stop taken as pending, then pending until it was stopped.
    ASSERT_GE(recorder.states.size(), 3u);
    EXPECT_EQ(recorder.states.front(), S::kRunning);
    EXPECT_EQ(recorder.countOf("Stop accepted 3"), 1);
    EXPECT_EQ(recorder.states.back(), S::kStopped);
    // Every state between the first and the last must be stop-pending; with exactly three states
    // only states[1] is checked, and the bound i + 1 < size keeps the last state out.
    for (std::size_t i = 1; i + 1 < recorder.states.size(); ++i) {
        EXPECT_EQ(recorder.states[i], S::kStopPending) << "state " << i;
    }
    // All handles opened for the stop were closed again.
    EXPECT_EQ(recorder.openHandles, 0);
}

TEST_F(FirebirdServiceTest, StartBringsTheServiceBackTakingConnections) {
    stopService();

    EXPECT_EQ(TextoEstadoServicio(control.IniciarServicio(kLocalMachine, service)),
              ServiceText::kRunning);
    EXPECT_EQ(connectToServer(), Connection::Accepted);

    ASSERT_GE(recorder.states.size(), 2u);
    EXPECT_EQ(recorder.states.front(), S::kStopped);
    EXPECT_EQ(recorder.countOf("Start accepted"), 1);
    EXPECT_EQ(recorder.states.back(), S::kRunning);
    for (std::size_t i = 1; i + 1 < recorder.states.size(); ++i) {
        EXPECT_EQ(recorder.states[i], S::kStartPending) << "state " << i;
    }
    EXPECT_EQ(recorder.openHandles, 0);
}

TEST_F(FirebirdServiceTest, SecondStopIsRefusedAndGivesStoppedAtOnce) {
    stopService();

    EXPECT_EQ(TextoEstadoServicio(control.DetenerServicio(kLocalMachine, service)),
              ServiceText::kStopped);
    // The refused second stop gives stopped at once: sleeps() at zero shows no wait for a state
    // change ran.
    EXPECT_EQ(recorder.countOf("Stop refused 1"), 1);
    EXPECT_EQ(recorder.sleeps(), 0);
    EXPECT_EQ(connectToServer(), Connection::Refused);
}

TEST_F(FirebirdServiceTest, SecondStartIsRefusedAndGivesRunningAtOnce) {
    stopService();
    ASSERT_EQ(TextoEstadoServicio(control.IniciarServicio(kLocalMachine, service)),
              ServiceText::kRunning);
    forget();

    EXPECT_EQ(TextoEstadoServicio(control.IniciarServicio(kLocalMachine, service)),
              ServiceText::kRunning);
    EXPECT_EQ(recorder.countOf("Start refused"), 1);
    EXPECT_EQ(recorder.sleeps(), 0);
    EXPECT_EQ(connectToServer(), Connection::Accepted);
}

TEST_F(FirebirdServiceTest, UnknownServiceOrMachineGivesTheOpenErrorAndLeavesTheServerAlone) {
    // Some of these would name the service's own script if they were taken as paths.
    const std::string machine = kLocalMachine;
    // Seven targets, each tried with stop and start: an unknown name, relative and absolute script
    // paths, a trailing slash, a leading dash that a command-line tool could take as an option, an
    // empty name, and another machine's name.
    const std::pair<std::string, std::string> targets[] = {
        {machine, "krv-no-such-service"},
        {machine, "../init.d/" + service},
        {machine, "/etc/init.d/" + service},
        {machine, service + "/"},
        {machine, "-" + service},
        {machine, ""},
        {"\\\\krv-other-host", service},
    };
    for (const auto& [target, name] : targets) {
        EXPECT_EQ(TextoEstadoServicio(control.DetenerServicio(target, name)),
                  ServiceText::kOpenError)
            << target << " " << name;
        EXPECT_EQ(TextoEstadoServicio(control.IniciarServicio(target, name)),
                  ServiceText::kOpenError)
            << target << " " << name;
    }
    // None of the fourteen failed opens left a handle open.
    EXPECT_EQ(recorder.openHandles, 0);
    EXPECT_EQ(connectToServer(), Connection::Accepted);
}

}  // namespace
}  // namespace krv
