/*
 * Plays a serial device in simulated time: now is a count of milliseconds that reads and queries
 * of a stuck output queue move forward, with no real waiting. Tests put bytes into queue_ under
 * the time they arrive, and readByte() takes the earliest one its timeout reaches. Writes are
 * logged byte by byte and can schedule replies, which later reads then find.
 */
#include "support/ScriptedPort.h"

#include "link/ComPort.h"

#include <cerrno>

int64_t ScriptedPort::lastScheduled() const {
    return queue_.empty() ? now : std::max(now, queue_.rbegin()->first);
}

// Bytes with the same time are read in the order they were added.
ScriptedPort& ScriptedPort::at(int64_t ms, const Bytes& bytes) {
    for (uint8_t b : bytes)
        queue_.emplace(ms, b);
    return *this;
}

ScriptedPort& ScriptedPort::then(const Bytes& bytes, int64_t delayMs) {
    return at(lastScheduled() + delayMs, bytes);
}

// With now at 0, an empty queue, a delay of 10 and a gap of 5, three bytes arrive at 10, 15 and
// 20. A following then() counts from 20, the last byte, not from 25.
ScriptedPort& ScriptedPort::spaced(const Bytes& bytes, int64_t gapMs, int64_t delayMs) {
    int64_t t = lastScheduled() + delayMs;
    for (uint8_t b : bytes) {
        queue_.emplace(t, b);
        t += gapMs;
    }
    return *this;
}

// Counts from now and not from the end of the queue as then() does, so a reply can arrive ahead of
// bytes already scheduled.
void ScriptedPort::reply(const Bytes& bytes, int64_t delayMs) {
    at(now + delayMs, bytes);
}

void ScriptedPort::replyTo(uint8_t written, const Bytes& bytes, int64_t delayMs) {
    replies_.push_back({written, {bytes, delayMs}});
}

ScriptedPort::Bytes ScriptedPort::written() const {
    Bytes out;
    for (const auto& w : writes)
        out.push_back(w.byte);
    return out;
}

void ScriptedPort::open(const ComSettings& settings) {
    // A failing open leaves the port name, the applied settings and openCount as they were.
    if (!openError.isEmpty())
        throw PortError(PortError::Kind::Open, systemPortName(settings.port), openErrno, openError);
    port_ = systemPortName(settings.port);
    applied = settings;
    opened_ = true;
    ++openCount;
}

void ScriptedPort::close() {
    opened_ = false;
    ++closeCount;
}

bool ScriptedPort::readByte(uint8_t& out, int timeoutMs) {
    // The hook runs before the queue is looked at, so bytes it schedules can still satisfy this
    // read.
    if (onRead) onRead(*this);
    const int index = int(reads.size());
    reads.push_back({now, timeoutMs, false, 0});
    // A cancel that came before the read ends its wait at once, as the real device's does.
    if (stopWaiting && stopWaiting->load()) return false;
    // The index starts at 0 and includes cancelled reads, which are logged above too: failReadAt =
    // 2 fails the third call.
    if (index == failReadAt)
        throw PortError(
            PortError::Kind::Read, port_, EIO,
            QStringLiteral("ReadFile function failed (system error 5: Input/output error)"));
    // With now at 100 and a timeout of 50, a byte due at 140 is read and now becomes 140; one due
    // at 160 stays queued and now becomes 150. An overdue byte doesn't turn the clock back.
    if (!queue_.empty() && queue_.begin()->first <= now + timeoutMs) {
        now = std::max(now, queue_.begin()->first);
        out = queue_.begin()->second;
        queue_.erase(queue_.begin());
        reads.back().got = true;
        reads.back().byte = out;
        return true;
    }
    now += timeoutMs;
    // Handed over once, for the next takeErrors(). A further empty read before that query
    // overwrites it.
    reported_ = errorsAfterEmptyRead;
    errorsAfterEmptyRead = 0;
    return false;
}

int ScriptedPort::write(const uint8_t* data, int count, int) {
    for (int i = 0; i < count; ++i) {
        // Counts bytes over all calls, so a write can fail midway with its earlier bytes logged
        // and their replies scheduled.
        if (int(writes.size()) == failWriteAt)
            throw PortError(
                PortError::Kind::Write, port_, EIO,
                QStringLiteral("WriteFile function failed (system error 5: Input/output error)"));
        writes.push_back({now, data[i]});
        for (auto it = replies_.begin(); it != replies_.end(); ++it)
            if (it->first == data[i]) {
                reply(it->second.first, it->second.second);
                // Each reply serves one write, so two for the same byte answer its first and
                // second writing in turn. The loop must end here, as the erase invalidates the
                // iterator.
                replies_.erase(it);
                break;
            }
        if (onWrite) onWrite(*this, data[i]);
    }
    return count;
}

void ScriptedPort::clear(bool input, bool output) {
    clears.emplace_back(input, output);
    if (input) // only what has already arrived is discarded
        queue_.erase(queue_.begin(), queue_.upper_bound(now));
}

int ScriptedPort::outputCount() {
    if (outputSentAt >= 0 && now >= outputSentAt) return 0;
    // Without this step a caller polling until a deadline in simulated time would never reach it.
    if (stuckOutputCount > 0) ++now; // each query of a stuck queue takes a moment
    return stuckOutputCount;
}

ComErrors ScriptedPort::readCompleted() {
    // The adapter's counted errors go with the read; errorsAfterEmptyRead waits for its query.
    ComErrors e = 0;
    // The span excludes its start and includes now, and takeErrors() shares its mark: an error at
    // 50 taken at 50 is not reported again by either.
    for (int64_t t : framingErrorsAt)
        if (t > errorsTakenUntil_ && t <= now) e |= FramingError;
    errorsTakenUntil_ = now;
    return e;
}

ComErrors ScriptedPort::takeErrors() {
    ComErrors e = reported_;
    reported_ = 0;
    for (int64_t t : framingErrorsAt)
        if (t > errorsTakenUntil_ && t <= now) e |= FramingError;
    errorsTakenUntil_ = now;
    return e;
}
