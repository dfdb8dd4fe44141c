#pragma once
#include <cstdint>

// PlotStride from the second and millisecond of the start and end of the
// measurement; a minute boundary in between is bridged, and the result is always odd.
int32_t PlotStrideFromTimes(int s0, int m0, int s1, int m1);
// The test curve's point i on an image of the given width.
int CalibrationX(int i, int width);
int CalibrationY(int i);
