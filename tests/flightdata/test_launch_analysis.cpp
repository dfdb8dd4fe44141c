// The launch analysis as known answers from small made-up flights: an altitude and a motor value
// per block, the motor runs, their start heights and flags, the reasons for none, and where each
// setting comes from.
#include "flightdata/ChartGeometry.h"
#include "flightdata/LaunchAnalysis.h"
#include "support/FlightStreams.h"

#include <gtest/gtest.h>

#include <string>

namespace {
using flighttest::channelBlock;
using flighttest::recordingOf;

// The case without altitude passes 0x20 instead, which keeps RC2 alone.
constexpr uint8_t HoeheAndRc2 = 0x23; // high nibbles, altitude, RC2
// With Off at 0 the middle of the channel is 100, so a flight built from the defaults runs at that
// threshold unless a test gives another.
constexpr uint8_t On = 200;
constexpr uint8_t Off = 0;

// A flight whose motor is on RC2: per block an altitude count and a motor mark, 'M' for the
// value on, '.' for off.
Recording flight(uint8_t rate, const std::vector<unsigned>& heights, const std::string& motor,
                 uint8_t on = On, uint8_t off = Off, uint8_t flags = HoeheAndRc2) {
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not compile
    // in a function that returns a Recording.
    EXPECT_EQ(heights.size(), motor.size()) << "the tables of a flight differ in length";
    std::vector<DataBlock> blocks;
    // Bounded by both tables, so a length mismatch is reported as a failure and does not read past
    // the end of the shorter one.
    for (size_t i = 0; i < heights.size() && i < motor.size(); ++i)
        blocks.push_back(channelBlock(heights[i], 0, 0, 0, motor[i] == 'M' ? on : off));
    return recordingOf(flags, rate, blocks);
}

// Takes the heights by value, so the shared Glide stays as it is for the other cases, and calls
// can be nested to change several blocks. The block must exist: the index is not checked.
std::vector<unsigned> with(std::vector<unsigned> heights, size_t block, unsigned value) {
    heights[block] = value;
    return heights;
}

// A flat altitude for the tests where only the motor's timing counts, and a base on which with()
// sets single peaks.
std::vector<unsigned> level(size_t blocks, unsigned height = 100) {
    return std::vector<unsigned>(blocks, height);
}

// Without a threshold the analysis takes the default from the flight's own values. Inverted is
// passed as a given false, not left empty.
LaunchSettings rc2(std::optional<int> threshold = {}, bool inverted = false) {
    return {Channel::Rc2, threshold, inverted};
}

// Seconds per block at codes 29 and 158, written out so that the expected times do not come from
// samplePeriod(). They also give the windows: 9 x 1.0166 = 9.15 s fits into 10 s and a tenth block
// does not; 2 x 5.0027 is just over 10 s, so one block is left.
constexpr double Period29 = 1.0166;
constexpr double Period158 = 5.0027;

// Code 29, a window of 9 blocks: climbs from block 2, peaks at 9, then glides.
const std::vector<unsigned> Glide = {100, 100, 100, 120, 150, 180, 200, 215, 225, 230,
                                     228, 226, 224, 222, 220, 218, 216, 214, 212, 210};
// On in blocks 2 to 5. The stop is the first block that is off again, here 6, not the last one
// that is on.
const std::string SingleLaunch = "..MMMM..............";
} // namespace

