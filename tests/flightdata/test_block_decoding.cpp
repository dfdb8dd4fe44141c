// Decoding the header and the blocks from their bytes on the wire.
#include "flightdata/BlockDecoding.h"
#include "support/FlightStreams.h"

#include <gtest/gtest.h>

using namespace flighttest;

TEST(BlockDecoding, EveryFlagCombinationReadsItsBytesIntoTheirFields) {
    const DataBlock s = sample(5);
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (int f = 0; f < 256; ++f) {
        SCOPED_TRACE(f);
        const auto flags = static_cast<uint8_t>(f);
        const Bytes wire = encode(s, flags);
        EXPECT_EQ(decodeBlock(wire.data(), flags), visible(s, flags));
        DownloadHeader h;
        h.flags = flags;
        // The size worked out from the flags alone has to match the encoded length, flags 0
        // included.
        EXPECT_EQ(h.blockSize(), int(wire.size()));
    }
}

// The first byte is shared: its low nibble goes with flag 0x02, its high nibble with 0x04. So 0xAB
// decodes to 0x0B under 0x03, 0xA0 under 0x05, and 0 under 0x01.
TEST(BlockDecoding, HighNibblesLoseTheNibblesOfChannelsNotRecorded) {
    const struct {
        uint8_t flags;
        Bytes wire;
        DataBlock block;
    } cases[] = {
        {0x03, {0xAB, 0x11}, {0x0B, 0x11, 0, 0, 0, 0, 0, 0, 0}},
        {0x05, {0xAB, 0x22}, {0xA0, 0, 0x22, 0, 0, 0, 0, 0, 0}},
        {0x07, {0xAB, 0x11, 0x22}, {0xAB, 0x11, 0x22, 0, 0, 0, 0, 0, 0}},
        {0x01, {0xAB}, {0x00, 0, 0, 0, 0, 0, 0, 0, 0}},
        {0x12, {0xAB, 0x33}, {0, 0xAB, 0, 0, 0, 0x33, 0, 0, 0}}, // no HighNibbles byte
    };
    for (const auto& c : cases) {
        // Cast to int so that the trace prints a number, not a character.
        SCOPED_TRACE(int(c.flags));
        EXPECT_EQ(decodeBlock(c.wire.data(), c.flags), c.block);
    }
}

TEST(BlockDecoding, HeaderFieldsAndTheAnnouncedCount) {
    const struct {
        const char* name;
        std::array<uint8_t, HeaderSize> bytes; // after the start marker
        DownloadHeader header;
        // The count is high byte first: 0x12, 0x34 gives 0x1234. Zero stands for 32768, the same
        // as 0x80, 0, which must not turn negative.
        int32_t announcedBytes;
    } cases[] = {
        {"whole header",
         {0xFF, 29, 0x12, 0x34, 1, 2, 3, 4},
         {0xFF, 29, 0x12, 0x34, {1, 2, 3, 4}},
         0x1234},
        {"count 0", {0x0F, 12, 0, 0, 0, 0, 0, 0}, {0x0F, 12, 0, 0, {0, 0, 0, 0}}, 32768},
        {"high byte only",
         {0x0F, 12, 0x80, 0, 9, 9, 9, 9},
         {0x0F, 12, 0x80, 0, {9, 9, 9, 9}},
         32768},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DownloadHeader h = decodeHeader(c.bytes);
        EXPECT_EQ(h, c.header);
        EXPECT_EQ(h.announcedBytes(), c.announcedBytes);
    }
}
