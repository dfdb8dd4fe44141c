#pragma once
// What the logger sends and what the program keeps of it: the configuration record, the
// download header, the blocks of a recording, and the export range marked on the chart.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

constexpr int MaxBlocks = 16384;

// One sample as the logger sends it; bytes a recording lacks stay 0.
struct DataBlock {
    uint8_t highNibbles; // bits 0-3: altitude bits 8-11; bits 4-7: speed bits 8-11
    uint8_t altitudeLow;
    uint8_t speedLow;
    uint8_t ad2High; // only bits 0-3 carry a value
    uint8_t ad2Low;
    uint8_t rc1;
    uint8_t rc2;
    uint8_t rc3;
    uint8_t rc4;
    bool operator==(const DataBlock&) const = default;
};
static_assert(sizeof(DataBlock) == 9, "a block is 9 bytes on the wire and in memory");

inline unsigned altitude(const DataBlock& b) {
    return (b.highNibbles & 0x0Fu) * 256u + b.altitudeLow;
}
inline unsigned speed(const DataBlock& b) {
    return (b.highNibbles & 0xF0u) * 16u + b.speedLow;
}
inline unsigned ad2(const DataBlock& b) {
    return (b.ad2High & 0x0Fu) * 256u + b.ad2Low;
}
// The row unit of the altitude chart: 32 altitude counts.
inline unsigned chartHeight(const DataBlock& b) {
    return altitude(b) / 32u;
}

// Nearest integer, halves to the even neighbour.
int roundHalfEven(long double v);

// The logger's four-byte configuration record. Bit 0 of the flags set means telemetry off;
// bits 1 to 7 are the channels Höhe, Speed, AD2, RC1 to RC4.
struct ConfigRecord {
    uint8_t flags = 0;
    uint8_t rate = 0; // sample-rate code
    uint8_t countHi = 0;
    uint8_t countLo = 0;
    int count() const { return countHi * 256 + countLo; }
    bool telemetry() const { return (flags & 0x01) == 0; }
    // 0 and 255 in front announce a Palm-Pilot or button logger that sends its data unasked.
    bool announcesDirectTransfer() const { return flags == 0 && rate == 255; }
    bool operator==(const ConfigRecord&) const = default;
};

// The channel boxes of the window, or the channels given on the command line.
struct ChannelChoice {
    bool telemetry = false;
    bool altitude = false;
    bool speed = false;
    bool ad2 = false;
    std::array<bool, 4> rc = {false, false, false, false};
};

// The flags byte written for a choice; in telemetry mode altitude and speed are implied.
uint8_t composeConfigFlags(const ChannelChoice& c);
// What the channel boxes show after a read of this record: in telemetry mode Höhe, Speed and AD2
// are checked whatever their bits say.
ChannelChoice channelsShown(const ConfigRecord& r);

// The rate items and the codes written for them.
constexpr int RateItems = 5;
constexpr const char* RateItemCaptions[RateItems] = {"0,15 s", "0,25 s", "0,5 s", "1 s", "5 s"};
// The rate code written for an item; no item selected writes the code of "1 s".
uint8_t rateCodeForItem(int item);
// The item that shows a rate code read from the logger.
int rateItemForCode(uint8_t code);

// The eight bytes after the start marker of a download.
struct DownloadHeader {
    uint8_t flags = 0; // which block bytes are on the line
    uint8_t rate = 0;  // sample-rate code
    uint8_t countHi = 0;
    uint8_t countLo = 0;
    std::array<uint8_t, 4> extra = {0, 0, 0, 0};
    bool operator==(const DownloadHeader&) const = default;

    // Block bytes announced; 0 stands for 32768.
    int32_t announcedBytes() const;
    // Bytes of one block on the line: one per set flag, two for AD2.
    int blockSize() const;
    // Blocks announced, ceil(bytes / block size), at most MaxBlocks; none without block bytes.
    std::optional<int> announcedBlocks() const;
    // Both the HighNibbles and the altitude byte are needed for a curve.
    bool hasAltitudeCurve() const { return (flags & 0x03) == 0x03; }
};

// A downloaded (or opened) flight: blocks 0 to lastBlock are the flight.
struct Recording {
    DownloadHeader header;
    std::vector<DataBlock> blocks;
    int lastBlock = 0;
    // The third value of the CSV header: the blocks downloaded, or the count a file held.
    std::optional<int> storedCount;

    int blockCount() const { return lastBlock + 1; }
    int csvCount() const { return storedCount.value_or(lastBlock + 1); }
    const DataBlock& block(int i) const { return blocks[static_cast<size_t>(i)]; }
};

// The export range and the marker columns on the chart that set it.
struct RangeSelection {
    int leftMarkerX = 0;
    int rightMarkerX = 0;
    int selectionStart = 0;
    int selectionEnd = 0;
    bool operator==(const RangeSelection&) const = default;
};
