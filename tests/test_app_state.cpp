#include "app/AppState.h"
#include "app/Calibration.h"

#include <gtest/gtest.h>

TEST(DataBlock, DerivedValues) {
    struct Case {
        DataBlock b;
        unsigned altitude, speed, ad2, chart;
    } cases[] = {
        {{0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, 4095, 4095, 0, 127},
        {{0, 0, 0, 0xA3, 0x10, 0, 0, 0, 0}, 0, 0, 0x310, 0}, // AD2's high nibble does not count
        {{0, 31, 0, 0, 0, 0, 0, 0, 0}, 31, 0, 0, 0},
        {{0, 32, 0, 0, 0, 0, 0, 0, 0}, 32, 0, 0, 1},
        {{0x2A, 0x10, 0x05, 0x01, 0xF4, 10, 20, 30, 40}, 2576, 517, 500, 80},
        {{0x0F, 0xFF, 0x00, 0, 0, 0, 0, 0, 0}, 4095, 0, 0, 127}, // no speed recorded
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Altitude(c.b), c.altitude);
        EXPECT_EQ(Speed(c.b), c.speed);
        EXPECT_EQ(AD2(c.b), c.ad2);
        EXPECT_EQ(ChartHeight(c.b), c.chart);
    }
    const DataBlock rc{0, 0, 0, 0, 0, 10, 20, 30, 40};
    EXPECT_EQ(RC1(rc) + RC2(rc) + RC3(rc) + RC4(rc), 100u);
}

TEST(Round, HalvesGoToTheEvenNeighbour) {
    const std::pair<long double, int> cases[] = {
        {2.5L, 2}, {3.5L, 4}, {-0.5L, 0}, {-1.5L, -2}, {2.114L, 2}, {498.94L, 499}, {0.4999L, 0}};
    for (auto [v, r] : cases)
        EXPECT_EQ(Round(v), r) << double(v);
}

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
        const int32_t stride = PlotStrideFromTimes(c.s0, c.m0, c.s1, c.m1);
        EXPECT_EQ(stride, c.stride) << c.s0 << "." << c.m0 << " -> " << c.s1 << "." << c.m1;
        EXPECT_NE(stride % 2, 0);
    }
}

TEST(Calibration, TestCurveIsARisingArcInTheUpperLeft) {
    EXPECT_EQ(CalibrationX(0, 473), 0);
    EXPECT_EQ(CalibrationY(0), 64);
    EXPECT_EQ(CalibrationX(500, 473), 24); // 23.65
    EXPECT_EQ(CalibrationY(500), 40);
    EXPECT_EQ(CalibrationX(1000, 473), 47); // 47.3
    EXPECT_EQ(CalibrationY(1000), 22);
    EXPECT_EQ(CalibrationX(1000, 5000), 500 % 470); // the wrap only matters for wide images
}
