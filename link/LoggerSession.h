#pragma once
// The exchanges with the logger as plain sequential code over TComPort: the configuration read
// with the logger detection, the configuration write with its read-back, and the download. The
// session knows no window; it reports what happens to an observer, in order, and returns the
// value types. Calls block; run them on the thread that made the session.

#include "flightdata/BlockDecoding.h"
#include "flightdata/FlightData.h"
#include "link/ComPort.h"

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

// How a download ended.
struct DownloadResult {
    // The start marker came; only then does the recording hold a header and blocks.
    bool synchronised = false;
    // Ended by a cancel; a block the cancel cut short is not in the recording.
    bool cancelled = false;
    // Ended by a failure of the line (an unplugged adapter): its text. The whole blocks before
    // it are in the recording; the command then ends with the error.
    QString failure;
    Recording recording;
};

enum class ReadOutcome { NoLogger, Cancelled, DirectTransfer, Configuration };

struct ReadResult {
    ReadOutcome outcome = ReadOutcome::NoLogger;
    // A Palm-Pilot or button logger's data, when the read handed it to the download.
    std::optional<DownloadResult> download;
};

// What the session reports, in the order it happens. Every call comes from the session's thread.
class SessionObserver {
  public:
    virtual ~SessionObserver() = default;
    // A new text for status panel 0 (connection, block count) or 1 (instruction, result).
    virtual void statusText(int panel, const QString& text) = 0;
    // One more read of the power-on wait: a "<" after panel 1's text; readsLeft after it.
    virtual void powerOnMark(int readsLeft) = 0;
    // The port was opened: the blocks of an earlier download are cleared.
    virtual void linkOpened() = 0;
    // The port is open and the search for the logger begins.
    virtual void searchStarted() = 0;
    // The search ended without a logger (or was cancelled).
    virtual void loggerNotFound() = 0;
    // A configuration record was received and answered.
    virtual void configurationReceived(const ConfigRecord& record) = 0;
    virtual void downloadStarted() = 0;
    // Synchronised: the header is in, the blocks follow.
    virtual void headerReceived(const DownloadHeader& header) = 0;
    virtual void blockReceived(int index, const DataBlock& block) = 0;
    virtual void downloadFinished(const DownloadResult& result) = 0;
    // The write's record has left; the read-back follows.
    virtual void recordWritten() = 0;
    // The write and its read-back are done.
    virtual void writeFinished() = 0;
    // The port's receive queue is 80 % full.
    virtual void receiveQueueWarning() = 0;
};

class LoggerSession : private ByteReceiver {
  public:
    // Without a device, the system's serial port.
    LoggerSession(std::unique_ptr<SerialDevice> device, SessionObserver& observer);
    ~LoggerSession() override;

    // "Konfiguration lesen": opens the port when needed, waits for the logger to be switched on
    // and receives its record. A Palm-Pilot or button logger is downloaded at once, unless told
    // otherwise.
    ReadResult readConfiguration(bool downloadDirectTransfer = true);
    // "Daten einlesen": the read first when none was done since the last reset; then the
    // download, unless the read found no logger, downloaded already or met telemetry mode.
    std::optional<DownloadResult> downloadCommand();
    // "Konfiguration festlegen": writes the record and reads the logger's answer back.
    ReadResult writeConfiguration(const ConfigRecord& record, bool downloadDirectTransfer = true);
    // The download itself: request, start marker, header, blocks.
    DownloadResult download();
    // "zum Anfang": the port is closed and the next command starts over with a read.
    void reset();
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
    bool receive() override;

    TComPort& port() { return port_; }
    const ConfigRecord& config() const { return config_; }
    bool configLoaded() const { return configLoaded_; }
    bool configJustWritten() const { return configJustWritten_; }
    bool detectFailed() const { return detectFailed_; }
    bool directTransfer() const { return directTransfer_; }
    bool timedOut() const { return timedOut_; }
    // The running command has met its cancel.
    bool cancelled() const { return cancelled_; }
    uint8_t lastByte() const { return rxByte; }
    void setLastByte(uint8_t b) { rxByte = b; }

  private:
    void status(int panel, const QString& text);
    void send(uint8_t byte);
    void openLink();
    bool drainLine();
    bool waitForPowerOn();
    bool readOldLoggerPairs();
    ReadResult endWithoutLogger();
    bool syncToStartMarker();
    void receiveDownload(DownloadResult& result);
    void waitUntilSent();
    bool cancelSeen();

    TComPort port_;
    SessionObserver& observer_;

    bool timedOut_ = false;
    ConfigRecord config_;
    bool configLoaded_ = false;
    bool configJustWritten_ = false;
    bool detectFailed_ = false;
    bool directTransfer_ = false;

    std::mutex cancelMutex_;
    uint64_t currentCommand_ = 0;
    std::set<uint64_t> cancelledCommands_; // cancelled before they began
    bool cancelAll_ = false;
    std::atomic<bool> cancelFlag_{false}; // the running command is cancelled
    bool cancelled_ = false;              // the running command has seen its cancel
};
