#pragma once
// A record of what went over the line and when, for a user to send in when an adapter or a
// cable misbehaves: plain UTF-8 text, one line per run of bytes in one direction (at most 16),
// each with the milliseconds since the port was opened at its first byte; what happens besides,
// in words, on lines of its own.
//
//       812.4 < 0F 0C 00 03
//       813.1 > FF FF FF FF FF FF FF FF FF FF FF
//      1013.2 * Keine Antwort in 200 ms (Einschalten)

#include "link/SerialDevice.h"
#include "link/SessionReport.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <functional>
#include <optional>

// What the session waits for, named when a wait ends without a byte.
enum class TraceWait : uint8_t {
    Line,
    Drain,
    PowerOn,
    Probe,
    Record,
    OldLogger,
    Echo,
    Marker,
    Header,
    Block
};

class WireTrace {
  public:
    // Appends to the file (a new one starts with the program and the date, as each run does).
    // clockUs: microseconds of the device's clock.
    WireTrace(const QString& path, const QString& program, std::function<int64_t()> clockUs);
    ~WireTrace();
    WireTrace(const WireTrace&) = delete;
    WireTrace& operator=(const WireTrace&) = delete;

    // Why the trace stopped: the file could not be opened or written. Empty while it runs.
    const QString& failure() const { return failure_; }
    // Called once when the trace stops, with failure().
    std::function<void(const QString&)> onFailure;

    // The times count from the opening; a trace started on an open port counts from its start.
    void opened(const ComSettings& s, const QString& device);
    void foundOpen(const ComSettings& s, const QString& device);
    void settingsChanged(const ComSettings& s);
    void openFailed(const QString& reason);
    void closed();
    void sent(const uint8_t* data, int count);
    void received(uint8_t byte);
    void timedOut(TraceWait wait, int ms);
    void lineErrors(ComErrors errors, const std::optional<LineErrorCounts>& counts);
    void cancelled();
    // How a command ended.
    void readResult(const ReadResult& r);
    void downloadResult(const DownloadResult& d);
    void commandFailed(const QString& error);
    // A line of words of its own.
    void event(const QString& words);

  private:
    // Writes what is buffered; a run of bytes ends its line.
    void flush();
    enum class Direction { None, Out, In };
    void byte(Direction d, uint8_t b);
    void startLine(char marker);
    double sinceOpenedMs();
    QString failureText(int error) const;

    QFile file_;
    std::function<int64_t()> clockUs_;
    QByteArray buffer_;
    QString failure_;
    int64_t openedUs_ = -1;
    Direction run_ = Direction::None;
    int runBytes_ = 0;
};
