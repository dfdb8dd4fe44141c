#pragma once
// The export file of a recording: a header line of seven values, then one line of seven values
// per block of the range; a ";" after every value and CR LF after every line.

#include "flightdata/FlightData.h"

#include <string>

// The file's bytes for blocks first to last (both included) of the recording.
std::string csvText(const Recording& r, int first, int last);
