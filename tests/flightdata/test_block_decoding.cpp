// Decoding the header and the blocks from single receives, with a line that can fall silent.
#include "flightdata/BlockDecoding.h"
#include "support/FlightStreams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

using namespace flighttest;

namespace {
// Hands out the bytes given, then stays silent: a silent receive repeats the last byte.
class Line : public ByteReceiver {
  public:
    explicit Line(const Bytes& bytes = {}, uint8_t last = 0)
        : bytes_(bytes.begin(), bytes.end()), last_(last) {}
    uint8_t receiveOrRepeat() override {
        ++receives;
        if (!bytes_.empty()) {
            last_ = bytes_.front();
            bytes_.pop_front();
        }
        return last_;
    }
    void repeatOnSilence(uint8_t byte) override { last_ = byte; }
    size_t left() const { return bytes_.size(); }
    uint8_t repeated() const { return last_; }
    int receives = 0;

  private:
    std::deque<uint8_t> bytes_;
    uint8_t last_;
};
} // namespace

TEST(BlockDecoding, EveryFlagCombinationReadsItsBytesIntoTheirFields) {
    const DataBlock s = sample(5);
    for (int f = 0; f < 256; ++f) {
        SCOPED_TRACE(f);
        const auto flags = static_cast<uint8_t>(f);
        const Bytes wire = encode(s, flags);
        Line line(wire + Bytes{0x99}); // the next block's first byte stays on the line
        DataBlock got;
        std::memset(&got, 0xEE, sizeof got); // bytes the flags leave out are cleared
        EXPECT_EQ(readBlock(got, flags, line), int(wire.size()));
        EXPECT_EQ(line.receives, int(wire.size()));
        EXPECT_EQ(line.left(), 1u);
        EXPECT_EQ(got, visible(s, flags));
        DownloadHeader h;
        h.flags = flags;
        EXPECT_EQ(h.blockSize(), int(wire.size()));
    }
}

TEST(BlockDecoding, SilenceRepeatsTheMaskedHighNibbles) {
    // The nibble of a channel not recorded is cleared in the byte a silent read repeats, so the
    // silent reads after it store the masked byte, not the one received.
    const struct {
        uint8_t flags;
        DataBlock block;
        uint8_t rxAfter;
    } cases[] = {
        {0x03, {0x0B, 0x0B, 0, 0, 0, 0, 0, 0, 0}, 0x0B},
        {0x05, {0xA0, 0, 0xA0, 0, 0, 0, 0, 0, 0}, 0xA0},
        {0x07, {0xAB, 0xAB, 0xAB, 0, 0, 0, 0, 0, 0}, 0xAB},
        {0x01, {0x00, 0, 0, 0, 0, 0, 0, 0, 0}, 0x00},
        {0x12, {0, 0xAB, 0, 0, 0, 0xAB, 0, 0, 0}, 0xAB}, // no HighNibbles: nothing is masked
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.flags));
        Line silent({}, 0xAB);
        DataBlock b{};
        readBlock(b, c.flags, silent);
        EXPECT_EQ(b, c.block);
        EXPECT_EQ(silent.repeated(), c.rxAfter);
    }
}

TEST(BlockDecoding, SilenceInsideABlockRepeatsTheLastByte) {
    const DataBlock s = sample(6);
    const Bytes wire = encode(s, 0xFF);
    Line line(Bytes(wire.begin(), wire.begin() + 4));
    DataBlock b{};
    EXPECT_EQ(readBlock(b, 0xFF, line), 9);
    EXPECT_EQ(b, (DataBlock{s.highNibbles, s.altitudeLow, s.speedLow, s.ad2High, s.ad2High,
                            s.ad2High, s.ad2High, s.ad2High, s.ad2High}));
}

TEST(BlockDecoding, HeaderTakesEightReceivesAndSilenceRepeatsTheByteBefore) {
    const struct {
        const char* name;
        Bytes line; // after the start marker
        DownloadHeader header;
        int32_t announcedBytes;
    } cases[] = {
        {"whole header",
         {0xFF, 29, 0x12, 0x34, 1, 2, 3, 4, 0x55},
         {0xFF, 29, 0x12, 0x34, {1, 2, 3, 4}},
         0x1234},
        {"count 0", {0x0F, 12, 0, 0, 0, 0, 0, 0}, {0x0F, 12, 0, 0, {0, 0, 0, 0}}, 32768},
        {"high byte only",
         {0x0F, 12, 0x80, 0, 9, 9, 9, 9},
         {0x0F, 12, 0x80, 0, {9, 9, 9, 9}},
         32768},
        {"last byte missing", {0, 12, 0, 100, 7, 8, 9}, {0, 12, 0, 100, {7, 8, 9, 9}}, 100},
        {"silent after the rate",
         {0x03, 0x1D},
         {0x03, 0x1D, 0x1D, 0x1D, {0x1D, 0x1D, 0x1D, 0x1D}},
         0x1D1D},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Line line(c.line);
        const DownloadHeader h = readHeader(line);
        EXPECT_EQ(h, c.header);
        EXPECT_EQ(line.receives, 8);
        EXPECT_EQ(line.left(), c.line.size() > 8 ? c.line.size() - 8 : 0u);
        EXPECT_EQ(h.announcedBytes(), c.announcedBytes);
    }
}
