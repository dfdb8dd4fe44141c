// The data stream that answers a download request: lead-in, start marker, header, blocks.
#pragma once

#include "Recording.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vlogger {

constexpr std::uint8_t LeadInByte = 0x55;
constexpr std::uint8_t StartMarker = 0x01;
constexpr std::size_t HeaderSize = 8;

// The nine block bytes of a sample: HighNibbles, AltitudeLow, SpeedLow, AD2High, AD2Low, RC1-RC4.
std::array<std::uint8_t, 9> blockBytes(const Sample& s);

// Bytes per block on the line: one per set flag, two for AD2.
std::size_t blockSize(std::uint8_t flags);

// Appends the bytes of one block as the flags select them, in the order of the flag bits.
void appendBlock(std::vector<std::uint8_t>& out, const Sample& s, std::uint8_t flags);

// The count a logger announces for a recording: its block bytes when they fit into 16 bits,
// otherwise the largest whole number of blocks that fits. 0 only for an empty stream (which a
// reader takes as 32768).
std::uint16_t defaultCount(std::uint8_t flags, std::size_t blocks);

struct StreamLayout {
    std::size_t leadIn = 0;    // bytes of 0x55 before the marker
    std::size_t blockSize = 0; // bytes per block
    std::size_t blocks = 0;

    std::size_t firstBlock() const { return leadIn + 1 + HeaderSize; }
    std::size_t blockOffset(std::size_t k) const { return firstBlock() + k * blockSize; }
    std::size_t size() const { return blockOffset(blocks); }
};

struct Stream {
    std::vector<std::uint8_t> bytes;
    StreamLayout layout;
};

Stream buildStream(const Recording& rec, std::uint16_t count, std::size_t leadIn);

} // namespace vlogger
