#pragma once
// Geometry of the altitude chart on its 473 x 137 bitmap: the frame with the live curve's minute
// grid, the live points, the final chart fitted to the width, and the range markers. Everything
// is computed in long double, as the pixel positions depend on it.

#include "flightdata/FlightData.h"

#include <vector>

constexpr int ChartWidth = 473;
constexpr int ChartImageHeight = 137;
constexpr int ChartBaseRow = 128;
constexpr int GridTopRow = 10;
constexpr int GridLabelRow = 9;
constexpr int CaptionX = 10;
constexpr int CaptionY = 20;
constexpr int LiveWrapSeconds = 470;
constexpr int LiveGridMinutes = 7;
// Rows above this one keep the grid labels readable: marker bands never cover them.
constexpr int BandTopRow = 22;

struct ChartPoint {
    int x;
    int y;
    bool operator==(const ChartPoint&) const = default;
};

// A minute line of the grid: the column and the minute written above it.
struct GridLine {
    int x;
    int minute;
    bool operator==(const GridLine&) const = default;
};

// Seconds between two samples for a sample-rate code.
long double samplePeriod(int code);
// The same in 1/10000 s, exactly; beside it so that the two change together.
constexpr long long samplePeriodUnits(int code) {
    return 309LL * code + 1205;
}
// Time of block n in whole seconds.
int liveSeconds(int n, int rateCode);
// Column of block n on the live curve: one pixel per second, wrapping after 470 seconds.
int liveX(int n, int rateCode);
// Pixel row of a block's altitude.
int blockRow(const DataBlock& b);
// Where the live curve goes for block n.
ChartPoint livePoint(int n, const DataBlock& b, int rateCode);

// The minute lines 1 to 7 of the live curve's frame.
std::vector<GridLine> liveGrid();
// Blocks per pixel column of the final chart.
double blocksPerPixelFor(int lastBlock, int width);
// The minute lines 0, 1, 2, ... of the final chart that fit into the width.
std::vector<GridLine> finalGrid(int rateCode, double blocksPerPixel, int width);
// Block shown at column x of the final curve.
int curveBlock(int x, double blocksPerPixel);
// The final curve's points, columns 1 to width - 1; none without an altitude curve. It starts
// from (0, ChartBaseRow): block 0 is never drawn.
std::vector<ChartPoint> finalCurve(const Recording& r, double blocksPerPixel, int width);

// Block under the marker column x: the product in 32 bits, then divided in floating point.
int markerBlock(int x, int lastBlock, int width);

// Columns inverted to show a marker's band, both ends included.
struct Band {
    int from;
    int to;
    bool operator==(const Band&) const = default;
};

enum class MarkerButton { Left, Right, Middle };

// What a click on the chart does: the old band to invert back and the new one to invert.
struct MarkerMove {
    bool moved = false;
    Band undo{0, 0};
    Band draw{0, 0};
};

// Moves the left or the right marker to column x and updates the range; a click on or past the
// other marker, a middle click, or a recording of one block changes nothing. The right marker
// on the last column selects through the last block.
MarkerMove clickMarker(RangeSelection& range, MarkerButton button, int x, int lastBlock, int width);
