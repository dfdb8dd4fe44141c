#pragma once
// The drawing-speed calibration: how long this computer takes to draw and show a test curve sets
// how many blocks of a download the live chart skips between two points.

#include <cstdint>

// The plot stride from the second and millisecond of the start and end of the measurement; a
// minute boundary in between is bridged, and the result is always odd, so never 0.
int32_t plotStrideFromTimes(int s0, int m0, int s1, int m1);
// The test curve's point i on an image of the given width.
int calibrationX(int i, int width);
int calibrationY(int i);
