// A logger recording: the header values of a download and one sample per block.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace vlogger {

// Header flag bits: which bytes a block carries on the line.
enum FlagBit : std::uint8_t {
    HighNibblesBit = 0x01,
    AltitudeBit = 0x02,
    SpeedBit = 0x04,
    Ad2Bit = 0x08,
    Rc1Bit = 0x10,
    Rc2Bit = 0x20,
    Rc3Bit = 0x40,
    Rc4Bit = 0x80,
};

// One sample as decoded values: 12-bit altitude, speed and AD2, 8-bit receiver channels.
struct Sample {
    std::uint16_t altitude = 0;
    std::uint16_t speed = 0;
    std::uint16_t ad2 = 0;
    std::array<std::uint8_t, 4> rc{};

    bool operator==(const Sample&) const = default;
};

struct Recording {
    std::uint8_t flags = 0;
    std::uint8_t rate = 0;
    std::array<std::uint8_t, 4> extra{};
    std::vector<Sample> samples;

    bool operator==(const Recording&) const = default;
};

// The sample as a correct download of a block sent with these flags stores it: channels that
// are not on the line read 0, and without the HighNibbles byte only the low eight bits remain.
Sample visibleSample(const Sample& s, std::uint8_t flags);

// Reads the program's CSV export: a header line "flags;rate;blocks;e0;e1;e2;e3;" and one line
// "alt;speed;ad2;rc1;rc2;rc3;rc4;" per block. Lines end in CR LF or LF; the trailing ';' may be
// missing. The header's block count is not checked against the number of lines, since an export
// of a narrowed range has fewer lines than that count. Returns false and sets error on bad input.
bool readCsv(std::istream& in, Recording& out, std::string& error);

// Writes the recording in the same format, CR LF line ends, the header's count being the number
// of samples.
void writeCsv(std::ostream& out, const Recording& rec);

} // namespace vlogger
