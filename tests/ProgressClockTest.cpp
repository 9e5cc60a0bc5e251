/*
 * Pins the arithmetic of the progress clock through a table of clock texts and through worked
 * values for time left, speed and the seconds between two tick counts.
 */
#include "ProgressClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(ProgressClock, FormatClockTruncatesToWholeSecondsAndNeverWrapsTheHours)
{
    const struct {
        double Seconds;
        const char* Text;
    } cases[] = {
        {0.0, "00:00:00"},       {0.999, "00:00:00"},    {59.999, "00:00:59"},
        {61.5, "00:01:01"},      {3599.9, "00:59:59"},   {3725.9, "01:02:05"},
        {86400.0, "24:00:00"},   {360000.0, "100:00:00"}, {-0.5, "00:00:00"},
        {-3600.0, "00:00:00"},   {std::nan(""), "00:00:00"},
        {std::numeric_limits<double>::infinity(), "2500000000000000:00:00"},
    };
    // The cases show that seconds are truncated, not rounded (59.999 gives 59). Hours are not
    // taken modulo 24 (86400 s gives 24:00:00). Negative values and NaN give zero, and infinity
    // gives a fixed large hour count.
    for (const auto& c : cases)
        EXPECT_EQ(FormatClock(c.Seconds), c.Text) << c.Seconds;
}

TEST(ProgressClock, TimeLeftSpeedAndElapsedTime)
{
    // Half done after 30 s: 30 s to go.
    ASSERT_TRUE(TimeLeft(50.0f, 30.0f).has_value());
    EXPECT_EQ(FormatClock(*TimeLeft(50.0f, 30.0f)), "00:00:30");
    EXPECT_FLOAT_EQ(*TimeLeft(100.0f, 30.0f), 0.0f);
    // 12.5 percent done after 10 s means the whole run takes 80 s, so 70 s are left.
    EXPECT_FLOAT_EQ(*TimeLeft(12.5f, 10.0f), 70.0f);
    // A percentage of zero, below zero or NaN gives no estimate at all, rather than an infinite or
    // negative one.
    EXPECT_FALSE(TimeLeft(0.0f, 30.0f).has_value());
    EXPECT_FALSE(TimeLeft(-1.0f, 30.0f).has_value());
    EXPECT_FALSE(TimeLeft(std::nanf(""), 30.0f).has_value());

    EXPECT_FLOAT_EQ(Speed(30.0f, 10.0f), 3.0f);
    // Zero elapsed seconds gives a speed of 0 instead of a division by zero.
    EXPECT_EQ(Speed(30.0f, 0.0f), 0.0f);

    EXPECT_FLOAT_EQ(SecondsBetween(1000, 3500), 2.5f);
    EXPECT_EQ(SecondsBetween(1000, 1000), 0.0f);
    // 0xFFFFFE0C is 2^32 - 500. Unsigned subtraction from 500 gives 1000 ticks, which is 1 s.
    EXPECT_FLOAT_EQ(SecondsBetween(0xFFFFFE0Cu, 500), 1.0f) << "across the wrap of the tick count";
}

} // namespace
