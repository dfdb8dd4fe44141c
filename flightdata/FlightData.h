#pragma once
// What the logger sends and what the program keeps of it: the configuration record, the
// download header, the blocks of a recording, and the export range marked on the chart.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

constexpr int MaxBlocks = 16384;
// Bytes of a block on the line with every channel recorded.
constexpr int MaxBlockSize = 9;

// The channels a logger records, in the order the window and the files name them.
enum class Channel { Altitude, Speed, Ad2, Rc1, Rc2, Rc3, Rc4 };
constexpr int ChannelCount = 7;
constexpr std::array<Channel, ChannelCount> AllChannels = {
    Channel::Altitude, Channel::Speed, Channel::Ad2, Channel::Rc1,
    Channel::Rc2,      Channel::Rc3,   Channel::Rc4};
constexpr int channelIndex(Channel c) {
    return static_cast<int>(c);
}
// The receiver channels RC1 to RC4 by number 0 to 3.
constexpr Channel rcChannel(int i) {
    return static_cast<Channel>(channelIndex(Channel::Rc1) + i);
}

// The flags byte of the configuration record: the channels the logger is to record, and
// telemetry. The only place its bits are named.
namespace ConfigFlag {
constexpr uint8_t TelemetryOff = 0x01;
// Höhe 0x02, Speed 0x04, AD2 0x08, RC1 to RC4 0x10 to 0x80.
constexpr uint8_t of(Channel c) {
    return static_cast<uint8_t>(0x02u << channelIndex(c));
}
// In telemetry mode the logger sends altitude and speed; the record carries their bits.
constexpr uint8_t Telemetry = of(Channel::Altitude) | of(Channel::Speed);
} // namespace ConfigFlag

// The flags byte of the download header: which bytes of a block are on the wire. The only
// place its bits are named.
namespace HeaderFlag {
// One byte: the altitude's bits 8 to 11 in its low nibble, the speed's in its high nibble.
constexpr uint8_t HighNibbles = 0x01;
constexpr uint8_t AltitudeNibble = 0x0F;
constexpr uint8_t SpeedNibble = 0xF0;
// One byte each: the low bits of the altitude (0x02) and of the speed (0x04), RC1 to RC4
// (0x10 to 0x80); two bytes, high then low, for AD2 (0x08). The channels have the record's bits.
using ConfigFlag::of;
constexpr uint8_t Ad2 = of(Channel::Ad2);
} // namespace HeaderFlag

// One sample as the logger sends it; bytes a recording lacks stay 0.
struct DataBlock {
    uint8_t highNibbles; // the altitude's and the speed's bits 8 to 11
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
    return (b.highNibbles & HeaderFlag::AltitudeNibble) * 256u + b.altitudeLow;
}
inline unsigned speed(const DataBlock& b) {
    return (b.highNibbles & HeaderFlag::SpeedNibble) * 16u + b.speedLow;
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

// The logger's four-byte configuration record; its flags are named in ConfigFlag.
struct ConfigRecord {
    uint8_t flags = 0;
    uint8_t rate = 0; // sample-rate code
    uint8_t countHi = 0;
    uint8_t countLo = 0;
    int count() const { return countHi * 256 + countLo; }
    bool telemetry() const { return (flags & ConfigFlag::TelemetryOff) == 0; }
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
    uint8_t flags = 0; // which block bytes are on the line, named in HeaderFlag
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
    // Whether the blocks carry the channel's values. The configuration record may say otherwise;
    // the header is what came.
    bool recorded(Channel c) const { return (flags & HeaderFlag::of(c)) != 0; }
    // Both the HighNibbles and the altitude byte are needed for a curve.
    bool hasAltitudeCurve() const {
        return (flags & HeaderFlag::HighNibbles) && recorded(Channel::Altitude);
    }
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
