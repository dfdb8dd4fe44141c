// Spaces bytes at the rate of a serial line. Within a run, byte k leaves at start + k * byte
// time, so late wake-ups are caught up instead of adding up to drift.
#pragma once

#include <cstddef>

namespace vlogger {

class Pacer {
  public:
    // bitsPerSecond 0 means unpaced: every byte is due at once.
    explicit Pacer(double bitsPerSecond, double bitsPerByte = 10);

    bool paced() const { return byteMs_ > 0; }
    double byteMs() const { return byteMs_; }

    // A new run of bytes after silence starts at `at`, or when the last byte has left.
    void startRun(double at);
    // How many of `wanted` bytes may be written at time `now` (ms).
    std::size_t due(double now, std::size_t wanted) const;
    // Records that n bytes were written at `now`.
    void sent(double now, std::size_t n);
    // The earliest time the next byte may be written.
    double nextAt(double now) const;
    // When the last byte written has left the line (its slot has passed).
    double idleFrom() const { return idleFrom_; }

    // A run that fell further behind than this (a stalled process, a full terminal) forgets
    // the rest instead of sending one long burst.
    static constexpr double MaxCatchUpMs = 250;

  private:
    double runStart(double now) const;

    double byteMs_;
    double next_ = -1e300;
    double idleFrom_ = -1e300;
};

} // namespace vlogger
