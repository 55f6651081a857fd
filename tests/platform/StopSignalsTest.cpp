// The requests that come otherwise than by a signal (the service manager's controls):
// they wake the program's wait as the signal would, and one that comes while no
// StopSignals exists (before the program has made its own) is not lost.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/StopSignals.h"

namespace krv {
namespace {

using namespace std::chrono_literals;
using Wake = StopSignals::Wake;

TEST(StopSignalsRequests, AWaitEndsWithWhatWasAskedFor) {
    StopSignals signals;
    EXPECT_EQ(signals.waitForWake(10ms), Wake::Elapsed);

    std::thread asker([] {
        std::this_thread::sleep_for(50ms);
        StopSignals::RequestRun();
    });
    EXPECT_EQ(signals.waitForWake(60s), Wake::RunNow);
    asker.join();
    // A run asked for is taken once.
    EXPECT_EQ(signals.waitForWake(10ms), Wake::Elapsed);

    std::atomic<bool> flag{false};
    signals.alsoSet(&flag);
    StopSignals::RequestStop();
    EXPECT_EQ(signals.waitForWake(60s), Wake::Stop);
    EXPECT_TRUE(signals.waitFor(0ms));
    EXPECT_TRUE(flag);
    // A stop outranks a run asked for beside it.
    StopSignals::RequestRun();
    EXPECT_EQ(signals.waitForWake(0ms), Wake::Stop);
}

TEST(StopSignalsRequests, OnesMadeWhileNoneExistsAreKeptForTheNext) {
    {
        StopSignals::RequestRun();
        StopSignals signals;
        EXPECT_EQ(signals.waitForWake(0ms), Wake::RunNow);
    }
    {
        StopSignals::RequestStop();
        StopSignals signals;
        // The flag given after the stop is raised all the same.
        std::atomic<bool> flag{false};
        signals.alsoSet(&flag);
        EXPECT_TRUE(flag);
        EXPECT_EQ(signals.waitForWake(0ms), Wake::Stop);
    }
    // Taken by the one that came: the next starts afresh.
    StopSignals signals;
    EXPECT_EQ(signals.waitForWake(0ms), Wake::Elapsed);
}

}  // namespace
}  // namespace krv
