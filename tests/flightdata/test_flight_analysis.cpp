// What the analysis window computes, as known answers from small made-up flights: the channels a
// header recorded, the time axis, units, the statistics of a range and the spreadsheet rows.
#include "flightdata/ChartGeometry.h"
#include "flightdata/FlightAnalysis.h"
#include "support/FlightStreams.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
using flighttest::channelBlock;
using flighttest::climbAndSink;
using flighttest::recordingOf;

// The period of rate code 12, climbAndSink()'s: a one-second step is two blocks.
constexpr double Period12 = 0.4913;

// Höhe counts half a metre a step from -5 m, so raw 15 is 2.5 m; Speed doubles, so raw 5 is 10
// km/h. The other channels stay raw.
ChannelUnits metres() {
    ChannelUnits u;
    u[channelIndex(Channel::Altitude)] = {0.5, -5, QStringLiteral("m")};
    u[channelIndex(Channel::Speed)] = {2, 0, QStringLiteral("km/h")};
    return u;
}

QStringList names(const std::vector<Channel>& channels) {
    QStringList out;
    for (Channel c : channels)
        out << channelName(c);
    return out;
}
} // namespace

TEST(FlightAnalysis, ChannelsComeFromTheHeaderFlags) {
    struct Case {
        uint8_t flags;
        QStringList channels;
    };
    // Bit 0 stands for no channel; bits 1 to 7 are Höhe, Speed, AD2 and RC1 to RC4 in this order.
    // 0x16 has bits 1, 2 and 4: Höhe, Speed and RC1.
    const Case cases[] = {
        {0x00, {}},
        {0x01, {}}, // the high nibbles alone are no channel
        {0x03, {"Höhe"}},
        {0x16, {"Höhe", "Speed", "RC1"}},
        {0xA8, {"AD2", "RC2", "RC4"}},
        {0xFF, {"Höhe", "Speed", "AD2", "RC1", "RC2", "RC3", "RC4"}},
    };
    for (const Case& c : cases) {
        DownloadHeader h;
        h.flags = c.flags;
        EXPECT_EQ(names(recordedChannels(h)), c.channels) << int(c.flags);
    }
}

TEST(FlightAnalysis, ReadoutNamesEveryRecordedChannelWithItsValue) {
    // Every value different, so a byte read for the wrong channel shows.
    const Recording all =
        recordingOf(0xFF, 29, {channelBlock(0), channelBlock(0xABC, 0x123, 0x456, 1, 2, 3, 4)});
    EXPECT_EQ(readoutText(all, 1, {}),
              "Zeit 0:01,02   Höhe 2748   Speed 291   AD2 1110   RC1 1   RC2 2   RC3 3   RC4 4");

    const Recording r = climbAndSink();
    EXPECT_EQ(readoutText(r, 3, {}), "Zeit 0:01,47   Höhe 15   Speed 5");
    EXPECT_EQ(readoutText(r, 3, metres()), "Zeit 0:01,47   Höhe 2,5 m   Speed 10 km/h");
    // Past the end reads the last block.
    EXPECT_EQ(readoutText(r, 99, {}), "Zeit 0:03,44   Höhe 16   Speed 5");
}

