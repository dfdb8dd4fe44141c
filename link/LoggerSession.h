#pragma once
// The exchanges with the logger as plain sequential code over TComPort: the configuration read
// with the logger detection, the configuration write with its read-back, and the download. The
// session knows no window and no words: it hands what happens to a sink as report values, in
// order, and returns what a command came to. Calls block; run them on the thread that made the
// session.

#include "flightdata/BlockDecoding.h"
#include "flightdata/FlightData.h"
#include "link/ComPort.h"
#include "link/SessionReport.h"

#include <QString>
#include <atomic>
#include <mutex>
#include <optional>
#include <set>

// Read time-out profiles: a receive waits constant + multiplier milliseconds.
constexpr int NormalReadConstant = 100;
constexpr int NormalReadMultiplier = 100;
constexpr int ProbeReadConstant = 20;
constexpr int ProbeReadMultiplier = 20;

// The power-on wait takes at most this many reads of the normal profile.
constexpr int PowerOnReads = 41;
// A line that never falls silent is not a logger waiting to be switched on: the drain before
// the prompt gives up after this much time or this many bytes, whichever comes first.
constexpr int64_t DrainLimitMs = 10000;
constexpr int DrainLimitBytes = 65536;
// An older logger repeats its first two bytes until one pair arrives whole; one that never
// completes a pair is given up after as many tries as the power-on wait.
constexpr int OldLoggerPairs = PowerOnReads;

constexpr uint8_t ConfigCommand = 0x63; // "c"
constexpr uint8_t ConfigAnswer = 0xFF;
constexpr int ConfigAnswerCount = 11;
constexpr uint8_t DownloadRequest = 0x53; // "S"
constexpr uint8_t StartMarker = 0x01;
// After the start marker the logger may pause: a silence up to this long is waited out, a
// longer one ends its stream. In reads of the normal profile.
constexpr int PauseLimitMs = 1000;
constexpr int PauseReads = PauseLimitMs / (NormalReadConstant + NormalReadMultiplier);
// A logger sends a few lead-in bytes before its marker; a line that streams bytes this long
// without one is not a logger, and waiting on would never end.
constexpr int64_t SyncLimitMs = 10000;

// Sets the probe profile for one receive and puts the normal profile back on every way out, so
// an error in the probe cannot leave the short time-out behind.
class ProbeProfile {
  public:
    explicit ProbeProfile(TComPort& port);
    ~ProbeProfile();
    ProbeProfile(const ProbeProfile&) = delete;
    ProbeProfile& operator=(const ProbeProfile&) = delete;

  private:
    TComPort& port_;
};

class LoggerSession {
  public:
    // Without a device, the system's serial port.
    LoggerSession(std::unique_ptr<SerialDevice> device, ReportSink& sink);
    ~LoggerSession();

    // "Konfiguration lesen": opens the port when needed, waits for the logger to be switched on
    // and receives its record. A Palm-Pilot or button logger is downloaded at once, unless told
    // otherwise.
    ReadResult readConfiguration(bool downloadDirectTransfer = true);
    // "Daten einlesen": the read first when none was done since the last reset; then the
    // download. The read's result when it ended the command (no logger, cancelled, a record cut
    // short, telemetry mode); else the download, also a Palm-Pilot's that the read met.
    Report::Outcome downloadCommand();
    // "Konfiguration festlegen": writes the record and reads the logger's answer back.
    ReadResult writeConfiguration(const ConfigRecord& record, bool downloadDirectTransfer = true);
    // The download itself: request, start marker, header, blocks. Only whole blocks are kept.
    // A line that fails after whole blocks came ends it with them and the failure; before, the
    // failure is thrown.
    DownloadResult download();
    // "zum Anfang": the port is closed and the next command starts over with a read.
    void reset();
    // Writes what goes over the line to a trace file from now on (appended to it); none: no
    // trace. program names the program and its version in the trace's first line.
    void setTrace(const QString& path, const QString& program);
    // A command ended with this outcome or error: the trace says so.
    void endCommand(const Report::Outcome& outcome, const QString& error);
    // New line settings; at once when the port is open, a new port name reopens it.
    void applySettings(const ComSettings& settings);

    // Commands are numbered so a cancel meets the command it was meant for, also when it comes
    // before that command has started, and never another one. Thread-safe.
    void beginCommand(uint64_t id);
    void cancel(uint64_t id);
    // Cancels the command running now.
    void cancelCurrent();
    // Cancels the command running now and every one after it (at shutdown).
    void cancelAll();

    // One receive (a single byte with the current profile's time-out); true when timed out.
    bool receive();

    TComPort& port() { return port_; }
    // The byte received last, which a silent receive leaves in place.
    uint8_t lastByte() const { return lastByte_; }
    void setLastByte(uint8_t b) { lastByte_ = b; }

  private:
    // How an older logger's pairs ended: Cut says how many of the record's bytes came.
    struct Pairs {
        enum { Found, NoLogger, Cut } end;
        int received = 0;
    };
    uint8_t receiveOrRepeat();
    bool receiveStreamByte(uint8_t& byte);
    void report(SessionReport&& r) { sink_.report(std::move(r)); }
    void send(uint8_t byte);
    void openLink();
    bool drainLine();
    bool waitForPowerOn();
    // bytesBefore: the record's bytes taken before the pairs, for a record cut short in them.
    Pairs readOldLoggerPairs(int bytesBefore);
    ReadResult endIncomplete(int received);
    // lineNeverSilent: data kept coming, but no logger's answer.
    ReadResult endWithoutLogger(bool lineNeverSilent = false);
    bool syncToStartMarker();
    void receiveDownload(DownloadResult& result);
    void waitUntilSent();
    bool cancelSeen();

    TComPort port_;
    ReportSink& sink_;

    uint8_t lastByte_ = 0;
    bool timedOut_ = false;
    bool gotByte_ = false; // the last receive took a byte off the line
    // The record as it comes in, or as it goes out.
    ConfigRecord config_;
    // A record was read since the last reset: a download command needs no read.
    bool configLoaded_ = false;
    // The read-back of a write, which needs no prompt, is next.
    bool configJustWritten_ = false;
    // The logger sends its data unasked: no download request.
    bool directTransfer_ = false;
    // The running command is a download command that its read ended. Such a command's trace
    // has the read's bytes and waits; the result it tells is a download's only.
    bool readEndedDownload_ = false;

    std::mutex cancelMutex_;
    uint64_t currentCommand_ = 0;
    std::set<uint64_t> cancelledCommands_; // cancelled before they began
    bool cancelAll_ = false;
    std::atomic<bool> cancelFlag_{false}; // the running command is cancelled
    bool cancelled_ = false;              // the running command has seen its cancel
};
