#include "flightdata/FlightData.h"

#include <algorithm>
#include <bit>
#include <cmath>

int roundHalfEven(long double v) {
    // nearbyint rounds in the default mode: to the nearest, halves to the even neighbour.
    return static_cast<int>(std::nearbyint(v));
}

uint8_t composeConfigFlags(const ChannelChoice& c) {
    uint8_t flags =
        c.telemetry ? 0x06 : uint8_t(0x01 | (c.altitude ? 0x02 : 0) | (c.speed ? 0x04 : 0));
    if (c.ad2) flags |= 0x08;
    for (int i = 0; i < 4; ++i)
        if (c.rc[static_cast<size_t>(i)]) flags |= uint8_t(0x10 << i);
    return flags;
}

ChannelChoice channelsShown(const ConfigRecord& r) {
    ChannelChoice c;
    c.telemetry = r.telemetry();
    c.altitude = c.telemetry || (r.flags & 0x02);
    c.speed = c.telemetry || (r.flags & 0x04);
    c.ad2 = c.telemetry || (r.flags & 0x08);
    for (int i = 0; i < 4; ++i)
        c.rc[static_cast<size_t>(i)] = r.flags & (0x10 << i);
    return c;
}

uint8_t rateCodeForItem(int item) {
    static constexpr uint8_t codes[RateItems] = {1, 4, 12, 29, 158};
    return item >= 0 && item < RateItems ? codes[item] : 29;
}

int rateItemForCode(uint8_t code) {
    int item = 0;
    if (code > 2) item = 1;
    if (code > 8) item = 2;
    if (code > 20) item = 3;
    if (code > 100) item = 4;
    return item;
}

int32_t DownloadHeader::announcedBytes() const {
    const int32_t count = countHi * 256 + countLo;
    return count == 0 ? 32768 : count;
}

int DownloadHeader::blockSize() const {
    const int size = std::popcount(flags);
    return flags & 0x08 ? size + 1 : size;
}

std::optional<int> DownloadHeader::announcedBlocks() const {
    const int size = blockSize();
    if (size == 0) return std::nullopt;
    return std::min(MaxBlocks, (announcedBytes() + size - 1) / size);
}
