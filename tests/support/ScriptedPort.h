#pragma once
// A serial device for tests: bytes arrive on a scripted timeline of a simulated clock, every
// write and read is recorded, and failures can be injected. A read that finds nothing advances
// the clock by its whole time-out, so a 41 x 200 ms wait costs no real time.
//
// Through the window the port is used on the session's thread: script it before a command and
// read it after the command has ended; the hooks run on the session's thread.

#include "link/SerialDevice.h"

#include <functional>
#include <map>
#include <optional>
#include <vector>

class ScriptedPort : public SerialDevice {
  public:
    using Bytes = std::vector<uint8_t>;

    // Bytes that arrive at the absolute time ms, back to back.
    ScriptedPort& at(int64_t ms, const Bytes& bytes);
    // Bytes that arrive delayMs after the last scheduled byte (or after now when none is left).
    ScriptedPort& then(const Bytes& bytes, int64_t delayMs = 0);
    // Bytes spaced gapMs apart, starting delayMs after the last scheduled byte.
    ScriptedPort& spaced(const Bytes& bytes, int64_t gapMs, int64_t delayMs = 0);
    // Bytes that arrive delayMs from now (for replies from onWrite).
    void reply(const Bytes& bytes, int64_t delayMs = 0);
    // When the program writes this byte, the bytes follow delayMs later (once).
    void replyTo(uint8_t written, const Bytes& bytes, int64_t delayMs = 10);
    // Bytes not yet read, arrived or not.
    size_t pending() const { return queue_.size(); }
    // When the next byte not yet read arrives; none when none is left.
    std::optional<int64_t> nextArrival() const {
        if (queue_.empty()) return std::nullopt;
        return queue_.begin()->first;
    }

    struct WriteRec {
        int64_t at;
        uint8_t byte;
    };
    struct ReadRec {
        int64_t at;    // when the read started
        int timeoutMs; // the wait it was given
        bool got;
        uint8_t byte;
    };
    std::vector<WriteRec> writes;
    std::vector<ReadRec> reads;
    Bytes written() const;

    // Called for each byte the program writes.
    std::function<void(ScriptedPort&, uint8_t)> onWrite;
    // Called at the start of each read, before it looks at the timeline.
    std::function<void(ScriptedPort&)> onRead;

    // Failure injection.
    QString openError;                  // when set, open throws it, as the technical line
    int openErrno = 2;                  // ENOENT: the port is not there
    int failReadAt = -1;                // the read with this index (0-based) throws
    int failWriteAt = -1;               // the written byte with this index throws
    int stuckOutputCount = 0;           // outputCount reports this many bytes forever
    int64_t outputSentAt = -1;          // when set, stuckOutputCount ends at this time
    ComErrors errorsAfterEmptyRead = 0; // reported by the next error query after an empty read
    // Framing errors the adapter counts at these times, as a real one does: a query reports
    // those since the last query or completed read.
    std::vector<int64_t> framingErrorsAt;

    int64_t now = 0;
    int openCount = 0;
    int closeCount = 0;
    std::vector<std::pair<bool, bool>> clears;
    ComSettings applied;

    void fireRx80Full() {
        if (onRx80Full) onRx80Full();
    }

    // SerialDevice
    void open(const ComSettings& settings) override;
    void close() override;
    bool isOpen() const override { return opened_; }
    void applySettings(const ComSettings& settings) override { applied = settings; }
    bool readByte(uint8_t& byte, int timeoutMs) override;
    int write(const uint8_t* data, int count, int timeoutMs) override;
    void clear(bool input, bool output) override;
    int outputCount() override;
    ComErrors takeErrors() override;
    ComErrors readCompleted() override;
    int64_t nowMs() override { return now; }
    void pause(int ms) override { now += ms; }

  private:
    int64_t lastScheduled() const;
    std::multimap<int64_t, uint8_t> queue_;
    std::vector<std::pair<uint8_t, std::pair<Bytes, int64_t>>> replies_;
    bool opened_ = false;
    QString port_;
    ComErrors reported_ = 0;
    int64_t errorsTakenUntil_ = -1; // counted errors up to this time have been taken
};
