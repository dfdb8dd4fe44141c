/*
 * Shifts flights onto a shared time axis by subtracting an offset from each one's own time, and
 * turns a stretch of that axis back into block indices.
 */
#include "flightdata/Comparison.h"

#include "flightdata/ChartGeometry.h"

#include <algorithm>
#include <cmath>

std::optional<double> alignmentTime(Alignment a, const Recording& r, const LaunchResult& launch) {
    if (a == Alignment::Start) return 0.0;
    // Runs without a stop are passed over, so a later run can supply the time.
    for (const MotorRun& run : launch.runs)
        if (run.stopBlock) return *run.stopBlock * double(samplePeriod(r.header.rate));
    return std::nullopt;
}

std::optional<TimeSpan> commonRange(const std::vector<AlignedFlight>& flights) {
    if (flights.empty()) return std::nullopt;
    // Infinite bounds give way to the first flight's. Offsets 2 and 5 with durations 10 and 9 give
    // -2 to 4.
    TimeSpan span{-INFINITY, INFINITY};
    for (const AlignedFlight& f : flights) {
        span.lower = std::max(span.lower, -f.offset);
        span.upper = std::min(span.upper, f.duration - f.offset);
    }
    if (span.lower > span.upper) return std::nullopt;
    return span;
}

std::optional<BlockRange> blocksWithin(const Recording& r, double offset, TimeSpan span) {
    const double period = double(samplePeriod(r.header.rate));
    // A block's time on the axis is index * period - offset; the bounds allow for the last bit
    // of a sum of periods.
    const double eps = 1e-9 * std::max(1.0, std::abs(span.upper) + std::abs(offset));
    // Rounding inwards keeps blocks outside the span out.
    const int first = std::max(0, int(std::ceil((span.lower + offset - eps) / period)));
    const int last = std::min(r.lastBlock, int(std::floor((span.upper + offset + eps) / period)));
    if (first > last) return std::nullopt;
    return BlockRange{first, last};
}
