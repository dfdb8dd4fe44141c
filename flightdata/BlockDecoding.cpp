/*
 * Unpacks received header and block bytes in wire order; the flags given to decodeBlock decide
 * which bytes it reads.
 */
#include "flightdata/BlockDecoding.h"

DownloadHeader decodeHeader(const std::array<uint8_t, HeaderSize>& b) {
    return {b[0], b[1], b[2], b[3], {b[4], b[5], b[6], b[7]}};
}

DataBlock decodeBlock(const uint8_t* wire, uint8_t flags) {
    // Zeroed first, so channels without a flag read as 0.
    DataBlock block{};
    const auto recorded = [flags](Channel c) { return (flags & HeaderFlag::of(c)) != 0; };
    if (flags & HeaderFlag::HighNibbles) {
        uint8_t b = *wire++;
        if (!recorded(Channel::Altitude)) b &= HeaderFlag::SpeedNibble;
        if (!recorded(Channel::Speed)) b &= HeaderFlag::AltitudeNibble;
        block.highNibbles = b;
    }
    // Only a recorded channel takes a byte and moves the pointer on, so the order of these reads
    // is the wire format and must not change.
    if (recorded(Channel::Altitude)) block.altitudeLow = *wire++;
    if (recorded(Channel::Speed)) block.speedLow = *wire++;
    if (recorded(Channel::Ad2)) {
        block.ad2High = *wire++;
        block.ad2Low = *wire++;
    }
    if (recorded(Channel::Rc1)) block.rc1 = *wire++;
    if (recorded(Channel::Rc2)) block.rc2 = *wire++;
    if (recorded(Channel::Rc3)) block.rc3 = *wire++;
    if (recorded(Channel::Rc4)) block.rc4 = *wire;
    return block;
}
