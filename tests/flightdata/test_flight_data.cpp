// The values derived from a block, rounding, the configuration record and the download header.
#include "flightdata/FlightData.h"

#include <gtest/gtest.h>

// Checks pure conversions against tables of fixed inputs and results: recorded bytes into channel
// values, a long double into an int, and configuration and header bytes into channels, rates and
// sizes. Each test builds its own table and loops over it with EXPECT checks, so one failing row
// does not hide the next. No state is shared, so the tests can run in any order. Rate items and
// rate codes are checked in both directions by separate tables that must stay in step.
TEST(DataBlock, DerivedValues) {
    struct Case {
        DataBlock b;
        // For the bytes 0x2A 0x10 0x05 the low nibble of the first tops the altitude, 0xA10 =
        // 2576, and its high nibble tops the speed, 0x205 = 517. The chart height is the altitude
        // divided by 32 with the remainder dropped: 2576 gives 80, and 31 gives 0.
        unsigned altitude, speed, ad2, chart;
    } cases[] = {
        {{0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, 4095, 4095, 0, 127},
        {{0, 0, 0, 0xA3, 0x10, 0, 0, 0, 0}, 0, 0, 0x310, 0}, // AD2's high nibble does not count
        {{0, 31, 0, 0, 0, 0, 0, 0, 0}, 31, 0, 0, 0},
        {{0, 32, 0, 0, 0, 0, 0, 0, 0}, 32, 0, 0, 1},
        {{0x2A, 0x10, 0x05, 0x01, 0xF4, 10, 20, 30, 40}, 2576, 517, 500, 80},
        {{0x0F, 0xFF, 0x00, 0, 0, 0, 0, 0, 0}, 4095, 0, 0, 127}, // no speed recorded
    };
    for (const auto& c : cases) {
        EXPECT_EQ(altitude(c.b), c.altitude);
        EXPECT_EQ(speed(c.b), c.speed);
        EXPECT_EQ(ad2(c.b), c.ad2);
        EXPECT_EQ(chartHeight(c.b), c.chart);
    }
}

TEST(Round, HalvesGoToTheEvenNeighbour) {
    // Rounding halves up would turn 2.5 into 3 and -1.5 into -1. The last three values are no
    // exact halves and go to the nearest integer.
    const std::pair<long double, int> cases[] = {
        {2.5L, 2}, {3.5L, 4}, {-0.5L, 0}, {-1.5L, -2}, {2.114L, 2}, {498.94L, 499}, {0.4999L, 0}};
    for (auto [v, r] : cases)
        EXPECT_EQ(roundHalfEven(v), r) << double(v);
}

TEST(ConfigRecord, FlagsAndRateComposedFromTheChannels) {
    const struct {
        ChannelChoice choice;
        // Bit 0x01 is set while telemetry is off. Telemetry clears it and brings altitude and
        // speed (0x06) along, but AD2 (0x08) only if chosen. Telemetry with RC3 alone therefore
        // gives 0x06 + 0x40 = 0x46.
        uint8_t flags;
    } flags[] = {
        {{false, true, true, true, {true, false, false, false}}, 0x1F},
        {{false, false, false, false, {false, false, false, false}}, 0x01},
        {{false, true, false, false, {false, true, true, true}}, 0xE3},
        {{true, true, true, true, {false, false, false, false}}, 0x0E},
        {{true, false, false, true, {false, false, false, false}}, 0x0E}, // Höhe, Speed implied
        {{true, false, false, false, {false, false, true, false}}, 0x46},
    };
    for (const auto& c : flags)
        EXPECT_EQ(composeConfigFlags(c.choice), c.flags) << int(c.flags);

    const struct {
        int item;
        // An item outside 0 to 4 falls back to 29, the code of item 3.
        uint8_t code;
    } rates[] = {{0, 1}, {1, 4}, {2, 12}, {3, 29}, {4, 158}, {-1, 29}, {5, 29}};
    for (const auto& c : rates)
        EXPECT_EQ(rateCodeForItem(c.item), c.code) << c.item;
}

TEST(ConfigRecord, RateCodesSelectItemsByThreshold) {
    const struct {
        uint8_t code;
        // The rows sit on both sides of each threshold: codes up to 2, 8, 20 and 100 end a range.
        // A code made by rateCodeForItem lands in its own item's range, as 12 does in 9 to 20.
        int item;
    } cases[] = {{0, 0},  {2, 0},  {3, 1},   {8, 1},   {9, 2},
                 {20, 2}, {21, 3}, {100, 3}, {101, 4}, {255, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(rateItemForCode(c.code), c.item) << int(c.code);
}

TEST(ConfigRecord, ChannelsShownAfterARead) {
    const struct {
        ConfigRecord record;
        // With bit 0x01 clear AD2 is shown even where its own bit 0x08 is clear, as in 0x36.
        bool telemetry, altitude, speed, ad2;
        std::array<bool, 4> rc;
    } cases[] = {
        {{15, 12, 0, 3}, false, true, true, true, {false, false, false, false}},
        {{0x37, 12, 0, 0}, false, true, true, false, {true, true, false, false}},
        {{14, 29, 0, 0}, true, true, true, true, {false, false, false, false}},
        {{0x36, 29, 0, 0}, true, true, true, true, {true, true, false, false}}, // RC bits stay
        {{0x01, 0, 0, 0}, false, false, false, false, {false, false, false, false}},
    };
    for (const auto& c : cases) {
        const ChannelChoice shown = channelsShown(c.record);
        EXPECT_EQ(shown.telemetry, c.telemetry) << int(c.record.flags);
        EXPECT_EQ(shown.altitude, c.altitude) << int(c.record.flags);
        EXPECT_EQ(shown.speed, c.speed) << int(c.record.flags);
        EXPECT_EQ(shown.ad2, c.ad2) << int(c.record.flags);
        EXPECT_EQ(shown.rc, c.rc) << int(c.record.flags);
    }
    EXPECT_TRUE((ConfigRecord{0, 255, 0, 0}).announcesDirectTransfer());
    EXPECT_FALSE((ConfigRecord{0, 254, 0, 0}).announcesDirectTransfer());
    // The third byte is the high one: 2 * 256 + 3 = 515.
    EXPECT_EQ((ConfigRecord{15, 12, 2, 3}).count(), 515);
}

TEST(DownloadHeader, AnnouncedBytesBlockSizeAndBlocks) {
    const struct {
        uint8_t flags;
        uint16_t count;
        int32_t bytes;
        int size;
        // The bytes are divided by the block size and rounded up, then capped at 16384. A count of
        // 0 stands for 32768 bytes, and 32768 / 5 = 6553.6 gives 6554.
        std::optional<int> blocks;
    } cases[] = {
        {0xFF, 18, 18, 9, 2},
        {0xFF, 10, 10, 9, 2}, // a block cut by the count is still a block
        {0x0F, 0, 32768, 5, 6554},
        {0x03, 0, 32768, 2, 16384},
        {0x01, 0xFFFF, 65535, 1, 16384}, // at most the blocks a recording holds
        {0x06, 20, 20, 2, 10},
        {0x00, 100, 100, 0, std::nullopt}, // no block bytes: no total
    };
    for (const auto& c : cases) {
        DownloadHeader h;
        h.flags = c.flags;
        h.countHi = uint8_t(c.count >> 8);
        h.countLo = uint8_t(c.count & 0xFF);
        EXPECT_EQ(h.announcedBytes(), c.bytes) << int(c.flags) << " " << c.count;
        EXPECT_EQ(h.blockSize(), c.size) << int(c.flags);
        EXPECT_EQ(h.announcedBlocks(), c.blocks) << int(c.flags) << " " << c.count;
    }
}
