#pragma once
// Data streams as a logger sends them, for the flight data tests: start marker, header and
// blocks, each block carrying the bytes its flags select.

#include "flightdata/FlightAnalysis.h"
#include "flightdata/FlightData.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <ostream>
#include <vector>

// Readable QStrings and blocks in test failures.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

inline void PrintTo(const DataBlock& b, std::ostream* os) {
    *os << '{' << int(b.highNibbles) << ' ' << int(b.altitudeLow) << ' ' << int(b.speedLow) << ' '
        << int(b.ad2High) << ' ' << int(b.ad2Low) << ' ' << int(b.rc1) << ' ' << int(b.rc2) << ' '
        << int(b.rc3) << ' ' << int(b.rc4) << '}';
}

namespace flighttest {

// The altitude in metres as a user sets it up: half a metre a count, 5 m below the counts' zero.
inline ChannelUnits altitudeInMetres() {
    ChannelUnits u;
    u[channelIndex(Channel::Altitude)] = {0.5, -5, QStringLiteral("m")};
    return u;
}
// A block with these channel values (Höhe, Speed and AD2 in 12 bits).
inline DataBlock channelBlock(unsigned alt, unsigned spd = 0, unsigned ad = 0, uint8_t rc1 = 0,
                              uint8_t rc2 = 0, uint8_t rc3 = 0, uint8_t rc4 = 0) {
    return DataBlock{static_cast<uint8_t>((alt >> 8 & 0x0F) | (spd >> 8 & 0x0F) << 4),
                     static_cast<uint8_t>(alt & 0xFF),
                     static_cast<uint8_t>(spd & 0xFF),
                     static_cast<uint8_t>(ad >> 8 & 0x0F),
                     static_cast<uint8_t>(ad & 0xFF),
                     rc1,
                     rc2,
                     rc3,
                     rc4};
}

// A downloaded flight of these blocks, with the header's flags and rate code.
inline Recording recordingOf(uint8_t flags, uint8_t rate, std::vector<DataBlock> blocks) {
    Recording r;
    r.header.flags = flags;
    r.header.rate = rate;
    r.lastBlock = int(blocks.size()) - 1;
    r.blocks = std::move(blocks);
    return r;
}

// Rate code 12: 0.4913 s a block, so a one-second step is two blocks. Höhe and Speed.
inline Recording climbAndSink() {
    std::vector<DataBlock> blocks;
    for (unsigned h : {10u, 12u, 11u, 15u, 20u, 18u, 14u, 16u})
        blocks.push_back(channelBlock(h, 5));
    return recordingOf(0x07, 12, blocks);
}

using Bytes = std::vector<uint8_t>;

// A sample with every byte different, so a byte in the wrong field shows.
inline DataBlock sample(int k) {
    const auto b = [k](int salt) { return static_cast<uint8_t>((k * 37 + salt * 59 + 11) & 0xFF); };
    return DataBlock{b(0), b(1), b(2), b(3), b(4), b(5), b(6), b(7), b(8)};
}

// The bytes of a block on the line, in the order of the flag bits.
inline Bytes encode(const DataBlock& b, uint8_t flags) {
    Bytes out;
    if (flags & 0x01) out.push_back(b.highNibbles);
    if (flags & 0x02) out.push_back(b.altitudeLow);
    if (flags & 0x04) out.push_back(b.speedLow);
    if (flags & 0x08) {
        out.push_back(b.ad2High);
        out.push_back(b.ad2Low);
    }
    if (flags & 0x10) out.push_back(b.rc1);
    if (flags & 0x20) out.push_back(b.rc2);
    if (flags & 0x40) out.push_back(b.rc3);
    if (flags & 0x80) out.push_back(b.rc4);
    return out;
}

// What a download stores of a block sent with these flags.
inline DataBlock visible(const DataBlock& b, uint8_t flags) {
    DataBlock v{};
    if (flags & 0x01) {
        v.highNibbles = b.highNibbles;
        if (!(flags & 0x02)) v.highNibbles &= 0xF0;
        if (!(flags & 0x04)) v.highNibbles &= 0x0F;
    }
    if (flags & 0x02) v.altitudeLow = b.altitudeLow;
    if (flags & 0x04) v.speedLow = b.speedLow;
    if (flags & 0x08) {
        v.ad2High = b.ad2High;
        v.ad2Low = b.ad2Low;
    }
    if (flags & 0x10) v.rc1 = b.rc1;
    if (flags & 0x20) v.rc2 = b.rc2;
    if (flags & 0x40) v.rc3 = b.rc3;
    if (flags & 0x80) v.rc4 = b.rc4;
    return v;
}

// A data line of the export as written independently of the program, CR LF included.
inline QByteArray csvLine(const DataBlock& b) {
    const unsigned alt = (b.highNibbles & 0x0Fu) << 8 | b.altitudeLow;
    const unsigned spd = (b.highNibbles & 0xF0u) << 4 | b.speedLow;
    const unsigned ad = (b.ad2High & 0x0Fu) << 8 | b.ad2Low;
    return QStringLiteral("%1;%2;%3;%4;%5;%6;%7;\r\n")
        .arg(alt)
        .arg(spd)
        .arg(ad)
        .arg(b.rc1)
        .arg(b.rc2)
        .arg(b.rc3)
        .arg(b.rc4)
        .toLatin1();
}

inline Bytes blockBytes(const DataBlock& b) {
    return {b.highNibbles, b.altitudeLow, b.speedLow, b.ad2High, b.ad2Low,
            b.rc1,         b.rc2,         b.rc3,      b.rc4};
}

// Start marker and header.
inline Bytes header(uint8_t flags, uint8_t rate, uint16_t count,
                    std::array<uint8_t, 4> extra = {0, 0, 0, 0}) {
    return {0x01,
            flags,
            rate,
            static_cast<uint8_t>(count >> 8),
            static_cast<uint8_t>(count & 0xFF),
            extra[0],
            extra[1],
            extra[2],
            extra[3]};
}

// Blocks first to first + n - 1 of sample() as sent with these flags.
inline Bytes blocks(int n, uint8_t flags, int first = 0) {
    Bytes out;
    for (int k = first; k < first + n; ++k) {
        const Bytes b = encode(sample(k), flags);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A block whose altitude puts it at the given chart row (128 - altitude / 32).
inline DataBlock atRow(int row) {
    const int altitude = (128 - row) * 32;
    return DataBlock{static_cast<uint8_t>(altitude >> 8),
                     static_cast<uint8_t>(altitude & 0xFF),
                     0,
                     0,
                     0,
                     0,
                     0,
                     0,
                     0};
}

} // namespace flighttest
