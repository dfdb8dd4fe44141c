/*
 * Keeps the slot of the next byte in next_ and derives from it how many bytes are due. due() only
 * asks; the schedule advances when sent() reports what was written.
 */
#include "Pacer.h"

#include <algorithm>
#include <cmath>

namespace vlogger {

Pacer::Pacer(double bitsPerSecond, double bitsPerByte)
    : byteMs_(bitsPerSecond > 0 ? 1000.0 * bitsPerByte / bitsPerSecond : 0) {}

void Pacer::startRun(double at) {
    next_ = std::max(next_, at);
}

double Pacer::runStart(double now) const {
    return std::max(next_, now - MaxCatchUpMs);
}

std::size_t Pacer::due(double now, std::size_t wanted) const {
    if (!paced()) return wanted;
    const double start = runStart(now);
    if (now < start) return 0;
    // The byte at start is itself due, hence + 1: at 1 ms per byte, 2.5 ms after start allows 3
    // bytes.
    const auto n = static_cast<std::size_t>(std::floor((now - start) / byteMs_)) + 1;
    return std::min(n, wanted);
}

void Pacer::sent(double now, std::size_t n) {
    if (n == 0) return;
    if (!paced()) {
        idleFrom_ = now;
        return;
    }
    next_ = runStart(now) + static_cast<double>(n) * byteMs_;
    idleFrom_ = next_;
}

double Pacer::nextAt(double now) const {
    return paced() ? std::max(now, runStart(now)) : now;
}

} // namespace vlogger
