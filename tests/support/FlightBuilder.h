#pragma once
// Glider flights with a motor on a receiver channel, made to measure for the launch figures:
// the motor's runs, the climbs and the glide given block by block, so that a test knows every
// count it expects.

#include "support/FlightStreams.h"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <optional>

namespace flighttest {

// Blocks first to before end.
struct BlockSpan {
    int first, end;
};

// The altitude changing by perBlock counts in each block from first to before end.
struct Climb {
    int first, end, perBlock;
};

// On the ground at the start altitude until a climb; from glideFrom on, each block outside a
// climb sinks (to 0 at the lowest). The motor's channel reads motorOn in each run and motorOff
// elsewhere; the other channels read the values given. Set by name, e.g.
// MotorGlider{.blocks = 90, .motorRuns = {{10, 40}}, .climbs = {{10, 40, 4}}, .glideFrom = 40}.
struct MotorGlider {
    uint8_t rate = 12;
    uint8_t flags = 0x23; // Höhe and RC2
    int blocks = 120;
    Channel motor = Channel::Rc2;
    std::vector<BlockSpan> motorRuns{};
    uint8_t motorOn = 200;
    uint8_t motorOff = 20;
    int startAltitude = 100;
    std::vector<Climb> climbs{};
    int glideFrom = std::numeric_limits<int>::max();
    int sinkPerBlock = 1;
    std::function<unsigned(int block)> speed{}; // none: 0 throughout
    unsigned ad2 = 0;
    std::array<uint8_t, 4> rc{}; // RC1 to RC4; the motor's is overwritten
    std::optional<int> storedCount{};

    Recording recording() const {
        const auto within = [](int i, int first, int end) { return i >= first && i < end; };
        std::vector<DataBlock> out;
        int altitude = startAltitude;
        for (int i = 0; i < blocks; ++i) {
            const auto climb = std::find_if(climbs.begin(), climbs.end(), [&](const Climb& c) {
                return within(i, c.first, c.end);
            });
            if (climb != climbs.end())
                altitude += climb->perBlock;
            else if (i >= glideFrom)
                altitude = std::max(0, altitude - sinkPerBlock);
            const bool running = std::any_of(motorRuns.begin(), motorRuns.end(), [&](BlockSpan r) {
                return within(i, r.first, r.end);
            });
            std::array<uint8_t, 4> receiver = rc;
            receiver[size_t(channelIndex(motor) - channelIndex(Channel::Rc1))] =
                running ? motorOn : motorOff;
            out.push_back(channelBlock(unsigned(altitude), speed ? speed(i) : 0, ad2, receiver[0],
                                       receiver[1], receiver[2], receiver[3]));
        }
        Recording r = recordingOf(flags, rate, std::move(out));
        r.storedCount = storedCount;
        return r;
    }

    // As the logger sends it: start marker and header, whose count is the bytes that follow,
    // then the blocks.
    Bytes stream() const {
        Bytes sent;
        for (const DataBlock& b : recording().blocks) {
            const Bytes e = encode(b, flags);
            sent.insert(sent.end(), e.begin(), e.end());
        }
        return header(flags, rate, uint16_t(sent.size())) + sent;
    }
};

} // namespace flighttest
