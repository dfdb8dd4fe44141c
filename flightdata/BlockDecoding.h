#pragma once
// Decoding of the data stream from the bytes as they came off the line: the header after the
// start marker, and the blocks whose layout the header's flags select. A block is decoded only
// once all of its bytes are there; the reader decides what a silence means.

#include "flightdata/FlightData.h"

#include <array>
#include <cstdint>

constexpr int HeaderSize = 8;

DownloadHeader decodeHeader(const std::array<uint8_t, HeaderSize>& bytes);

// The block from its bytes on the wire, as many as the flags select (DownloadHeader::blockSize).
// Bytes the flags leave out stay 0, and the HighNibbles byte loses the nibbles of channels not
// recorded.
DataBlock decodeBlock(const uint8_t* wire, uint8_t flags);
