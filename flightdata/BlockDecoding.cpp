#include "flightdata/BlockDecoding.h"

DownloadHeader readHeader(ByteReceiver& in) {
    uint8_t bytes[8];
    for (uint8_t& b : bytes)
        b = in.receiveOrRepeat();
    return {bytes[0], bytes[1], bytes[2], bytes[3], {bytes[4], bytes[5], bytes[6], bytes[7]}};
}

int readBlock(DataBlock& block, uint8_t flags, ByteReceiver& in) {
    block = DataBlock{};
    int reads = 0;
    const auto next = [&]() -> uint8_t {
        ++reads;
        return in.receiveOrRepeat();
    };
    const auto recorded = [flags](Channel c) { return (flags & HeaderFlag::of(c)) != 0; };
    if (flags & HeaderFlag::HighNibbles) {
        uint8_t b = next();
        if (!recorded(Channel::Altitude)) b &= HeaderFlag::SpeedNibble;
        if (!recorded(Channel::Speed)) b &= HeaderFlag::AltitudeNibble;
        in.repeatOnSilence(b);
        block.highNibbles = b;
    }
    if (recorded(Channel::Altitude)) block.altitudeLow = next();
    if (recorded(Channel::Speed)) block.speedLow = next();
    if (recorded(Channel::Ad2)) {
        block.ad2High = next();
        block.ad2Low = next();
    }
    if (recorded(Channel::Rc1)) block.rc1 = next();
    if (recorded(Channel::Rc2)) block.rc2 = next();
    if (recorded(Channel::Rc3)) block.rc3 = next();
    if (recorded(Channel::Rc4)) block.rc4 = next();
    return reads;
}
