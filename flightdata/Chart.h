#pragma once
// Arithmetic of the altitude chart: sample period, live curve, minute grid and final curve.
// Everything is computed in long double, as the pixel positions depend on it.

#include "app/AppState.h"
#include "app/Canvas.h"

#include <vector>

constexpr int ChartBaseRow = 128;
constexpr int GridTopRow = 10;
constexpr int GridLabelRow = 9;
constexpr int LiveWrapSeconds = 470;
constexpr int LiveGridMinutes = 7;

// Seconds between two samples for a sample-rate code.
long double SamplePeriod(int code);
// Time of block n in whole seconds.
int LiveSeconds(int n, int rateCode);
// Column of block n on the live curve: one pixel per second, wrapping after 470 seconds.
int LiveX(int n, int rateCode);
// Pixel row of a block's altitude.
int BlockRow(const DataBlock& b);
// Blocks per pixel column of the final chart.
double BlocksPerPixelFor(int lastBlock, int width);
// Columns of the minute lines 0, 1, 2, ... that fit into the width.
std::vector<int> GridColumns(int rateCode, double blocksPerPixel, int width);
// Block shown at column x of the final curve.
int CurveBlock(int x, double blocksPerPixel);
// Extends the live curve to block n without repainting.
void DrawLivePoint(TImage& image, int n);
// Both the HighNibbles and the AltitudeLow byte are needed for a curve.
inline bool HasAltitudeCurve(uint8_t headerFlags) {
    return (headerFlags & 0x03) == 0x03;
}
