/*
 * Computes where the altitude chart's lines and points lie and which blocks the selection markers
 * stand for, and leaves the drawing to its callers. The live side goes from a block to a column
 * through its time in seconds. The final side goes from a column back to a block, with the ratio
 * from blocksPerPixelFor shared by grid and curve so that they line up. Only clickMarker changes
 * what it is given.
 */
#include "flightdata/ChartGeometry.h"

#include <cmath>

long double samplePeriod(int code) {
    return 0.0309L * code + 0.1205L;
}

int liveSeconds(int n, int rateCode) {
    return roundHalfEven(n * samplePeriod(rateCode));
}

int liveX(int n, int rateCode) {
    return liveSeconds(n, rateCode) % LiveWrapSeconds;
}

int blockRow(const DataBlock& b) {
    return ChartBaseRow - static_cast<int>(chartHeight(b));
}

ChartPoint livePoint(int n, const DataBlock& b, int rateCode) {
    return {liveX(n, rateCode), blockRow(b)};
}

std::vector<GridLine> liveGrid() {
    std::vector<GridLine> lines;
    for (int i = 1; i <= LiveGridMinutes; ++i)
        lines.push_back({60 * i, i});
    return lines;
}

double blocksPerPixelFor(int lastBlock, int width) {
    return static_cast<double>(static_cast<long double>(lastBlock) / width);
}

std::vector<GridLine> finalGrid(int rateCode, double blocksPerPixel, int width) {
    std::vector<GridLine> lines;
    const long double period = samplePeriod(rateCode);
    for (int m = 0;; ++m) {
        // Compared before the conversion, so a tiny blocksPerPixel cannot overflow an int.
        const long double x = std::nearbyint(m / period / blocksPerPixel * 60);
        // Also ends the loop on NaN, which a blocksPerPixel of 0 gives at m = 0; the grid is then
        // empty.
        if (!(x <= width)) break;
        lines.push_back({static_cast<int>(x), m});
    }
    return lines;
}

int curveBlock(int x, double blocksPerPixel) {
    // Column 7 at 0.75 blocks per pixel gives 5.25, so block 5. Below 1 some columns repeat a
    // block, above 1 some blocks are skipped.
    return roundHalfEven(x * static_cast<long double>(blocksPerPixel));
}

std::vector<ChartPoint> finalCurve(const Recording& r, double blocksPerPixel, int width) {
    std::vector<ChartPoint> points;
    if (!r.header.hasAltitudeCurve()) return points;
    // A width of 0 would turn into a huge size_t if 1 were simply subtracted.
    points.reserve(static_cast<size_t>(width > 1 ? width - 1 : 0));
    for (int x = 1; x <= width - 1; ++x)
        points.push_back({x, blockRow(r.block(curveBlock(x, blocksPerPixel)))});
    return points;
}

int markerBlock(int x, int lastBlock, int width) {
    const int32_t product = x * lastBlock;
    // Column 100 of 600 with a last block of 300 gives block 50.
    return roundHalfEven(static_cast<long double>(product) / width);
}

MarkerMove clickMarker(RangeSelection& range, MarkerButton button, int x, int lastBlock,
                       int width) {
    MarkerMove m;
    if (lastBlock <= 0) return m;
    if (button == MarkerButton::Left) {
        // The markers may not meet or cross; a click that would do so changes nothing.
        if (x >= range.rightMarkerX) return m;
        // Taken before the marker moves, as undo needs the old span.
        m.undo = {0, range.leftMarkerX};
        range.leftMarkerX = x;
        m.draw = {0, x};
        range.selectionStart = markerBlock(x, lastBlock, width);
    } else if (button == MarkerButton::Right) {
        // For a width of 600 and a last block of 3000, column 599 would come out as 2995 by
        // markerBlock, so that column is set to 3000 directly.
        if (x <= range.leftMarkerX) return m;
        m.undo = {range.rightMarkerX, width};
        range.rightMarkerX = x;
        m.draw = {x, width};
        // The last column is the end of the flight: the formula alone would leave the last
        // blocks of a long recording out of every export once the marker has moved.
        range.selectionEnd = x == width - 1 ? lastBlock : markerBlock(x, lastBlock, width);
    } else {
        return m;
    }
    m.moved = true;
    return m;
}
