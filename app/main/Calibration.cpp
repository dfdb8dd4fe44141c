/*
 * Turns measured drawing time into a plot stride and computes the points of the test curve.
 */
#include "app/main/Calibration.h"

#include "flightdata/FlightData.h"

#include <cmath>

int32_t plotStrideFromTimes(int s0, int m0, int s1, int m1) {
    if (s1 < s0) s1 += 60;
    const int32_t elapsed = (s1 - s0) * 1000 + m1 - m0;
    // 250 ms give 2, made odd as 3.
    return (elapsed / 100) | 1;
}

int calibrationX(int i, int width) {
    return roundHalfEven(static_cast<long double>(i * width) / 10000) % 470;
}

int calibrationY(int i) {
    return roundHalfEven(64 - 50 * std::sin(static_cast<long double>(i) / 1000));
}
