#include "flightdata/FlightData.h"

#include <algorithm>
#include <bit>
#include <cmath>

int roundHalfEven(long double v) {
    // llrint rounds in the default mode: to the nearest, halves to the even neighbour. Unlike
    // nearbyint it need not keep the inexact flag, which makes it many times faster; the live
    // curve rounds once a block.
    return static_cast<int>(std::llrint(v));
}

uint8_t composeConfigFlags(const ChannelChoice& c) {
    using namespace ConfigFlag;
    uint8_t flags = c.telemetry ? Telemetry : TelemetryOff;
    if (!c.telemetry && c.altitude) flags |= of(Channel::Altitude);
    if (!c.telemetry && c.speed) flags |= of(Channel::Speed);
    if (c.ad2) flags |= of(Channel::Ad2);
    for (int i = 0; i < 4; ++i)
        if (c.rc[static_cast<size_t>(i)]) flags |= of(rcChannel(i));
    return flags;
}

ChannelChoice channelsShown(const ConfigRecord& r) {
    const auto set = [&r](Channel ch) { return (r.flags & ConfigFlag::of(ch)) != 0; };
    ChannelChoice c;
    c.telemetry = r.telemetry();
    c.altitude = c.telemetry || set(Channel::Altitude);
    c.speed = c.telemetry || set(Channel::Speed);
    c.ad2 = c.telemetry || set(Channel::Ad2);
    for (int i = 0; i < 4; ++i)
        c.rc[static_cast<size_t>(i)] = set(rcChannel(i));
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
    // A byte for each flag, AD2 has two.
    return std::popcount(flags) + ((flags & HeaderFlag::Ad2) ? 1 : 0);
}

std::optional<int> DownloadHeader::announcedBlocks() const {
    const int size = blockSize();
    if (size == 0) return std::nullopt;
    return std::min(MaxBlocks, (announcedBytes() + size - 1) / size);
}
