// The stop and start logic against the scripted service manager: results, waits and
// their limits, refusals, dependents, the rights asked for and the order of the calls,
// and that every handle opened is closed.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fakes/ScriptedServiceManager.h"
#include "server/ControlServicios.h"

namespace krv {
namespace {

using test::kReadFails;
using test::ScriptedService;
using test::ScriptedServiceManager;
using test::Status;
namespace S = ServiceState;

// The name ServiceNameOr gives for an empty setting, and the one the expected call logs show.
const std::string kService = "firebird3.0";

// One start or stop of a service that behaves as scripted.
struct OutcomeCase {
    // Also names the test instance through the lambda given to INSTANTIATE_TEST_SUITE_P, so it
    // must be unique and made of letters, digits and underscores.
    const char* name;
    bool stop;  // DetenerServicio, otherwise IniciarServicio
    ScriptedService service;
    // The state the call must return; S::kNone where the manager, the service or the first read
    // fails.
    std::uint32_t expected;
    int reads;              // status reads of the service
    std::uint64_t elapsed;  // virtual milliseconds spent pausing
    // The fake tick counter's starting value; the wrap cases start it near 0xFFFFFFFF.
    std::uint32_t firstTick = 1000;
    // False makes opening the service manager fail, so no service is opened or read and the reads
    // expected are 0.
    bool managerOpens = true;
    // Passed to the ControlServicios constructor; the cases that set 5000 show that a limit other
    // than the default is used.
    std::uint32_t waitLimitMs = kServiceWaitLimitMs;
};

// The fake answers each status read with the next entry, and a kReadFails entry makes that read
// fail. The stuck cases read 62 times from two entries, which shows the last entry is given again
// once the list runs out.
ScriptedService Script(std::vector<std::optional<ServiceStatus>> reads) {
    ScriptedService service;
    service.reads = std::move(reads);
    return service;
}
// Both controls are refused. A refused start returns the state read, and a refused stop returns
// report, or the state read when report is empty.
ScriptedService Refusing(std::vector<std::optional<ServiceStatus>> reads,
                         std::optional<ServiceStatus> report = std::nullopt) {
    ScriptedService service = Script(std::move(reads));
    service.startAccepted = false;
    service.stopAccepted = false;
    service.stopReport = report;
    return service;
}
// The stop control is accepted and reports the given state, which the stop returns when the read
// right after the control fails.
ScriptedService Stopping(std::vector<std::optional<ServiceStatus>> reads, ServiceStatus report) {
    ScriptedService service = Script(std::move(reads));
    service.stopReport = report;
    return service;
}
// Opening the service fails, so its one scripted read is never made.
ScriptedService Unopenable() {
    ScriptedService service = Script({Status(S::kRunning)});
    service.opens = false;
    return service;
}

// Lets googletest print a failing parameter by its case name.
void PrintTo(const OutcomeCase& c, std::ostream* out) {
    *out << c.name;
}

class OutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

// Besides the result, each case checks how many reads and how much pausing the wait took, and that
// every handle was closed on every path, failures included.
TEST_P(OutcomeTest, EndsAsTheServiceBehaves) {
    const OutcomeCase& c = GetParam();
    ScriptedServiceManager manager;
    manager.services[kService] = c.service;
    manager.firstTick = c.firstTick;
    manager.managerOpens = c.managerOpens;
    ControlServicios control(manager, c.waitLimitMs);

    // kLocalMachine shows as \\localhost in the call logs below.
    const std::uint32_t result = c.stop ? control.DetenerServicio(kLocalMachine, kService)
                                        : control.IniciarServicio(kLocalMachine, kService);

    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(manager.readsOf(kService), c.reads);
    EXPECT_EQ(manager.slept, c.elapsed);
    EXPECT_EQ(manager.openHandles(), 0) << "a handle was left open";
}

// Pending states with the progress and hint a service reports.
const ServiceStatus kStartPending500 = Status(S::kStartPending, 1, 500);
// Two reads of it in the stop-wait case pause 500 ms each, the 1000 ms expected there. As the stop
// control's report, it is also what a stop returns when the read right after the control fails.
const ServiceStatus kStopPending500 = Status(S::kStopPending, 1, 500);
// In the stuck cases every pause adds this hint's 1000 ms, so elapsed time grows in steps of 1000
// against the limit.
const ServiceStatus kStopPending1000 = Status(S::kStopPending, 1, 1000);

// The wait reads the state, pauses for the reported hint (no pause when the hint is 0), and reads
// again only while the elapsed time is not past the limit. With a 1000 ms hint and the 60000 ms
// default, the 60th pause reaches 60000, which is not past it, so read 62 is made; the 61st pause,
// at 61000, ends the wait on the last state read. A Paused or Running state with checkpoint and
// hint 0 ends the wait after one pass.
const OutcomeCase kOutcomes[] = {
    // Starts.
    {"StartOfRunningServiceIsRefusedAndReturnsRunningAtOnce", false,
     Refusing({Status(S::kRunning)}), S::kRunning, 1, 0},
    {"StartRefusedWhileStartPendingReturnsTheStateRead", false, Refusing({kStartPending500}),
     S::kStartPending, 1, 0},
    {"StartWaitsThroughStartPendingUntilRunning", false,
     Script({Status(S::kStopped), kStartPending500, kStartPending500, Status(S::kRunning)}),
     S::kRunning, 4, 1000},
    {"StartPendingWithHintZeroIsPolledAgainAtOnce", false,
     Script({Status(S::kStopped), Status(S::kStartPending, 1, 0), Status(S::kStartPending, 2, 0),
             Status(S::kStartPending, 3, 0), Status(S::kRunning)}),
     S::kRunning, 5, 0},
    {"StartLeftPausedWithoutProgressEndsAfterOneIteration", false,
     Script({Status(S::kStopped), Status(S::kPaused, 0, 0), Status(S::kRunning)}), S::kPaused, 2,
     0},
    {"StartInAnotherStateWithProgressIsPolledAgain", false,
     Script({Status(S::kStopped), Status(S::kPaused, 1, 100), Status(S::kRunning)}), S::kRunning, 3,
     100},
    {"StartContinuePendingWithoutProgressEndsWithIt", false,
     Script({Status(S::kStopped), Status(S::kContinuePending, 0, 0)}), S::kContinuePending, 2, 0},
    {"StartThatFailsEndsStopped", false,
     Script({Status(S::kStopped), kStartPending500, Status(S::kStopped)}), S::kStopped, 3, 500},
    {"StartEndsOnStopPendingAfterItsPause", false, Script({Status(S::kStopped), kStopPending1000}),
     S::kStopPending, 2, 1000},
    {"StartStuckPendingEndsOnTheFirstTestAfter60000Ms", false,
     Script({Status(S::kStopped), Status(S::kStartPending, 1, 1000)}), S::kStartPending, 62, 61000},
    {"StartStuckPendingEndsOnTheFirstTestAfterTheLimitGiven", false,
     Script({Status(S::kStopped), Status(S::kStartPending, 1, 1000)}), S::kStartPending, 7, 6000,
     1000, true, 5000},
    {"StartReadFailingDuringTheWaitGivesTheLastStateRead", false,
     Script({Status(S::kStopped), kStartPending500, kReadFails}), S::kStartPending, 3, 500},
    {"StartReadFailingRightAfterTheStartGivesTheStateReadBefore", false,
     Script({Status(S::kStopped), kReadFails}), S::kStopped, 2, 0},
    {"StartWithFirstReadFailingGivesNoState", false, Script({kReadFails}), S::kNone, 1, 0},
    {"StartOfServiceThatCannotBeOpenedGivesNoState", false, Unopenable(), S::kNone, 0, 0},
    {"StartWithoutServiceManagerGivesNoState", false, Script({Status(S::kStopped)}), S::kNone, 0, 0,
     1000, false},

    // Stops.
    {"StopOfStoppedServiceIsRefusedAndReturnsStoppedWithoutWaiting", true,
     Refusing({Status(S::kStopped)}, Status(S::kStopped)), S::kStopped, 1, 0},
    {"StopRefusedGivesTheStateTheServiceManagerReported", true,
     Refusing({Status(S::kRunning)}, Status(S::kStartPending, 1, 500)), S::kStartPending, 1, 0},
    {"StopRefusedWithoutReportGivesTheStateRead", true, Refusing({Status(S::kStartPending)}),
     S::kStartPending, 1, 0},
    {"StopWaitsThroughStopPendingUntilStopped", true,
     Stopping({Status(S::kRunning), kStopPending500, kStopPending500, Status(S::kStopped)},
              kStopPending500),
     S::kStopped, 4, 1000},
    {"StopPendingWithHintZeroIsPolledAgainAtOnce", true,
     Stopping({Status(S::kRunning), Status(S::kStopPending, 1, 0), Status(S::kStopPending, 1, 0),
               Status(S::kStopped)},
              Status(S::kStopPending, 1, 0)),
     S::kStopped, 4, 0},
    {"StopStuckPendingEndsOnTheFirstTestAfter60000Ms", true,
     Stopping({Status(S::kRunning), kStopPending1000}, kStopPending1000), S::kStopPending, 62,
     61000},
    {"StopStuckPendingEndsOnTheFirstTestAfterTheLimitGiven", true,
     Stopping({Status(S::kRunning), kStopPending1000}, kStopPending1000), S::kStopPending, 7, 6000,
     1000, true, 5000},
    {"StopWaitOverrunsTheLimitByUpToOneHint", true,
     Stopping({Status(S::kRunning), Status(S::kStopPending, 1, 7000)},
              Status(S::kStopPending, 1, 7000)),
     S::kStopPending, 10, 63000},
    {"StopWaitAcrossTheTickCounterWrapStillEndsAfter60000Ms", true,
     Stopping({Status(S::kRunning), kStopPending1000}, kStopPending1000), S::kStopPending, 62,
     61000, 0xFFFFFFFFu - 10000},
    {"StopWaitStartingOneTickBeforeTheWrapEndsAfter60000Ms", true,
     Stopping({Status(S::kRunning), kStopPending1000}, kStopPending1000), S::kStopPending, 62,
     61000, 0xFFFFFFFFu},
    {"StopLeftRunningWithoutProgressEndsAfterOneIteration", true,
     Stopping({Status(S::kRunning), Status(S::kRunning, 0, 0)}, kStopPending500), S::kRunning, 2,
     0},
    {"StopLeftRunningWithProgressIsPolledAgain", true,
     Stopping({Status(S::kRunning), Status(S::kRunning, 1, 100), Status(S::kStopped)},
              kStopPending500),
     S::kStopped, 3, 100},
    {"StopPausedWithoutProgressEndsAfterOneIteration", true,
     Stopping({Status(S::kRunning), Status(S::kPaused, 0, 0)}, kStopPending500), S::kPaused, 2, 0},
    {"StopReadFailingRightAfterTheControlGivesTheControlsReport", true,
     Stopping({Status(S::kRunning), kReadFails}, kStopPending500), S::kStopPending, 2, 0},
    {"StopWithFirstReadFailingGivesNoState", true, Script({kReadFails}), S::kNone, 1, 0},
    {"StopOfServiceThatCannotBeOpenedGivesNoState", true, Unopenable(), S::kNone, 0, 0},
    {"StopWithoutServiceManagerGivesNoState", true, Script({Status(S::kRunning)}), S::kNone, 0, 0,
     1000, false},
};

// Names each instance by its case name. Among the cases, the 7000 ms hint runs 9 pauses to 63000
// ms, past the limit by less than one hint. The wrap cases, started at 0xFFFFFFFF - 10000 and at
// 0xFFFFFFFF, end after the same 62 reads and 61000 ms as a start at 1000.
INSTANTIATE_TEST_SUITE_P(ServiceControl, OutcomeTest, ::testing::ValuesIn(kOutcomes),
                         [](const auto& instance) { return std::string(instance.param.name); });

// The rights asked for and the order of the calls.

TEST(ServiceControlCalls, StartAsksForStartRightsAndClosesServiceBeforeManager) {
    ScriptedServiceManager manager;
    manager.services[kService] =
        Script({Status(S::kStopped), kStartPending500, Status(S::kRunning)});
    ControlServicios control(manager);

    EXPECT_EQ(control.IniciarServicio(kLocalMachine, kService), S::kRunning);
    // The manager and the service are opened with the start path's rights masks and closed in
    // reverse order. The state is read once before the start, and the one 500 ms pause follows the
    // first pending read.
    EXPECT_EQ(manager.calls, (std::vector<std::string>{
                                 "OpenSCManager \\\\localhost ServicesActive 0x1",
                                 "OpenService firebird3.0 0x14",
                                 "Query firebird3.0",
                                 "Start firebird3.0",
                                 "Query firebird3.0",
                                 "Sleep 500",
                                 "Query firebird3.0",
                                 "Close firebird3.0",
                                 "Close manager",
                             }));
}

// Dependents are stopped in the order listed; each is waited on until stopped and closed before
// the next is opened, and the service's own stop is sent only after the last. The stop path opens
// the manager without a database name, shown as (active), as
// DependentsReportWhetherTheirListCouldBeRead does by hand.
TEST(ServiceControlCalls, StopsEachActiveDependentInTurnAndWaitsForItBeforeTheService) {
    ScriptedServiceManager manager;
    // Running before the stop and stopped at the first read after it, so no pause is made for the
    // service itself.
    ScriptedService service = Stopping({Status(S::kRunning), Status(S::kStopped)}, kStopPending500);
    service.dependents = std::vector<std::string>{"dependent-a", "dependent-b"};
    manager.services[kService] = service;
    manager.services["dependent-a"] =
        Stopping({Status(S::kRunning), Status(S::kStopPending, 1, 400), Status(S::kStopped)},
                 Status(S::kStopPending, 1, 400));
    manager.services["dependent-b"] =
        Stopping({Status(S::kRunning), Status(S::kStopped)}, Status(S::kStopPending, 1, 0));
    ControlServicios control(manager);

    EXPECT_EQ(control.DetenerServicio(kLocalMachine, kService), S::kStopped);
    EXPECT_EQ(manager.calls, (std::vector<std::string>{
                                 "OpenSCManager \\\\localhost (active) 0x9",
                                 "OpenService firebird3.0 0x2c",
                                 "Query firebird3.0",
                                 "Dependents firebird3.0",
                                 "OpenService dependent-a 0x2c",
                                 "Query dependent-a",
                                 "Stop dependent-a",
                                 "Query dependent-a",
                                 "Sleep 400",
                                 "Query dependent-a",
                                 "Close dependent-a",
                                 "OpenService dependent-b 0x2c",
                                 "Query dependent-b",
                                 "Stop dependent-b",
                                 "Query dependent-b",
                                 "Close dependent-b",
                                 "Stop firebird3.0",
                                 "Query firebird3.0",
                                 "Close firebird3.0",
                                 "Close manager",
                             }));
}

// A dependent that cannot be opened is skipped; one whose read fails, or whose stop is refused, is
// closed without a stop or a wait; one still pending at the limit is closed after its wait. None
// of these keeps the service's own stop from being sent or its result from being returned.
TEST(ServiceControlCalls, DependentsThatCannotBeOpenedReadOrStoppedArePassedOver) {
    ScriptedServiceManager manager;
    ScriptedService service = Stopping({Status(S::kRunning), Status(S::kStopped)}, kStopPending500);
    service.dependents = std::vector<std::string>{"gone", "unreadable", "refusing", "stuck"};
    manager.services[kService] = service;
    ScriptedService gone = Unopenable();
    manager.services["gone"] = gone;
    manager.services["unreadable"] = Script({kReadFails});
    manager.services["refusing"] = Refusing({Status(S::kRunning)});
    // With 30000 ms hints the elapsed time goes 30000, 60000, 90000. Since 60000 is not past the
    // limit, a third read is made, and the third pause ends the wait.
    manager.services["stuck"] = Stopping({Status(S::kRunning), Status(S::kStopPending, 1, 30000)},
                                         Status(S::kStopPending, 1, 30000));
    ControlServicios control(manager);

    EXPECT_EQ(control.DetenerServicio(kLocalMachine, kService), S::kStopped);
    EXPECT_EQ(manager.calls, (std::vector<std::string>{
                                 "OpenSCManager \\\\localhost (active) 0x9",
                                 "OpenService firebird3.0 0x2c",
                                 "Query firebird3.0",
                                 "Dependents firebird3.0",
                                 "OpenService gone 0x2c",
                                 "OpenService unreadable 0x2c",
                                 "Query unreadable",
                                 "Close unreadable",
                                 "OpenService refusing 0x2c",
                                 "Query refusing",
                                 "Stop refusing",
                                 "Close refusing",
                                 "OpenService stuck 0x2c",
                                 "Query stuck",
                                 "Stop stuck",
                                 "Query stuck",
                                 "Sleep 30000",
                                 "Query stuck",
                                 "Sleep 30000",
                                 "Query stuck",
                                 "Sleep 30000",
                                 "Close stuck",
                                 "Stop firebird3.0",
                                 "Query firebird3.0",
                                 "Close firebird3.0",
                                 "Close manager",
                             }));
    EXPECT_EQ(manager.openHandles(), 0);
}

// With the dependents list unreadable, the stop of the service itself is still sent, exactly once.
TEST(ServiceControlCalls, StopGoesOnWhenTheDependentsCannotBeListed) {
    ScriptedServiceManager manager;
    ScriptedService service = Stopping({Status(S::kRunning), Status(S::kStopped)}, kStopPending500);
    service.dependents = std::nullopt;
    manager.services[kService] = service;
    ControlServicios control(manager);

    EXPECT_EQ(control.DetenerServicio(kLocalMachine, kService), S::kStopped);
    EXPECT_EQ(manager.countOf("Stop firebird3.0"), 1);
    EXPECT_EQ(manager.openHandles(), 0);
}

// DetenerDependientes reports whether the list could be read, not whether the dependents stopped.
TEST(ServiceControlCalls, DependentsReportWhetherTheirListCouldBeRead) {
    for (const bool readable : {true, false}) {
        ScriptedServiceManager manager;
        ScriptedService service = Script({Status(S::kRunning)});
        if (!readable) {
            service.dependents = std::nullopt;
        }
        manager.services[kService] = service;
        ControlServicios control(manager);
        // Opened with the same arguments and rights the stop path shows in its call log.
        const ServiceHandle scm = manager.openManager(kLocalMachine, std::nullopt, 9);
        const ServiceHandle svc = manager.openService(scm, kService, 0x2c);

        EXPECT_EQ(control.DetenerDependientes(scm, svc), readable);
        EXPECT_EQ(manager.openHandles(), 2) << "the caller's handles are the caller's to close";
        // Service first, then manager: the order the stop path keeps.
        manager.closeHandle(svc);
        manager.closeHandle(scm);
    }
}

// The texts the cycle logs and compares.

TEST(TextoEstadoServicio, GivesTheTextOfEveryState) {
    // Only states 1 to 4, 6 and 7 have a name of their own here; 0, 5, 8 and any other value give
    // the open-failure text.
    const std::pair<std::uint32_t, const char*> table[] = {
        {0, "Error de Apertura en SCM o Servicio"},
        {1, "SERVICE_STOPPED"},
        {2, "SERVICE_START_PENDING"},
        {3, "SERVICE_STOP_PENDING"},
        {4, "SERVICE_RUNNING"},
        {5, "Error de Apertura en SCM o Servicio"},
        {6, "SERVICE_PAUSE_PENDING"},
        {7, "SERVICE_PAUSED"},
        {8, "Error de Apertura en SCM o Servicio"},
        {0xFFFFFFFFu, "Error de Apertura en SCM o Servicio"},
    };
    for (const auto& [state, text] : table) {
        EXPECT_EQ(TextoEstadoServicio(state), text) << "state " << state;
    }
}

// An empty setting gives the default service name; any other name is used as given.
TEST(ServiceNameOr, IsTheSettingWhenGivenAndTheDebianServiceOtherwise) {
    EXPECT_EQ(ServiceNameOr(""), "firebird3.0");
    EXPECT_EQ(ServiceNameOr("firebird4.0"), "firebird4.0");
}

}  // namespace
}  // namespace krv
