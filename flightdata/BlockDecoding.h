#pragma once
// Decoding of the data stream: the header after the start marker, and the blocks whose layout
// the header's flags select.

#include "flightdata/FlightData.h"

// The link's single-byte receive as the decoders see it: a receive puts the byte into rxByte,
// or leaves rxByte as it was when the line stayed silent.
class ByteReceiver {
  public:
    virtual ~ByteReceiver() = default;
    // True when the line stayed silent for the whole wait.
    virtual bool receive() = 0;
    uint8_t rxByte = 0;
};

// Eight receives into the header fields; a silent receive repeats the byte before it.
DownloadHeader readHeader(ByteReceiver& in);

// Reads one block with one receive per byte its flags select, after clearing it, so bytes the
// flags leave out stay 0. The HighNibbles byte loses the nibbles of channels not recorded in
// rxByte itself, so a receive of this block that stays silent afterwards stores the masked
// value again. Returns the number of receives.
int readBlock(DataBlock& block, uint8_t flags, ByteReceiver& in);
