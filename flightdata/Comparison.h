#pragma once
// Flights compared on one time axis: each aligned at its start or at its first motor stop, so
// that time 0 is the same moment of every flight, and the stretch of each flight that lies in a
// range of that axis.

#include "flightdata/FlightAnalysis.h"
#include "flightdata/LaunchAnalysis.h"

#include <optional>
#include <vector>

enum class Alignment { Start, MotorStop };

// The flight's own time that becomes time 0: 0 at the start, the first motor stop's time at the
// motor's stop; none when the flight has no motor stop.
std::optional<double> alignmentTime(Alignment a, const Recording& r, const LaunchResult& launch);

// A flight on the common axis: its time 0 in its own time, and its duration.
struct AlignedFlight {
    double offset = 0;
    double duration = 0;
};

// The stretch of the common axis every flight covers: from the latest start to the earliest
// end; none when they do not overlap.
std::optional<TimeSpan> commonRange(const std::vector<AlignedFlight>& flights);

// The blocks of a flight whose times on the common axis lie in [span.lower, span.upper]; none
// when no block does.
std::optional<BlockRange> blocksWithin(const Recording& r, double offset, TimeSpan span);
