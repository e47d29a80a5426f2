// The system clock's timers: order, cancelling, and calls that start or drop calls while firing.

#include "sync/sync_clock.h"

#include "sync_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace bexel::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

TEST(SystemSyncClockTest, FiresOnceInOrderAndNotWhenCancelled) {
    ensureApp();
    auto clock = systemSyncClock();
    std::vector<int> fired;
    auto late = clock->callAfter(60ms, [&] { fired.push_back(2); });
    auto early = clock->callAfter(10ms, [&] { fired.push_back(1); });
    auto cancelled = clock->callAfter(20ms, [&] { fired.push_back(3); });
    cancelled.reset();
    ASSERT_TRUE(waitUntil([&] { return fired.size() == 2; }));
    runFor(100ms);
    EXPECT_THAT(fired, ElementsAre(1, 2));
}

TEST(SystemSyncClockTest, ACallMayReplaceItsOwnHandle) {
    ensureApp();
    auto clock = systemSyncClock();
    int fired = 0;
    std::unique_ptr<PendingCall> handle;
    std::function<void()> rearm = [&] {
        ++fired;
        // Dropping the old handle after starting the new call must not cancel the new one,
        // even when Qt hands out the freed timer id again.
        if (fired < 5) handle = clock->callAfter(1ms, rearm);
    };
    handle = clock->callAfter(1ms, rearm);
    ASSERT_TRUE(waitUntil([&] { return fired == 5; }));
    runFor(50ms);
    EXPECT_EQ(fired, 5);
}

TEST(SystemSyncClockTest, NowIsTheWallClockInMilliseconds) {
    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const std::int64_t now = systemSyncClock()->nowMs();
    EXPECT_GE(now, before);
    EXPECT_LT(now - before, 1000);
}

}  // namespace
}  // namespace bexel::testing
