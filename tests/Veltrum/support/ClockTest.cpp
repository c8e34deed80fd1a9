/*
 * Pins down how instants round to milliseconds, that a manual clock moves only on request, and
 * that the system clock agrees with Qt's.
 */
#include "support/Clock.h"

#include <gtest/gtest.h>

using namespace veltrum;

TEST(Instant, MillisecondsSince1970AreFloored)
{
    EXPECT_EQ(Instant::fromSecondsSince2001(0).msSince1970(), 978307200000);
    EXPECT_EQ(Instant::fromSecondsSince2001(0.0019).msSince1970(), 978307200001);
    // Half a millisecond before 1970 floors to -1; cutting toward zero would give 0.
    EXPECT_EQ(Instant::fromSecondsSince2001(-978307200.0005).msSince1970(), -1);
    EXPECT_EQ(Instant::fromMsSince1970(1709285400250).msSince1970(), 1709285400250);
}

TEST(Clock, ManualClockMovesOnlyWhenTold)
{
    ManualClock clock(Instant::fromSecondsSince2001(100), 5000);
    EXPECT_EQ(clock.now(), Instant::fromSecondsSince2001(100));
    clock.advance(1.5);
    EXPECT_EQ(clock.now(), Instant::fromSecondsSince2001(101.5));
    EXPECT_EQ(clock.monotonicMs(), 6500);
    // Setting the time back leaves the monotonic reading alone; only advance() moved it, from 5000
    // to 6500.
    clock.set(Instant::fromSecondsSince2001(50));
    EXPECT_EQ(clock.now(), Instant::fromSecondsSince2001(50));
    EXPECT_EQ(clock.monotonicMs(), 6500);
}

TEST(Clock, SystemClockIsNearTheDateTimeClock)
{
    const double a = Clock::system()->now().secondsSince1970();
    const double b = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    EXPECT_NEAR(a, b, 5.0);
}
