#pragma once
// The block layouts and the ends of the download's block loop, as one list for the session's
// download and the window's: each says what the logger sends and what the download keeps.

#include <cstddef>
#include <cstdint>

namespace flighttest {

struct BlockLayout {
    const char* name;
    uint8_t flags;
    uint16_t count;              // the header's byte count
    int blocksSent;              // of sample()
    int blocksCounted;           // the whole blocks the recording keeps
    size_t bytesLeftUnread;      // on the line after the download
    bool endedBySilence = false; // the status panel then counts the whole blocks
};

inline constexpr BlockLayout BlockLayouts[] = {
    {"nine-byte blocks, count used up", 0xFF, 9 * 6, 6, 6, 0},
    {"two blocks", 0xFF, 18, 2, 2, 0},
    {"altitude, speed and AD2 (5 bytes)", 0x0F, 50, 10, 10, 0},
    {"low bytes only, no HighNibbles", 0x06, 20, 10, 10, 0},
    {"altitude nibble only", 0x03, 20, 10, 10, 0},
    {"speed nibble only", 0x05, 20, 10, 10, 0},
    {"receiver channels only", 0xF0, 40, 10, 10, 0},
    {"count not a multiple: last block read whole", 0xFF, 9 * 6 + 1, 8, 7, 9},
    {"count 0 is 32768 bytes", 0x0F, 0, 7000, 6554, (7000 - 6554) * 5},
    {"more than 16384 blocks", 0x01, 0xFFFF, 17000, 16384, 616},
    {"exactly 16384 two-byte blocks with count 0", 0x03, 0, 16384, 16384, 0},
    {"silence after the blocks: the whole blocks", 0x03, 0xFFFF, 7, 7, 0, true},
    {"no block bytes: the whole memory", 0x00, 100, 0, 16384, 0},
};

} // namespace flighttest
