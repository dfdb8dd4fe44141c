// The drawing-speed calibration: the plot stride from the measured time, and the test curve.
#include "app/main/Calibration.h"

#include <gtest/gtest.h>

TEST(Calibration, PlotStrideFromTheSecondsAndMilliseconds) {
    struct Case {
        int s0, m0, s1, m1, stride;
    } cases[] = {
        {10, 0, 10, 199, 1},  {10, 0, 10, 200, 3},  {10, 0, 10, 399, 3},
        {10, 0, 10, 400, 5},  {59, 900, 0, 100, 3}, // crosses a minute: 200 ms
        {59, 0, 1, 0, 21},                          // 2 s across the minute
        {10, 0, 10, 0, 1},                          // nothing measured
        {10, 150, 10, 0, -1},                       // clock set back: -150 ms, still odd and not 0
        {10, 0, 9, 999, 599}, // a full minute less a millisecond counts modulo 60 s
    };
    for (const auto& c : cases) {
        const int32_t stride = plotStrideFromTimes(c.s0, c.m0, c.s1, c.m1);
        EXPECT_EQ(stride, c.stride) << c.s0 << "." << c.m0 << " -> " << c.s1 << "." << c.m1;
        EXPECT_NE(stride % 2, 0);
    }
}

TEST(Calibration, TestCurveIsARisingArcInTheUpperLeft) {
    EXPECT_EQ(calibrationX(0, 473), 0);
    EXPECT_EQ(calibrationY(0), 64);
    EXPECT_EQ(calibrationX(500, 473), 24); // 23.65
    EXPECT_EQ(calibrationY(500), 40);
    EXPECT_EQ(calibrationX(1000, 473), 47); // 47.3
    EXPECT_EQ(calibrationY(1000), 22);
    EXPECT_EQ(calibrationX(1000, 5000), 500 % 470); // the wrap only matters for wide images
}
