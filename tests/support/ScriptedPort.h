#pragma once
// A serial device for tests: bytes arrive on a scripted timeline of a simulated
// clock, every write and read is recorded, and failures can be injected.
// A read that finds nothing advances the clock by its whole time-out, so a
// 41 x 200 ms wait costs no real time.

#include "link/ComPort.h"

#include <functional>
#include <map>
#include <vector>

class ScriptedPort : public SerialDevice {
  public:
    using Bytes = std::vector<uint8_t>;

    // Bytes that arrive at the absolute time ms, back to back.
    ScriptedPort& At(int64_t ms, const Bytes& bytes);
    // Bytes that arrive delayMs after the last scheduled byte (or after now when none is left).
    ScriptedPort& Then(const Bytes& bytes, int64_t delayMs = 0);
    // Bytes spaced gapMs apart, starting delayMs after the last scheduled byte.
    ScriptedPort& Spaced(const Bytes& bytes, int64_t gapMs, int64_t delayMs = 0);
    // Bytes that arrive delayMs from now (for replies from OnWrite).
    void Reply(const Bytes& bytes, int64_t delayMs = 0);
    // Bytes not yet read, arrived or not.
    size_t Pending() const { return Queue.size(); }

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
    std::vector<WriteRec> Writes;
    std::vector<ReadRec> Reads;
    Bytes Written() const;

    // Called for each byte the program writes.
    std::function<void(ScriptedPort&, uint8_t)> OnWrite;

    // Failure injection.
    QString OpenError;                   // when set, open throws it
    int FailReadAt = -1;                 // the read with this index (0-based) throws
    int FailWriteAt = -1;                // the written byte with this index throws
    int StuckOutputCount = 0;            // outputCount reports this many bytes forever
    TComErrors ErrorsAfterEmptyRead = 0; // reported by the next error query after an empty read

    int64_t Now = 0;
    int OpenCount = 0;
    int CloseCount = 0;
    std::vector<std::pair<bool, bool>> Clears;
    ComSettings Applied;

    // SerialDevice
    void open(const ComSettings& settings) override;
    void close() override;
    bool isOpen() const override { return Opened; }
    void applySettings(const ComSettings& settings) override { Applied = settings; }
    bool readByte(uint8_t& byte, int timeoutMs) override;
    int write(const uint8_t* data, int count, int timeoutMs) override;
    void clear(bool input, bool output) override;
    int outputCount() override {
        if (StuckOutputCount > 0)
            ++Now; // each query of a stuck queue takes a moment, so a bounded wait can end
        return StuckOutputCount;
    }
    TComErrors takeErrors() override;
    int64_t nowMs() override { return Now; }

    void FireRx80Full() {
        if (onRx80Full) onRx80Full();
    }

  private:
    int64_t LastScheduled() const;
    std::multimap<int64_t, uint8_t> Queue;
    bool Opened = false;
    TComErrors Reported = 0;
};
