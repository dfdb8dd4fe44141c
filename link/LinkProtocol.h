#pragma once
// The logger's configuration record and the fixed values of the exchange,
// kept apart from the window so the arithmetic can be checked on its own.

#include "link/ComPort.h"

#include <cstdint>

// Read time-out profiles: a receive waits constant + multiplier milliseconds.
constexpr int NormalReadConstant = 100;
constexpr int NormalReadMultiplier = 100;
constexpr int ProbeReadConstant = 20;
constexpr int ProbeReadMultiplier = 20;

// The power-on wait takes at most this many reads of the normal profile.
constexpr int PowerOnReads = 41;
// A line that never falls silent is not a logger waiting to be switched on:
// the drain before the prompt gives up after this much time or this many bytes,
// whichever comes first. A logger that was switched off as asked sends nothing.
constexpr int64_t DrainLimitMs = 10000;
constexpr int DrainLimitBytes = 65536;
// An older logger repeats its first two bytes until one pair arrives whole;
// one that never completes a pair is given up after as many tries as the power-on wait.
constexpr int OldLoggerPairs = PowerOnReads;

constexpr uint8_t ConfigCommand = 0x63; // "c"
constexpr uint8_t ConfigAnswer = 0xFF;
constexpr int ConfigAnswerCount = 11;

// Sets the probe profile for one receive and puts the normal profile back on
// every way out, so an error in the probe cannot leave the short time-out behind.
class ProbeProfile {
  public:
    explicit ProbeProfile(TComPort& port) : Port(port) {
        Port.Timeouts.ReadTotalConstant = ProbeReadConstant;
        Port.Timeouts.ReadTotalMultiplier = ProbeReadMultiplier;
    }
    ~ProbeProfile() {
        Port.Timeouts.ReadTotalConstant = NormalReadConstant;
        Port.Timeouts.ReadTotalMultiplier = NormalReadMultiplier;
    }
    ProbeProfile(const ProbeProfile&) = delete;
    ProbeProfile& operator=(const ProbeProfile&) = delete;

  private:
    TComPort& Port;
};

// What the channel boxes of the window show.
struct ChannelChoice {
    bool Telemetry = false;
    bool Altitude = false;
    bool Speed = false;
    bool AD2 = false;
    bool RC[4] = {false, false, false, false};
};

// The flags byte written for a choice; in telemetry mode altitude and speed are implied.
uint8_t ComposeConfigFlags(const ChannelChoice& c);
// The rate code written for an item of the rate group; no item selected writes 1 s.
uint8_t RateCodeForItem(int item);
// The item of the rate group that shows a rate code read from the logger.
int RateItemForCode(uint8_t code);
