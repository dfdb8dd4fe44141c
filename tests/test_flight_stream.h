#pragma once
// Data streams as a logger sends them, for the flight data tests: start marker, header and
// blocks, each block carrying the bytes its flags select.

#include "app/AppState.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <ostream>
#include <vector>

// Readable QStrings in test failures.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace flighttest {

using Bytes = std::vector<uint8_t>;

// A sample with every byte different, so a byte in the wrong field shows.
inline DataBlock Sample(int k) {
    const auto b = [k](int salt) { return static_cast<uint8_t>((k * 37 + salt * 59 + 11) & 0xFF); };
    return DataBlock{b(0), b(1), b(2), b(3), b(4), b(5), b(6), b(7), b(8)};
}

// The bytes of a block on the line, in the order of the flag bits.
inline Bytes Encode(const DataBlock& b, uint8_t flags) {
    Bytes out;
    if (flags & 0x01) out.push_back(b.HighNibbles);
    if (flags & 0x02) out.push_back(b.AltitudeLow);
    if (flags & 0x04) out.push_back(b.SpeedLow);
    if (flags & 0x08) {
        out.push_back(b.AD2High);
        out.push_back(b.AD2Low);
    }
    if (flags & 0x10) out.push_back(b.RC1);
    if (flags & 0x20) out.push_back(b.RC2);
    if (flags & 0x40) out.push_back(b.RC3);
    if (flags & 0x80) out.push_back(b.RC4);
    return out;
}

// What a download stores of a block sent with these flags.
inline DataBlock Visible(const DataBlock& b, uint8_t flags) {
    DataBlock v{};
    if (flags & 0x01) {
        v.HighNibbles = b.HighNibbles;
        if (!(flags & 0x02)) v.HighNibbles &= 0xF0;
        if (!(flags & 0x04)) v.HighNibbles &= 0x0F;
    }
    if (flags & 0x02) v.AltitudeLow = b.AltitudeLow;
    if (flags & 0x04) v.SpeedLow = b.SpeedLow;
    if (flags & 0x08) {
        v.AD2High = b.AD2High;
        v.AD2Low = b.AD2Low;
    }
    if (flags & 0x10) v.RC1 = b.RC1;
    if (flags & 0x20) v.RC2 = b.RC2;
    if (flags & 0x40) v.RC3 = b.RC3;
    if (flags & 0x80) v.RC4 = b.RC4;
    return v;
}

// A data line of the export as written independently of the program, CR LF included.
inline QByteArray CsvLine(const DataBlock& b) {
    return QStringLiteral("%1;%2;%3;%4;%5;%6;%7;\r\n")
        .arg(Altitude(b))
        .arg(Speed(b))
        .arg(AD2(b))
        .arg(b.RC1)
        .arg(b.RC2)
        .arg(b.RC3)
        .arg(b.RC4)
        .toLatin1();
}

inline Bytes BlockBytes(const DataBlock& b) {
    return {b.HighNibbles, b.AltitudeLow, b.SpeedLow, b.AD2High, b.AD2Low,
            b.RC1,         b.RC2,         b.RC3,      b.RC4};
}

// Start marker and header.
inline Bytes Header(uint8_t flags, uint8_t rate, uint16_t count,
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

// Blocks 0 to n-1 of Sample() as sent with these flags.
inline Bytes Blocks(int n, uint8_t flags, int first = 0) {
    Bytes out;
    for (int k = first; k < first + n; ++k) {
        const Bytes b = Encode(Sample(k), flags);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A block whose altitude puts it at the given chart row (128 - altitude / 32).
inline DataBlock AtRow(int row) {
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
