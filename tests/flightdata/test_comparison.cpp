// Flights on one time axis: the alignment at the start or at the first motor stop, the range
// every flight covers, and the blocks of each flight in a range of the axis.
#include "flightdata/ChartGeometry.h"
#include "flightdata/Comparison.h"
#include "support/FlightStreams.h"

#include <gtest/gtest.h>

using flighttest::recordingOf;

namespace {
// The blocks are all zero: what these tests need from the recording is its length and the period
// that the rate code gives.
Recording blocksAt(int n, uint8_t rate) {
    return recordingOf(0xFF, rate, std::vector<DataBlock>(size_t(n)));
}
} // namespace

TEST(Comparison, AlignmentTimeIsTheStartOrTheFirstMotorStop) {
    const Recording r = blocksAt(100, 12); // 0.4913 s a block
    LaunchResult launch;
    // The comparison also fails on an empty optional, so this asks for a value and for 0.
    EXPECT_EQ(alignmentTime(Alignment::Start, r, launch), 0.0);
    EXPECT_FALSE(alignmentTime(Alignment::MotorStop, r, launch)); // no run
    MotorRun toTheEnd;
    toTheEnd.startBlock = 90; // no stop
    // A run that has no stop counts like no run at all: there is nothing to align at.
    launch.runs = {toTheEnd};
    EXPECT_FALSE(alignmentTime(Alignment::MotorStop, r, launch));
    MotorRun first, second;
    first.stopBlock = 30;
    second.stopBlock = 70;
    // Two stops, at 14.739 s and 34.391 s: the earlier one is taken.
    launch.runs = {first, second};
    EXPECT_DOUBLE_EQ(*alignmentTime(Alignment::MotorStop, r, launch), 30 * 0.4913);
}

TEST(Comparison, TheCommonRangeIsWhatEveryFlightCovers) {
    // Each flight is its offset and its length, so it covers -offset to length - offset on the
    // axis. The three with offsets cover -20 to 80, -35 to 25 and -10 to 190, and share -10 to 25.
    const struct {
        const char* name;
        std::vector<AlignedFlight> flights;
        std::optional<TimeSpan> range;
    } cases[] = {
        {"at the start: the shortest", {{0, 100}, {0, 60}, {0, 80}}, TimeSpan{0, 60}},
        {"at the motor's stop: the latest start to the earliest end",
         {{20, 100}, {35, 60}, {10, 200}},
         TimeSpan{-10, 25}},
        {"one flight alone", {{5, 30}}, TimeSpan{-5, 25}},
        {"no flight", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(commonRange(c.flights), c.range);
    }
}

TEST(Comparison, TheBlocksOfAFlightInARangeOfTheAxis) {
    // 101 blocks make 100 periods, so the last block lies at 100 * p.
    const Recording r = blocksAt(101, 29); // 0.1205 + 29 * 0.0309 = 1.0166 s a block
    const double p = 1.0166;
    // Block k lies at k * p - offset on the axis: with an offset of 30 * p, block 25 is at -5 * p.
    const struct {
        const char* name;
        double offset;
        TimeSpan span;
        std::optional<BlockRange> blocks;
    } cases[] = {
        {"the whole flight", 0, {0, 100 * p}, BlockRange{0, 100}},
        {"bounds on blocks belong to the range", 0, {10 * p, 20 * p}, BlockRange{10, 20}},
        {"bounds between blocks", 0, {10.5 * p, 19.5 * p}, BlockRange{11, 19}},
        {"aligned 30 blocks in", 30 * p, {-5 * p, 5 * p}, BlockRange{25, 35}},
        {"beyond the flight's ends", 30 * p, {-100, 1000}, BlockRange{0, 100}},
        {"after the flight", 0, {200 * p, 300 * p}, std::nullopt},
        {"between two blocks", 0, {10.2 * p, 10.8 * p}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(blocksWithin(r, c.offset, c.span), c.blocks);
    }
}
