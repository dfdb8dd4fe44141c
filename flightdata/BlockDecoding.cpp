#include "flightdata/BlockDecoding.h"

DownloadHeader readHeader(ByteReceiver& in) {
    uint8_t bytes[8];
    for (uint8_t& b : bytes) {
        in.receive();
        b = in.rxByte;
    }
    return {bytes[0], bytes[1], bytes[2], bytes[3], {bytes[4], bytes[5], bytes[6], bytes[7]}};
}

int readBlock(DataBlock& block, uint8_t flags, ByteReceiver& in) {
    block = DataBlock{};
    int reads = 0;
    const auto next = [&]() -> uint8_t {
        in.receive();
        ++reads;
        return in.rxByte;
    };
    if (flags & 0x01) {
        in.receive();
        ++reads;
        if (!(flags & 0x02)) in.rxByte &= 0xF0;
        if (!(flags & 0x04)) in.rxByte &= 0x0F;
        block.highNibbles = in.rxByte;
    }
    if (flags & 0x02) block.altitudeLow = next();
    if (flags & 0x04) block.speedLow = next();
    if (flags & 0x08) {
        block.ad2High = next();
        block.ad2Low = next();
    }
    if (flags & 0x10) block.rc1 = next();
    if (flags & 0x20) block.rc2 = next();
    if (flags & 0x40) block.rc3 = next();
    if (flags & 0x80) block.rc4 = next();
    return reads;
}
