#pragma once
// Program-wide state shared by all commands of the main window, and the
// record of one downloaded sample with the values derived from it.

#include <QString>
#include <array>
#include <cmath>
#include <cstdint>

class TForm1;

constexpr int MaxBlocks = 16384;

// One sample as the logger sends it; bytes a recording lacks stay 0.
struct DataBlock {
    uint8_t HighNibbles; // bits 0-3: Altitude bits 8-11; bits 4-7: Speed bits 8-11
    uint8_t AltitudeLow;
    uint8_t SpeedLow;
    uint8_t AD2High; // only bits 0-3 carry a value
    uint8_t AD2Low;
    uint8_t RC1;
    uint8_t RC2;
    uint8_t RC3;
    uint8_t RC4;
};
static_assert(sizeof(DataBlock) == 9, "a block is 9 bytes on the wire and in memory");

inline unsigned Altitude(const DataBlock& b) {
    return (b.HighNibbles & 0x0Fu) * 256u + b.AltitudeLow;
}
inline unsigned Speed(const DataBlock& b) {
    return (b.HighNibbles & 0xF0u) * 16u + b.SpeedLow;
}
inline unsigned AD2(const DataBlock& b) {
    return (b.AD2High & 0x0Fu) * 256u + b.AD2Low;
}
inline unsigned RC1(const DataBlock& b) {
    return b.RC1;
}
inline unsigned RC2(const DataBlock& b) {
    return b.RC2;
}
inline unsigned RC3(const DataBlock& b) {
    return b.RC3;
}
inline unsigned RC4(const DataBlock& b) {
    return b.RC4;
}
inline unsigned ChartHeight(const DataBlock& b) {
    return Altitude(b) / 32u;
}

// Nearest integer, halves to the even neighbour (the default FP rounding mode).
inline int Round(long double v) {
    return static_cast<int>(std::nearbyint(v));
}

struct TAppState {
    bool TimedOut;
    uint8_t RxByte;

    uint8_t ConfigFlags;
    uint8_t ConfigRate;
    uint8_t ConfigCountHi;
    uint8_t ConfigCountLo;
    int32_t ConfigCount;
    bool ConfigLoaded;
    bool ConfigJustWritten;
    bool DetectFailed;
    bool DirectTransfer;

    uint8_t HeaderFlags;
    uint8_t HeaderRate;
    uint8_t HeaderCountHi;
    uint8_t HeaderCountLo;
    std::array<uint8_t, 4> HeaderExtra;

    std::array<DataBlock, MaxBlocks> DataBlocks;
    int32_t LastBlock;
    int32_t PlotStride;
    double BlocksPerPixel;

    int32_t LeftMarkerX;
    int32_t RightMarkerX;
    int32_t SelectionStart;
    int32_t SelectionEnd;

    QString ExportFileName;
};

// The one instance; zero at program start, partly reset by FormInit.
extern TAppState AppState;
extern TForm1* Form1;