TEST(FlightAnalysis, TimeLabels) {
    struct Case {
        double seconds;
        int decimals;
        const char* label;
    };
    // The time is rounded to the decimals shown before it is split into fields: 59.5 s becomes 60
    // and then 1:00, not 0:60, and 3599.96 s becomes 3600.0 and gains an hours field. A value that
    // rounds to zero has no minus sign, and hours run on past 24: 131072 s is 36 h 24 min 32 s.
    const Case cases[] = {
        {0, 0, "0:00"},
        {59.4, 0, "0:59"},
        {59.5, 0, "1:00"},
        {61.25, 1, "1:01,3"},
        {599, 0, "9:59"},
        {3599, 0, "59:59"},
        {3599.96, 1, "1:00:00,0"},
        {3725, 0, "1:02:05"},
        {36061, 0, "10:01:01"},
        {1.5, 2, "0:01,50"},
        {0.004, 2, "0:00,00"},
        {-5, 0, "-0:05"},
        {-0.001, 0, "0:00"},
        {131072, 0, "36:24:32"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(timeLabel(c.seconds, c.decimals), QString::fromUtf8(c.label))
            << c.seconds << " s, " << c.decimals << " decimals";
    EXPECT_EQ(timeLabel(61.25, 1, u'.'), "1:01.3");
}

TEST(FlightAnalysis, TimeAxisTitleSaysWhatItsLabelsShow) {
    struct Case {
        double lastTick;
        int decimals;
        const char* title;
    };
    // The title goes by the last tick as labelled, not by its raw time: with one decimal 3599.94 s
    // still reads 59:59,9, while 3599.96 s rounds to an hour.
    const Case cases[] = {
        {0, 0, "Zeit (min:s)"},         {3599, 0, "Zeit (min:s)"},   {3599.94, 1, "Zeit (min:s)"},
        {3599.96, 1, "Zeit (h:min:s)"}, // labelled 1:00:00,0
        {3599.5, 0, "Zeit (h:min:s)"},  {3600, 0, "Zeit (h:min:s)"}, {131072, 0, "Zeit (h:min:s)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(timeAxisTitle(c.lastTick, c.decimals), c.title) << c.lastTick;
}

TEST(FlightAnalysis, TimeTickStepsAndTheirDecimals) {
    struct Case {
        double span;
        int ticks;
        double step;
        int decimals;
    };
    // The step is the next round one at or above span / ticks: 600 s in 8 is 75 s and gives 120 s,
    // 0.3 s in 5 is 0.06 s and gives 0.1 s. The longest here is 518400 s, six days. An empty span
    // or no ticks gives 1 s, so the axis still has a usable step.
    const Case cases[] = {
        {60, 6, 10, 0},        {600, 8, 120, 0},    {7200, 6, 1800, 0}, {45, 3, 15, 0},
        {1, 10, 0.1, 1},       {0.3, 5, 0.1, 1},    {2, 5, 0.5, 1},     {0.2, 10, 0.02, 2},
        {131072, 8, 21600, 0}, {1e6, 2, 518400, 0}, {0, 5, 1, 0},       {10, 0, 1, 0},
    };
    for (const Case& c : cases) {
        const double step = timeTickStep(c.span, c.ticks);
        EXPECT_DOUBLE_EQ(step, c.step) << c.span << " s in " << c.ticks;
        EXPECT_EQ(timeStepDecimals(step), c.decimals) << step;
    }
}

TEST(FlightAnalysis, ViewStaysWithinTheFlight) {
    struct Case {
        TimeSpan view;
        TimeSpan kept;
    };
    // The flight is 100 s long and the least span is 1 s. Moving a view keeps its width: -5 to 5
    // becomes 0 to 10. The narrow view has its centre at 50.05 and is widened to half a second on
    // each side of it.
    const Case cases[] = {
        {{10, 20}, {10, 20}},         // inside
        {{-5, 5}, {0, 10}},           // moved back from the start
        {{95, 105}, {90, 100}},       // and from the end
        {{-50, 200}, {0, 100}},       // wider than the flight
        {{50, 50.1}, {49.55, 50.55}}, // narrower than the least span, around its centre
        {{20, 10}, {0, 100}},         // reversed: the whole flight
        {{NAN, 5}, {0, 100}},
    };
    for (const Case& c : cases) {
        const TimeSpan kept = clampView(c.view, 100, 1);
        EXPECT_NEAR(kept.lower, c.kept.lower, 1e-9) << c.view.lower << ".." << c.view.upper;
        EXPECT_NEAR(kept.upper, c.kept.upper, 1e-9) << c.view.lower << ".." << c.view.upper;
    }
    // A flight of one block still has a span to show.
    EXPECT_EQ(clampView({0, 0}, 0, 2), (TimeSpan{0, 2}));
}

TEST(FlightAnalysis, RangesAndBlocksInTheRecording) {
    // The bounds are put in order and held within 0 and the last block, the third argument; both
    // ends belong to the range.
    EXPECT_EQ(normalizedRange(5, 2, 10), (BlockRange{2, 5}));
    EXPECT_EQ(normalizedRange(-3, 20, 10), (BlockRange{0, 10}));
    EXPECT_EQ(normalizedRange(4, 4, 0), (BlockRange{0, 0}));
    // The nearest block is taken: the middle between blocks 1 and 2 is at 0.73695 s, so 0.74 s is
    // past it and 0.73 s before it. Times outside the flight are held at its ends and NAN gives
    // block 0, so the result can serve as an index.
    EXPECT_EQ(blockAt(0.74, Period12, 7), 2); // 1.506 periods
    EXPECT_EQ(blockAt(0.73, Period12, 7), 1);
    EXPECT_EQ(blockAt(-1, Period12, 7), 0);
    EXPECT_EQ(blockAt(100, Period12, 7), 7);
    EXPECT_EQ(blockAt(NAN, Period12, 7), 0);
}

TEST(FlightAnalysis, DecimalsAsTheUserTypesThem) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // Comma and point both count as the decimal sign, but one at a time, so a thousands point
    // makes the text invalid. Exponents are refused too. An empty optional means that the text is
    // no number, not that it is zero.
    const Case cases[] = {
        {"0,5", 0.5}, {"0.5", 0.5},    {"-2", -2},     {"+3,25", 3.25}, {" 1 ", 1},
        {",5", 0.5},  {"1.000,5", {}}, {"", {}},       {"abc", {}},     {"1e3", {}},
        {"-", {}},    {"1-2", {}},     {"\u0661", {}}, // a digit of another script
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseDecimal(QString::fromUtf8(c.text)), c.value) << c.text;
}

TEST(FlightAnalysis, UnitsRefuseAScaleOfZeroAndUnreadableUnits) {
    // An empty text means that the unit is accepted. A factor of 0 would turn every raw value into
    // the offset.
    EXPECT_EQ(unitError({0, 0, QStringLiteral("m")}), "Der Faktor darf nicht 0 sein.");
    EXPECT_EQ(unitError({NAN, 0, {}}), "Faktor und Offset müssen Zahlen sein.");
    EXPECT_EQ(unitError({1, INFINITY, {}}), "Faktor und Offset müssen Zahlen sein.");
    EXPECT_EQ(unitError({1, 0, QStringLiteral("m\n")}),
              "Die Einheit darf keine Steuerzeichen enthalten.");
    EXPECT_EQ(unitError({1, 0, QString(17, u'm')}),
              "Die Einheit darf höchstens 16 Zeichen lang sein.");
    EXPECT_EQ(unitError({-0.25, 3, QStringLiteral("m/s²")}), "");
    EXPECT_TRUE(ChannelUnit{}.isRaw());
    // A unit's name alone is enough to make it not raw, though factor 1 and offset 0 leave the
    // values unchanged.
    EXPECT_FALSE((ChannelUnit{1, 0, QStringLiteral("m")}.isRaw()));
}

TEST(FlightAnalysis, ValuesInUnitsAreWrittenExactly) {
    struct Case {
        ChannelUnit unit;
        unsigned raw;
        const char* text;
    };
    // The number of decimals follows from factor and offset, not from the value: 0.3048 has four,
    // so 1000 gives 304,8000, and with factor 1 the offset 0.5 asks for one. 0.001 * 4 - 0.004 can
    // miss 0 by a rounding error, and the sign of such a rest must not show.
    const Case cases[] = {
        {{}, 4095, "4095"},
        {{0.1, 0, {}}, 1234, "123,4"},
        {{0.3048, 0, {}}, 1000, "304,8000"},
        {{1, 0.5, {}}, 3, "3,5"},
        {{2.5, -10, {}}, 4, "0,0"},
        {{-1, 0, {}}, 7, "-7"},
        {{0.001, -0.004, {}}, 4, "0,000"}, // no "-0,000" from the rounding
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatNumber(c.unit.value(c.raw), valueDecimals(c.unit)), c.text)
            << c.unit.scale << " " << c.unit.offset << " " << c.raw;
    // Six decimals are the most, whether the factor is tiny or has no end, as 1/3.
    EXPECT_EQ(valueDecimals({1e-9, 0, {}}), 6);
    EXPECT_EQ(valueDecimals({1.0 / 3, 0, {}}), 6);
    EXPECT_EQ(plainNumber(0.3048), "0,3048");
    EXPECT_EQ(plainNumber(-100), "-100");
    // plainNumber() is not held to six decimals and writes no exponent.
    EXPECT_EQ(plainNumber(1e-9), "0,000000001");
    EXPECT_EQ(formatNumber(-1.25, 2, u'.'), "-1.25");
    EXPECT_EQ(channelTitle(Channel::Altitude, {1, 0, QStringLiteral("m")}), "Höhe [m]");
    EXPECT_EQ(channelTitle(Channel::Rc3, {2, 0, {}}), "RC3");
}

TEST(FlightAnalysis, StatisticsOfARange) {
    const Recording r = climbAndSink(); // Höhe 10 12 11 15 20 18 14 16, Speed 5
    // A step is two blocks at this rate, as 1 / 0.4913 rounds to 2: 0.9826 s, not quite a second.
    const double stepTime = 2 * Period12;
    struct Case {
        const char* what;
        BlockRange range;
        ChannelUnits units;
        double min, max, mean, gained, climb;
        std::optional<double> climbRate, sinkRate;
    };
    ChannelUnits inverted;
    inverted[0] = {-1, 0, {}};
    // gained is the highest value less the first one, so blocks 3 to 5 gain 20 - 15 = 5 although
    // they end at 18. totalClimb adds up the rising steps: 1 + 9 + 2 = 12. With factor 0.5 both
    // are halved and the offset falls out. A range shorter than one step has no rates rather than
    // rates of 0.
    const Case cases[] = {
        // Steps 10->11, 11->20, 20->14, then the shorter last one 14->16.
        {"whole flight", {0, 7}, {}, 10, 20, 14.5, 10, 1 + 9 + 2, 9 / stepTime, 6 / stepTime},
        {"in metres", {0, 7}, metres(), 0, 5, 2.25, 5, 6, 4.5 / stepTime, 3 / stepTime},
        {"upside down", {0, 7}, inverted, -20, -10, -14.5, 0, 6, 6 / stepTime, 9 / stepTime},
        // One window only: it climbs, so the highest sink rate is negative.
        {"one second", {3, 5}, {}, 15, 20, 53.0 / 3, 5, 3, 3 / stepTime, -3 / stepTime},
        {"shorter than a second", {4, 5}, {}, 18, 20, 19, 0, 0, {}, {}},
        {"zero length", {4, 4}, {}, 20, 20, 20, 0, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RangeStats s = rangeStats(r, c.range, c.units);
        EXPECT_EQ(s.range, c.range);
        EXPECT_NEAR(s.start, c.range.first * Period12, 1e-12);
        // The distance from the first block to the last, one period less than the number of blocks
        // would give.
        EXPECT_NEAR(s.duration, (c.range.last - c.range.first) * Period12, 1e-12);
        ASSERT_EQ(s.channels.size(), 2u);
        EXPECT_EQ(s.channels[0].channel, Channel::Altitude);
        EXPECT_DOUBLE_EQ(s.channels[0].minimum, c.min);
        EXPECT_DOUBLE_EQ(s.channels[0].maximum, c.max);
        EXPECT_DOUBLE_EQ(s.channels[0].mean, c.mean);
        ASSERT_TRUE(s.altitude);
        EXPECT_DOUBLE_EQ(s.altitude->gained, c.gained);
        EXPECT_DOUBLE_EQ(s.altitude->totalClimb, c.climb);
        EXPECT_EQ(s.altitude->maxClimbRate.has_value(), c.climbRate.has_value());
        EXPECT_EQ(s.altitude->maxSinkRate.has_value(), c.sinkRate.has_value());
        if (c.climbRate) {
            EXPECT_NEAR(*s.altitude->maxClimbRate, *c.climbRate, 1e-9);
        }
        if (c.sinkRate) {
            EXPECT_NEAR(*s.altitude->maxSinkRate, *c.sinkRate, 1e-9);
        }
    }
}

TEST(FlightAnalysis, RatesAndClimbStepOverAboutOneSecond) {
    // n = max(1, round(1 / period)): code 0 (0.1205 s) steps 8 blocks, code 29 (1.0166 s) one,
    // code 255 (8.0 s) one.
    EXPECT_EQ(secondStep(samplePeriod(0)), 8);
    EXPECT_EQ(secondStep(samplePeriod(1)), 7);
    EXPECT_EQ(secondStep(samplePeriod(29)), 1);
    EXPECT_EQ(secondStep(samplePeriod(255)), 1);

    // A saw of period 2 blocks at code 29: every step rises or falls, so all of them count.
    std::vector<DataBlock> saw;
    // Even blocks are 10, odd ones 30: nine blocks rise four times and end where they began.
    for (int i = 0; i < 9; ++i)
        saw.push_back(channelBlock(i % 2 ? 30 : 10));
    const RangeStats s = rangeStats(recordingOf(0x03, 29, saw), {0, 8}, {});
    EXPECT_DOUBLE_EQ(s.altitude->totalClimb, 4 * 20);
    const double period29 = static_cast<double>(samplePeriod(29));
    EXPECT_NEAR(*s.altitude->maxClimbRate, 20 / period29, 1e-9);
    EXPECT_NEAR(*s.altitude->maxSinkRate, 20 / period29, 1e-9);

    // At code 1 a step is 7 blocks: the saw's teeth within it do not count. Blocks 0 to 7 rise
    // by 20, the last, shorter step (7 to 8) falls.
    const RangeStats fast = rangeStats(recordingOf(0x03, 1, saw), {0, 8}, {});
    EXPECT_DOUBLE_EQ(fast.altitude->totalClimb, 20);
    EXPECT_NEAR(*fast.altitude->maxClimbRate, 20 / (7 * static_cast<double>(samplePeriod(1))),
                1e-9);
}

TEST(FlightAnalysis, FlightsWithoutSomeChannelsOrWithOneBlock) {
    // No Höhe: no altitude figures, the other channels as usual.
    const Recording rcOnly =
        recordingOf(0x30, 29, {channelBlock(0, 0, 0, 100, 7), channelBlock(0, 0, 0, 110, 9)});
    const RangeStats s = rangeStats(rcOnly, {0, 1}, {});
    EXPECT_FALSE(s.altitude);
    ASSERT_EQ(s.channels.size(), 2u);
    // The list holds the recorded channels alone: flags 0x30 are RC1 and RC2, so RC2 is at index
    // 1, with the mean (7 + 9) / 2.
    EXPECT_EQ(s.channels[1].channel, Channel::Rc2);
    EXPECT_DOUBLE_EQ(s.channels[1].mean, 8);

    // One block: a range of zero length at the flight's start.
    const Recording one = recordingOf(0x03, 29, {channelBlock(1234)});
    const RangeStats o = rangeStats(one, {0, 5}, {});
    EXPECT_EQ(o.range, (BlockRange{0, 0}));
    EXPECT_EQ(o.duration, 0);
    EXPECT_DOUBLE_EQ(o.channels[0].mean, 1234);
    // A single block still has altitude figures, but no step to take a rate from.
    EXPECT_FALSE(o.altitude->maxClimbRate);
    EXPECT_EQ(spreadsheetCsv(one, {0, 0}, {}, GermanSpreadsheet),
              "\xEF\xBB\xBFZeit [s];Höhe\r\n0,000;1234\r\n");
}

TEST(FlightAnalysis, SpreadsheetRows) {
    const Recording r = climbAndSink();
    struct Case {
        const char* what;
        ChannelUnits units;
        SpreadsheetFormat format;
        const char* text;
    };
    // The semicolon separates the German columns, so a unit that contains one must be quoted; a
    // quote within quotes is doubled.
    ChannelUnits awkward;
    awkward[0] = {1, 0, QStringLiteral("m;s")};
    awkward[1] = {1, 0, QStringLiteral("\"x\"")};
    // Block 2 is at 2 * 0.4913 = 0.9826 s, written 0,983. In metres Höhe has one decimal from its
    // factor 0.5, so raw 20 is written 5.0 and not 5; Speed with factor 2 has none.
    const Case cases[] = {
        {"raw, German",
         {},
         GermanSpreadsheet,
         "Zeit [s];Höhe;Speed\r\n0,983;11;5\r\n1,474;15;5\r\n1,965;20;5\r\n"},
        {"units, English", metres(), EnglishSpreadsheet,
         "Zeit [s],Höhe [m],Speed [km/h]\r\n0.983,0.5,10\r\n1.474,2.5,10\r\n1.965,5.0,10\r\n"},
        {"units that need quotes", awkward, GermanSpreadsheet,
         "Zeit [s];\"Höhe [m;s]\";\"Speed [\"\"x\"\"]\"\r\n0,983;11;5\r\n1,474;15;5\r\n"
         "1,965;20;5\r\n"},
    };
    for (const Case& c : cases) {
        const QByteArray csv = spreadsheetCsv(r, {2, 4}, c.units, c.format);
        EXPECT_EQ(csv, QByteArray("\xEF\xBB\xBF") + c.text) << c.what;
    }

    // The time counts from the flight's start, with three decimals, for any range.
    std::vector<DataBlock> blocks(4000, channelBlock(1));
    // The last of 4000 blocks is number 3999: the rows before the range are left out but do not
    // restart the time.
    const QByteArray longer =
        spreadsheetCsv(recordingOf(0x03, 255, blocks), {3999, 3999}, {}, GermanSpreadsheet);
    EXPECT_TRUE(longer.endsWith("\r\n31992,000;1\r\n")) << longer.toStdString(); // 3999 * 8 s
}

TEST(FlightAnalysis, SpreadsheetFormatFollowsTheLanguage) {
    // French gets the same format as German, with semicolon and decimal comma; the C locale gets
    // the English one, with comma and point.
    EXPECT_EQ(spreadsheetFormatFor(QLocale(QLocale::German, QLocale::Germany)), GermanSpreadsheet);
    EXPECT_EQ(spreadsheetFormatFor(QLocale(QLocale::French, QLocale::France)), GermanSpreadsheet);
    EXPECT_EQ(spreadsheetFormatFor(QLocale(QLocale::English, QLocale::UnitedStates)),
              EnglishSpreadsheet);
    EXPECT_EQ(spreadsheetFormatFor(QLocale::c()), EnglishSpreadsheet);
}
