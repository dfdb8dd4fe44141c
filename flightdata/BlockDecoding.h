#pragma once
// Decoding of the data stream: the header after the start marker, and the blocks whose layout
// the header's flags select.

#include "flightdata/FlightData.h"

// The link's single-byte receive as the decoders see it.
class ByteReceiver {
  public:
    virtual ~ByteReceiver() = default;
    // The next byte of the line. A receive that finds the line silent for its whole wait gives
    // the byte before it again: the stream is decoded that way, silence and all.
    virtual uint8_t receiveOrRepeat() = 0;
    // What a silent receive repeats from now on, in place of the byte received last.
    virtual void repeatOnSilence(uint8_t byte) = 0;
};

// Eight receives into the header fields; a silent receive repeats the byte before it.
DownloadHeader readHeader(ByteReceiver& in);

// Reads one block with one receive per byte its flags select, after clearing it, so bytes the
// flags leave out stay 0. The HighNibbles byte loses the nibbles of channels not recorded, and
// the masked byte is what a silent receive of this block repeats afterwards. Returns the number
// of receives.
int readBlock(DataBlock& block, uint8_t flags, ByteReceiver& in);
