/*
 * Plays queued bytes, pauses and markers onto a line against a clock the caller passes in. The
 * queueing calls only append; run() works on the front item until one has to wait, and nextWake()
 * reads that same item to say when to call again. Queued bytes and babble both leave through
 * put(), so they share one pacing schedule. cancel() drops the items but keeps that schedule, so
 * bytes sent later still wait for slots already used.
 */
#include "OutQueue.h"

#include <algorithm>

namespace vlogger {

OutQueue::OutQueue(Pacer pacer, std::uint64_t seed) : pacer_(pacer), rng_(seed ^ 0xB0B) {}

void OutQueue::pause(double ms) {
    Item it;
    it.kind = Kind::Pause;
    it.ms = ms;
    items_.push_back(std::move(it));
}

void OutQueue::send(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    Item it;
    it.kind = Kind::Bytes;
    it.bytes.assign(bytes.begin(), bytes.end());
    items_.push_back(std::move(it));
}

void OutQueue::mark(Marker m) {
    Item it;
    it.kind = Kind::Mark;
    it.marker = m;
    items_.push_back(std::move(it));
}

void OutQueue::vanish() {
    Item it;
    it.kind = Kind::Vanish;
    items_.push_back(std::move(it));
}

void OutQueue::cancel() {
    items_.clear();
    idle_ = true;
    blocked_ = false;
}

void OutQueue::setBabble(bool on) {
    babble_ = on;
    babbleGap_ = 0;
}

void OutQueue::event(const std::string& text) {
    if (events_) events_(text);
}

std::size_t OutQueue::put(const Writer& write, const std::uint8_t* data, std::size_t n,
                          double now) {
    // Nobody listening: the bytes go out on a dead line.
    const std::size_t w = connected_ ? write(data, n) : n;
    // Bytes dropped on a dead line are booked like written ones, so timing runs on and tx_ still
    // sees them.
    if (w > 0) {
        pacer_.sent(now, w);
        lastTx_ = now;
        if (tx_) tx_(data, w);
    }
    blocked_ = connected_ && w < n;
    return w;
}

void OutQueue::run(double now, const Writer& write, const MarkerSink& onMarker) {
    blocked_ = false;
    while (!items_.empty() && !vanished_ && !blocked_) {
        Item& it = items_.front();
        if (it.kind == Kind::Pause) {
            // The deadline is fixed once, counted from the end of the last byte's slot: at 1 ms
            // per byte, a byte written at 0 and a 5 ms pause give 6.
            if (it.until < 0) it.until = std::max(now, pacer_.idleFrom()) + it.ms;
            if (now < it.until) break;
            // The bytes after a pause start a run at its end, however late this wake-up is.
            pacer_.startRun(it.until);
            // Otherwise the bytes that follow would restart the run at now and lose the lateness
            // to be caught up.
            idle_ = false;
            items_.pop_front();
        } else if (it.kind == Kind::Bytes) {
            if (idle_) pacer_.startRun(now);
            idle_ = false;
            const std::size_t n = pacer_.due(now, it.bytes.size() - it.done);
            if (n == 0) break;
            it.done += put(write, it.bytes.data() + it.done, n, now);
            if (it.done < it.bytes.size()) break; // paced, or the terminal is full
            items_.pop_front();
        } else if (it.kind == Kind::Mark) {
            // The item is popped before the sink runs, because the sink may change the queue, and
            // a later pop could then remove the wrong item.
            const Marker m = it.marker;
            items_.pop_front();
            if (onMarker) onMarker(m);
        } else {
            // Closing the master discards what the slave has not read yet, so the device goes
            // only when a reader that keeps up has had its last bytes.
            if (it.until < 0) it.until = std::max(now, pacer_.idleFrom()) + VanishLingerMs;
            if (now < it.until) break;
            items_.pop_front();
            vanished_ = true;
        }
    }
    if (items_.empty()) idle_ = true;
    if (babble_ && !vanished_ && !blocked_) {
        // A gap of 0 means none is drawn yet. It counts from lastTx_, so queued traffic pushes
        // babble back.
        if (babbleGap_ <= 0) babbleGap_ = rng_.uniform(1, BabbleMaxGapMs);
        const double at = lastTx_ + babbleGap_;
        if (idle_) pacer_.startRun(at);
        if (now >= at && pacer_.due(now, 1) == 1) {
            const std::uint8_t b = rng_.byte();
            put(write, &b, 1, now);
            babbleGap_ = 0;
        }
    }
}

double OutQueue::nextWake(double now) const {
    if (vanished_ || blocked_) return Never;
    double wake = Never;
    if (!items_.empty()) {
        const Item& it = items_.front();
        // A pause not yet started needs a run at once, since run() sets its deadline.
        if (it.kind == Kind::Pause || it.kind == Kind::Vanish)
            wake = it.until < 0 ? now : it.until;
        else if (it.kind == Kind::Bytes)
            wake = pacer_.nextAt(now);
        else
            wake = now;
    }
    // Until a gap is drawn, 1 ms stands in; it is the shortest possible draw, so the wake-up is
    // not too late.
    if (babble_)
        wake = std::min(wake,
                        std::max(pacer_.nextAt(now), lastTx_ + (babbleGap_ > 0 ? babbleGap_ : 1)));
    return wake;
}

} // namespace vlogger
