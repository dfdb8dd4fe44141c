#pragma once
// The data stream of a download: request, start marker, header and the blocks whose
// layout the header's flags select.

#include "app/AppState.h"

#include <cstdint>

class TForm1;

constexpr uint8_t DownloadRequest = 0x53; // "S"
constexpr uint8_t StartMarker = 0x01;
constexpr int HeaderSize = 8;
// A logger sends a few lead-in bytes before its marker; a line that streams bytes for this long
// without one is not a logger, and waiting on would never end.
constexpr int64_t SyncLimitMs = 10000;

// Bytes of one block on the line: one per set flag, two for AD2.
int BlockSize(uint8_t flags);
// Block bytes announced by the header; 0 stands for 32768.
int32_t AnnouncedBytes(uint8_t countHi, uint8_t countLo);

// Reads one block with one receive per byte its flags select; receive() leaves the byte in
// AppState.RxByte. Clears the block first, so bytes the flags leave out stay 0. The HighNibbles
// byte loses the nibbles of channels not recorded in RxByte itself, so a receive of this block
// that times out afterwards stores the masked value again. Returns the number of receives.
template <class Receive> int ReadBlock(DataBlock& block, uint8_t flags, Receive&& receive) {
    block = DataBlock{};
    int reads = 0;
    auto next = [&]() -> uint8_t {
        receive();
        ++reads;
        return AppState.RxByte;
    };
    if (flags & 0x01) {
        receive();
        ++reads;
        if (!(flags & 0x02)) AppState.RxByte &= 0xF0;
        if (!(flags & 0x04)) AppState.RxByte &= 0x0F;
        block.HighNibbles = AppState.RxByte;
    }
    if (flags & 0x02) block.AltitudeLow = next();
    if (flags & 0x04) block.SpeedLow = next();
    if (flags & 0x08) {
        block.AD2High = next();
        block.AD2Low = next();
    }
    if (flags & 0x10) block.RC1 = next();
    if (flags & 0x20) block.RC2 = next();
    if (flags & 0x40) block.RC3 = next();
    if (flags & 0x80) block.RC4 = next();
    return reads;
}

// Shows the block count in status panel 0 at once, with the live curve's newest segment when
// one was drawn for this block.
void ShowProgress(TForm1& form, int32_t blockCount, bool plotted);

// Discards bytes up to the start marker. False when a receive times out first, or when the
// line has streamed other bytes for SyncLimitMs on the device's clock.
bool SyncToStartMarker(TForm1& form);
