// A made-up but plausible flight: ground, climb, thermals and glide, landing.
#pragma once

#include "Recording.h"

#include <cstddef>
#include <cstdint>

namespace vlogger {

struct FlightParams {
    std::uint8_t flags = 0x1F;
    std::uint8_t rate = 12;
    std::size_t blocks = 2400;
    std::uint64_t seed = 1;
    std::array<std::uint8_t, 4> extra{};
};

// The shape of the flight scales with the number of blocks, so any count gives a full flight;
// the same parameters always give the same recording. Channels the flags leave out are stored
// too (a logger's memory holds them); only the line leaves them out.
Recording generateFlight(const FlightParams& p);

} // namespace vlogger
