// The outgoing side of the line: bytes, pauses and markers in order, sent with the pacing of the
// line. The event loop calls run() whenever nextWake() has come or the terminal can take more.
#pragma once

#include "Logger.h"
#include "Pacer.h"
#include "Rng.h"

#include <deque>
#include <functional>
#include <limits>
#include <vector>

namespace vlogger {

class OutQueue : public Line {
  public:
    // Writes up to n bytes; returns how many were taken (0 when the terminal is full).
    using Writer = std::function<std::size_t(const std::uint8_t*, std::size_t)>;
    using MarkerSink = std::function<void(Marker)>;
    using EventSink = std::function<void(const std::string&)>;
    using TxSink = std::function<void(const std::uint8_t*, std::size_t)>;

    OutQueue(Pacer pacer, std::uint64_t seed);

    void setEventSink(EventSink s) { events_ = std::move(s); }
    void setTxSink(TxSink s) { tx_ = std::move(s); }
    // While nobody has the port open, bytes due are dropped (a logger does not know whether
    // anyone listens).
    void setConnected(bool on) { connected_ = on; }

    void pause(double ms) override;
    void send(std::span<const std::uint8_t> bytes) override;
    void mark(Marker m) override;
    void vanish() override;
    void cancel() override;
    void setBabble(bool on) override;
    void event(const std::string& text) override;

    // Sends what is due at `now`; reports markers reached (the sink may queue more).
    void run(double now, const Writer& write, const MarkerSink& onMarker);

    static constexpr double Never = std::numeric_limits<double>::infinity();
    // When run() has work next; Never when idle. While blocked(), only writability wakes it.
    double nextWake(double now) const;
    bool blocked() const { return blocked_; }
    bool vanished() const { return vanished_; }
    bool empty() const { return items_.empty(); }

    // How long after its last byte a vanishing device stays.
    static constexpr double VanishLingerMs = 100;

    // Longest silence a babbling line leaves between two bytes.
    static constexpr double BabbleMaxGapMs = 15;

  private:
    enum class Kind { Pause, Bytes, Mark, Vanish };
    struct Item {
        Kind kind = Kind::Pause;
        double ms = 0;
        double until = -1; // a started pause ends here
        std::vector<std::uint8_t> bytes;
        std::size_t done = 0;
        Marker marker = Marker::StreamEnd;
    };

    std::size_t put(const Writer& write, const std::uint8_t* data, std::size_t n, double now);

    Pacer pacer_;
    Rng rng_;
    std::deque<Item> items_;
    EventSink events_;
    TxSink tx_;
    bool connected_ = true;
    bool babble_ = false;
    bool blocked_ = false;
    bool idle_ = true; // the next bytes start a new run
    bool vanished_ = false;
    double lastTx_ = 0;
    double babbleGap_ = 0;
};

} // namespace vlogger
