// The Linux service layer over systemd, which does not run here: a stand-in systemctl in a
// temporary folder answers `show` from one folder per unit and logs its calls. What is
// tested is ours: the commands given, the reading of states, and the dependents found,
// ordered and stopped before the service.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "server/ControlServicios.h"
#include "server/PosixServiceManager.h"
#include "support/TempDir.h"

namespace krv {
namespace {

namespace S = ServiceState;

// units/<unit>/<Property> holds a property's value; a unit without a folder is not found.
// `start` and `stop` set ActiveState.
constexpr const char* kSystemctl = R"sh(#!/bin/sh
d=${0%/*}
echo "$*" >> "$d/calls"
unit() { case "$1" in *.service|*.target) echo "$1" ;; *) echo "$1.service" ;; esac; }
if [ "$1" = show ]; then
    eval "u=\$$#"; u=$(unit "$u")
    if [ "$3" = --value ]; then
        p=${2#--property=}
        if [ -f "$d/units/$u/$p" ]; then cat "$d/units/$u/$p";
        elif [ "$p" = LoadState ]; then echo not-found; else echo; fi
        exit 0
    fi
    for p in RequiredBy BoundBy RequisiteOf; do
        printf '%s=%s\n' "$p" "$(cat "$d/units/$u/$p" 2>/dev/null)"
    done
    exit 0
fi
u=$(unit "$4")
case "$2" in
    start) echo active > "$d/units/$u/ActiveState" ;;
    stop) echo inactive > "$d/units/$u/ActiveState" ;;
esac
)sh";

class SystemdServiceLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::geteuid(), 0u) << "starting and stopping services needs root";
        dir.write("systemctl", kSystemctl);
        std::filesystem::permissions(dir.path() / "systemctl", std::filesystem::perms::owner_all);
    }

    void unit(const std::string& name, const std::string& activeState,
              const std::string& requiredBy = "", const std::string& boundBy = "") {
        std::filesystem::create_directories(dir.path() / "units" / name);
        dir.write("units/" + name + "/LoadState", "loaded\n");
        dir.write("units/" + name + "/ActiveState", activeState + "\n");
        dir.write("units/" + name + "/RequiredBy", requiredBy);
        dir.write("units/" + name + "/BoundBy", boundBy);
    }
    // The calls that changed something.
    std::vector<std::string> controls() const {
        std::vector<std::string> lines;
        std::istringstream in(dir.read("calls"));
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("show", 0) != 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    test::TempDir dir;
    PosixServiceManager layer{std::make_unique<Systemd>((dir.path() / "systemctl").string())};
    ControlServicios control{layer};
};

TEST_F(SystemdServiceLayerTest, StopsActiveDependentsDeepestFirstThenTheService) {
    // app needs firebird, frontend needs app; worker is bound to firebird but not running;
    // a target that wants firebird is not a service and is left to systemd.
    unit("firebird3.0.service", "active", "app.service web.target", "worker.service");
    unit("app.service", "active", "frontend.service firebird3.0.service");
    unit("frontend.service", "active");
    unit("worker.service", "inactive");
    unit("web.target", "active");

    EXPECT_EQ(control.DetenerServicio(kLocalMachine, "firebird3.0"), S::kStopped);
    EXPECT_EQ(controls(), (std::vector<std::string>{
                              "--no-ask-password stop -- frontend.service",
                              "--no-ask-password stop -- app.service",
                              "--no-ask-password stop -- firebird3.0",
                          }));
}

TEST_F(SystemdServiceLayerTest, StartRunsSystemctlStartAndEndsRunning) {
    unit("firebird3.0.service", "inactive");

    EXPECT_EQ(control.IniciarServicio(kLocalMachine, "firebird3.0"), S::kRunning);
    EXPECT_EQ(controls(), (std::vector<std::string>{"--no-ask-password start -- firebird3.0"}));
}

TEST_F(SystemdServiceLayerTest, ActiveStatesGiveTheServiceState) {
    const std::pair<const char*, std::uint32_t> table[] = {
        {"active", S::kRunning},          {"reloading", S::kRunning},
        {"inactive", S::kStopped},        {"failed", S::kStopped},
        {"activating", S::kStartPending}, {"deactivating", S::kStopPending},
        {"maintenance", S::kNone},        {"", S::kNone},
    };
    unit("firebird3.0.service", "inactive");
    const ServiceHandle scm = layer.openManager(kLocalMachine, std::nullopt, 1);
    const ServiceHandle service = layer.openService(scm, "firebird3.0", 4);
    ASSERT_NE(service, kNoHandle);
    for (const auto& [activeState, state] : table) {
        dir.write("units/firebird3.0.service/ActiveState", std::string(activeState) + "\n");
        ServiceStatus status;
        const bool read = layer.queryStatus(service, status);
        EXPECT_EQ(read ? status.currentState : S::kNone, state) << activeState;
    }
    layer.closeHandle(service);
    layer.closeHandle(scm);
}

TEST_F(SystemdServiceLayerTest, UnitThatIsNotFoundIsNotOpened) {
    EXPECT_EQ(control.IniciarServicio(kLocalMachine, "firebird3.0"), S::kNone);
    EXPECT_EQ(control.DetenerServicio(kLocalMachine, "firebird3.0"), S::kNone);
    EXPECT_TRUE(controls().empty());
}

}  // namespace
}  // namespace krv