TEST(LaunchAnalysis, MotorRunsAndStartHeights) {
    // The expected run, in block numbers and altitude counts. Both heights are gains over the
    // altitude at the start block: with Glide, 230 - 100 = 130 at the maximum and 200 - 100 = 100
    // at the stop. A run that lasts to the flight's end has neither a stop nor a height there.
    struct Run {
        int start;
        std::optional<int> stop;
        int maxBlock;
        double startHeight;
        std::optional<double> heightAtStop;
    };
    // The period must belong to the rate code of the flight in the same row, since all expected
    // times are block numbers times it.
    struct Case {
        const char* what;
        Recording flight;
        LaunchSettings settings;
        double period;
        std::vector<Run> runs;
    };
    // The last braces of a row hold start, stop, block of the maximum, start height and height at
    // the stop. In the inverted row the motor runs at 20 and rests at 180, so values below the
    // threshold of 100 count as on.
    const Case cases[] = {
        {"single launch", flight(29, Glide, SingleLaunch), rc2(), Period29, {{2, 6, 9, 130, 100}}},
        // Stopped at 6, the window holds blocks 7 to 15.
        {"maximum at the window's last block",
         flight(29, with(Glide, 15, 240), SingleLaunch),
         rc2(),
         Period29,
         {{2, 6, 15, 140, 100}}},
        {"maximum just after the window",
         flight(29, with(Glide, 16, 240), SingleLaunch),
         rc2(),
         Period29,
         {{2, 6, 9, 130, 100}}},
        {"inverted channel",
         flight(29, Glide, SingleLaunch, 20, 180),
         rc2(100, true),
         Period29,
         {{2, 6, 9, 130, 100}}},
        // The first run's window (to block 14) reaches into the second run and its higher peak.
        {"restart",
         flight(29, {100, 100, 100, 130, 160, 180, 190, 185, 180, 175,
                     170, 190, 210, 220, 218, 216, 214, 212, 210, 208},
                "..MMM.....MM........"),
         rc2(150),
         Period29,
         {{2, 5, 13, 120, 80}, {10, 12, 13, 50, 40}}},
        // The maximum is reached twice: its first block counts.
        {"run to the flight's end",
         flight(29, with(with(level(20), 17, 170), 19, 170), "..............MMMMMM"),
         rc2(),
         Period29,
         {{14, {}, 17, 70, {}}}},
        {"run from the first block",
         flight(29, Glide, "MMMMMMM............."),
         rc2(),
         Period29,
         {{0, 7, 9, 130, 115}}},
        // Code 158: the window after the stop at 3 is block 4 alone.
        {"5 s rate",
         flight(158, {50, 50, 80, 100, 110, 130, 90, 80}, ".MM....."),
         rc2(),
         Period158,
         {{1, 3, 4, 60, 50}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No units are passed, so heights stay in raw counts.
        const LaunchResult result = analyzeLaunch(c.flight, c.settings, {});
        EXPECT_FALSE(result.reason);
        // Fatal, because the loop below indexes the result by the expected runs.
        ASSERT_EQ(result.runs.size(), c.runs.size());
        for (size_t k = 0; k < c.runs.size(); ++k) {
            SCOPED_TRACE(k);
            const MotorRun& got = result.runs[k];
            const Run& want = c.runs[k];
            EXPECT_EQ(got.startBlock, want.start);
            EXPECT_NEAR(got.startTime, want.start * c.period, 1e-9);
            EXPECT_EQ(got.stopBlock, want.stop);
            // Fatal, because the run time is dereferenced next; a run without a stop must not have
            // one.
            ASSERT_EQ(got.runTime.has_value(), want.stop.has_value());
            if (want.stop) {
                // Measured from the start block to the stop block: for 2 to 6 that is 4 x 1.0166 =
                // 4.0664 s.
                EXPECT_NEAR(*got.runTime, (*want.stop - want.start) * c.period, 1e-9);
            }
            EXPECT_EQ(got.heightAtStop, want.heightAtStop);
            // Exact comparison works here because differences of whole counts have no rounding
            // error.
            EXPECT_EQ(got.startHeight, want.startHeight);
            EXPECT_EQ(got.maxBlock, want.maxBlock);
            EXPECT_NEAR(got.maxTime, want.maxBlock * c.period, 1e-9);
            // Every run after the first is a restart, also when it begins inside the window of the
            // run before.
            EXPECT_EQ(got.restart, k > 0);
            EXPECT_FALSE(got.points); // counts, no unit
        }
    }
}

// The window is a whole number of blocks after the stop. At code 12, 20 x 0.4913 = 9.83 s fits and
// 21 blocks would take 10.32 s.
TEST(LaunchAnalysis, WindowHoldsTheBlocksWithinTenSeconds) {
    struct Case {
        int code;
        int blocks;
    };
    for (const Case& c : {Case{1, 66}, Case{4, 40}, Case{12, 20}, Case{29, 9}, Case{158, 1}})
        EXPECT_EQ(launchWindowBlocks(c.code), c.blocks) << "code " << c.code;
    // The window's integer sample interval is the one of the time axis, at every code.
    for (int code = 0; code <= 255; ++code) {
        const long double period = samplePeriod(code);
        const int n = launchWindowBlocks(code);
        // The two bounds together allow a single value: the largest number of periods that does
        // not exceed 10 s. One block more or less breaks one of them.
        EXPECT_LE(n * period, 10.0L) << "code " << code;
        EXPECT_GT((n + 1) * period, 10.0L) << "code " << code;
    }
}

// The peak of 3001 is the stop block itself, so the maximum must take in that block and not only
// the window after it; start height and height at the stop are then equal. The offset of -50 drops
// out of the difference.
TEST(LaunchAnalysis, StartHeightInTheAltitudesUnitAndPoints) {
    // Counts 1000 to 3001 by the stop: 200.1 m at 0.1 m per count, whatever the offset.
    const Recording r = flight(12, {1000, 1000, 2000, 3001, 2500, 2400, 2300}, ".MM....", On, Off);
    // Points are expected for metres alone; feet are scaled in the same way but give none.
    struct Case {
        const char* what;
        ChannelUnit unit;
        double startHeight;
        std::optional<double> points;
    };
    const Case cases[] = {
        {"metres", {0.1, -50, QStringLiteral("m")}, 200.1, 100.3},
        {"feet", {0.1, -50, QStringLiteral("ft")}, 200.1, {}},
        {"no unit", {}, 2001, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChannelUnits units;
        units[channelIndex(Channel::Altitude)] = c.unit;
        const LaunchResult result = analyzeLaunch(r, rc2(), units);
        ASSERT_EQ(result.runs.size(), 1u);
        EXPECT_NEAR(result.runs[0].startHeight, c.startHeight, 1e-9);
        // The motor is off again at block 3, so the height at the stop is present and can be
        // dereferenced.
        EXPECT_NEAR(*result.runs[0].heightAtStop, c.startHeight, 1e-9);
        // Exact although the height is only near 200.1: the height is rounded to tenths before the
        // points are worked out, which removes the small error of the scaling.
        EXPECT_EQ(result.runs[0].points, c.points);
    }

    struct Points {
        double metres;
        double points;
    };
    // Half a point per metre up to 200 m, three points for each metre above. 123.44 rounds to
    // 123.4 and gives 61.7; 200.06 rounds to 200.1 and gives 100 + 0.1 x 3 = 100.3; 199.96 rounds
    // up to 200.0 and gives 100.
    const Points deductions[] = {
        {0, 0},          {123.44, 61.7},   {200, 100},    {200.04, 100}, // rounds to 200.0
        {200.06, 100.3}, {250, 100 + 150}, {199.96, 100},
    };
    for (const Points& p : deductions)
        EXPECT_DOUBLE_EQ(startHeightPoints(p.metres), p.points) << p.metres << " m";
}

// The rows sit on both sides of each limit: a run time of 30 s and a sample period of 0.5 s.
TEST(LaunchAnalysis, FlagsOfARun) {
    struct Case {
        const char* what;
        int code;
        std::string motor;
        bool longRun, coarse;
    };
    // Parentheses are needed: with braces, 29 and 'M' would be taken as two characters of the
    // string.
    const std::string m29(29, 'M'), m30(30, 'M');
    // A run to the end is timed up to the last block, so it needs one mark more than a stopped run
    // of the same length. Ten dots and 30 marks start at block 10 and end at 39, which is 29
    // periods.
    const Case cases[] = {
        // Code 29: 29 blocks are 29.48 s, 30 are 30.50 s.
        {"29 blocks to the stop", 29, m29 + std::string(11, '.'), false, true},
        {"30 blocks to the stop", 29, m30 + std::string(10, '.'), true, true},
        {"29 blocks to the flight's end", 29, std::string(10, '.') + m30, false, true},
        {"30 blocks to the flight's end", 29, std::string(9, '.') + m30 + "M", true, true},
        // Code 12 samples every 0.4913 s, code 13 every 0.5222 s.
        {"0,5 s rate", 12, ".MM.", false, false},
        {"code 13", 13, ".MM.", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The level altitude gives no climb, and the run is still found: the flags depend on its
        // duration and the rate.
        const LaunchResult result =
            analyzeLaunch(flight(uint8_t(c.code), level(c.motor.size()), c.motor), rc2(), {});
        ASSERT_EQ(result.runs.size(), 1u);
        EXPECT_EQ(result.runs[0].longMotorRun, c.longRun);
        EXPECT_EQ(result.runs[0].coarseSampling, c.coarse);
        EXPECT_FALSE(result.runs[0].restart);
    }

    MotorRun all;
    all.longMotorRun = all.restart = all.coarseSampling = true;
    // The order of the texts is fixed: run time, restart, sampling, whatever order the flags were
    // set in.
    EXPECT_EQ(launchFlagTexts(all), (QStringList{"Motorlaufzeit über 30 s", "Neustart",
                                                 "Abtastrate zu grob für eine genaue Starthöhe"}));
    EXPECT_TRUE(launchFlagTexts(MotorRun{}).isEmpty());
}

// The middle of the smallest and largest value is rounded down for a normal channel and up for an
// inverted one, and the motor runs strictly above or strictly below it. So 100 and 101 give 100
// with 101 above it, or 101 with 100 below it. Rounding the inverted case down would leave no
// value below the threshold.
TEST(LaunchAnalysis, DefaultThresholdIsTheMiddleOfTheChannel) {
    struct Case {
        std::vector<uint8_t> motor;
        bool inverted;
        int threshold;
        int runs;
    };
    // Inverted, the values 0, 200, 0 are two runs, since both outer blocks lie below 100. In the
    // last row, leaving out the final block would give a threshold of 0 instead of 100.
    const Case cases[] = {
        {{0, 200, 0}, false, 100, 1},
        {{0, 200, 0}, true, 100, 2},
        {{100, 101, 100}, false, 100, 1}, // one step either way still runs
        {{100, 101, 100}, true, 101, 2},
        {{0, 255}, false, 127, 1},
        {{0, 255}, true, 128, 1},
        {{150, 150, 150}, false, 150, 0}, // a channel that never moves
        {{150, 150, 150}, true, 150, 0},
        {{0, 0, 0, 201}, false, 100, 1}, // the last block counts
    };
    for (const Case& c : cases) {
        std::vector<DataBlock> blocks;
        for (uint8_t v : c.motor)
            blocks.push_back(channelBlock(100, 0, 0, 0, v));
        const Recording r = recordingOf(HoeheAndRc2, 29, blocks);
        // Asked directly here and again through the analysis below, which must arrive at the same
        // threshold when none is set.
        EXPECT_EQ(defaultThreshold(r, Channel::Rc2, c.inverted), c.threshold);
        const LaunchResult result = analyzeLaunch(r, rc2({}, c.inverted), {});
        EXPECT_EQ(result.threshold, c.threshold);
        // The casts make the values print as numbers; a uint8_t would go to the stream as a
        // character.
        EXPECT_EQ(int(result.runs.size()), c.runs)
            << int(c.motor.front()) << ".." << int(c.motor.back()) << " inverted " << c.inverted;
    }
}

// A result without runs carries a reason, its key, a German text and, once one was determined, the
// threshold.
TEST(LaunchAnalysis, ReasonsForNoMotorRun) {
    const Recording normal = flight(29, Glide, SingleLaunch);
    // On and off are both 150, so the motor marks have no effect and the default threshold equals
    // every value.
    const Recording still = flight(29, Glide, SingleLaunch, 150, 150);
    struct Case {
        const char* what;
        Recording flight;
        LaunchSettings settings;
        NoRunReason reason;
        const char* key;
        const char* text;
        // Empty when the settings or the channel are rejected, even if a number such as 256 was
        // given. The missing altitude still comes with the threshold of 100 taken from the flight.
        std::optional<int> threshold;
    };
    // The threshold of 200 equals the highest value and is not crossed, because the comparison is
    // strict. The text says "über" for a normal channel and "unter" for an inverted one.
    const Case cases[] = {
        {"no channel",
         normal,
         {},
         NoRunReason::NoMotorChannel,
         "noMotorChannel",
         "Kein Motorkanal eingestellt.",
         {}},
        {"not a receiver channel",
         normal,
         {Channel::Speed, {}, {}},
         NoRunReason::InvalidSettings,
         "invalidSettings",
         "Der Motorkanal muss RC1, RC2, RC3 oder RC4 sein.",
         {}},
        {"threshold too high",
         normal,
         rc2(256),
         NoRunReason::InvalidSettings,
         "invalidSettings",
         "Die Schwelle muss zwischen 0 und 255 liegen.",
         {}},
        {"threshold negative",
         normal,
         rc2(-1),
         NoRunReason::InvalidSettings,
         "invalidSettings",
         "Die Schwelle muss zwischen 0 und 255 liegen.",
         {}},
        {"channel not recorded",
         normal,
         {Channel::Rc3, {}, {}},
         NoRunReason::ChannelNotRecorded,
         "channelNotRecorded",
         "Der Motorkanal RC3 wurde in diesem Flug nicht aufgezeichnet.",
         {}},
        {"no altitude", flight(29, Glide, SingleLaunch, On, Off, 0x20), rc2(),
         NoRunReason::NoAltitude, "noAltitude",
         "Die Höhe wurde in diesem Flug nicht aufgezeichnet.", 100},
        {"channel never moves", still, rc2(), NoRunReason::NeverCrossesThreshold,
         "neverCrossesThreshold", "Kein Motorlauf: RC2 liegt nie über der Schwelle 150.", 150},
        {"never moves, inverted", still, rc2({}, true), NoRunReason::NeverCrossesThreshold,
         "neverCrossesThreshold", "Kein Motorlauf: RC2 liegt nie unter der Schwelle 150.", 150},
        {"threshold at the top", normal, rc2(200), NoRunReason::NeverCrossesThreshold,
         "neverCrossesThreshold", "Kein Motorlauf: RC2 liegt nie über der Schwelle 200.", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LaunchResult result = analyzeLaunch(c.flight, c.settings, {});
        EXPECT_TRUE(result.runs.empty());
        // Fatal, because the reason is dereferenced below.
        ASSERT_TRUE(result.reason);
        EXPECT_EQ(*result.reason, c.reason);
        EXPECT_EQ(noRunReasonKey(*result.reason), c.key);
        EXPECT_EQ(result.reasonText, QString::fromUtf8(c.text));
        EXPECT_EQ(result.threshold, c.threshold);
    }
}

// Channel, threshold and inversion are looked up separately, first in the given settings, then in
// the model's, then in the defaults, and each keeps a note of where it was found.
TEST(LaunchAnalysis, EachSettingFallsBackOnItsOwn) {
    using S = SettingSource;
    struct Case {
        const char* what;
        // In order of precedence, followed by the expected outcome.
        LaunchSettings given, model, defaults, values;
        LaunchSources sources;
    };
    // Differs from the built-in state in all three settings, so a value taken from here can be
    // told from one that was never set.
    const LaunchSettings defaults{Channel::Rc4, 120, true};
    // With nothing set, inversion becomes false while channel and threshold stay empty. An empty
    // threshold counts as a default and is later worked out from the flight.
    const Case cases[] = {
        {"nothing anywhere", {}, {}, {}, {{}, {}, false}, {S::Default, S::Default, S::Default}},
        {"user's defaults", {}, {}, defaults, defaults, {S::Default, S::Default, S::Default}},
        {"one from each",
         {Channel::Rc1, {}, {}},
         {Channel::Rc2, 90, {}},
         defaults,
         {Channel::Rc1, 90, true},
         {S::Option, S::Model, S::Default}},
        // A threshold of 0 and "not inverted" are settings, not gaps.
        {"zero and false are given",
         {{}, 0, {}},
         {{}, 90, false},
         defaults,
         {Channel::Rc4, 0, false},
         {S::Default, S::Option, S::Model}},
        {"threshold left to the flight",
         {Channel::Rc3, {}, true},
         {},
         {},
         {Channel::Rc3, {}, true},
         {S::Option, S::Default, S::Option}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ResolvedLaunchSettings r = resolveLaunchSettings(c.given, c.model, c.defaults);
        EXPECT_EQ(r.values, c.values);
        EXPECT_EQ(r.sources, c.sources);
    }
    EXPECT_EQ(settingSourceKey(S::Option), "option");
    EXPECT_EQ(settingSourceKey(S::Model), "model");
    EXPECT_EQ(settingSourceKey(S::Default), "default");
}
