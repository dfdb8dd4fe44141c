#pragma once
// The serial device as the protocol needs it: one narrow interface, implemented on QSerialPort
// for the system's ports and by a scripted port in tests.

#include "flightdata/Failure.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// A failure of the port: it cannot be opened, its settings do not take, or a read or write
// fails. The text says in German which port, what went wrong and what to do; the system's own
// words follow on a second line for reference.
class PortError : public Failure {
  public:
    enum class Kind { Open, Settings, Read, Write };
    // error: the errno value; technical: the text the serial layer gives ("Unable to open com
    // port (system error 2: ...)", "ReadFile function failed ...").
    PortError(Kind kind, const QString& port, int error, const QString& technical);
    Kind kind() const { return kind_; }
    int error() const { return error_; }

  private:
    Kind kind_;
    int error_;
};

// The serial layer's wording of a system error: " (system error 2: No such file or directory)".
QString systemErrorText(int error);
// Where a user chooses a port, in the window and on the command line, for advice that ends in
// choosing another: "(im Fenster mit der Setup-Taste, auf der Befehlszeile mit --port)".
QString wherePortsAreChosen();

enum class StopBits { One, OneAndHalf, Two };
enum class Parity { None, Odd, Even, Mark, Space };
enum class FlowControl { Hardware, Software, None, Custom };

// Plain settings of the line, as the setup dialog edits them and the settings file stores them.
struct ComSettings {
    QString port = QStringLiteral("COM2");
    int baudRate = 9600;
    bool customBaud = false; // stored as "Custom" with CustomBaudRate
    StopBits stopBits = StopBits::One;
    int dataBits = 8;
    Parity parity = Parity::None;
    FlowControl flowControl = FlowControl::None;
    bool operator==(const ComSettings&) const = default;
};

// Line errors; bit 0 is the framing error.
using ComErrors = uint32_t;
constexpr ComErrors FramingError = 1u << 0;
constexpr ComErrors ParityError = 1u << 1;
constexpr ComErrors OverrunError = 1u << 2;
constexpr ComErrors BreakError = 1u << 3;

// The line's error counters since the port was opened, where the driver keeps them.
struct LineErrorCounts {
    int frame = 0;
    int parity = 0;
    int overrun = 0;
    int brk = 0;
    bool operator==(const LineErrorCounts&) const = default;
};

constexpr int RxQueueSize = 32768;
constexpr int RxWarnLevel = RxQueueSize * 8 / 10;

// Every call blocks and belongs to the thread that created the device; failures throw PortError.
class SerialDevice {
  public:
    virtual ~SerialDevice() = default;
    virtual void open(const ComSettings& settings) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual void applySettings(const ComSettings& settings) = 0;
    // Takes a queued byte at once, else waits at most timeoutMs. False means silence.
    virtual bool readByte(uint8_t& byte, int timeoutMs) = 0;
    // A byte that has already arrived, without a wait and without the clock; false when none
    // has (or the device cannot tell: the caller then reads with a wait).
    virtual bool takeArrivedByte(uint8_t&) { return false; }
    // Returns once the bytes have left the driver's queue; throws when that takes longer than
    // timeoutMs.
    virtual int write(const uint8_t* data, int count, int timeoutMs) = 0;
    virtual void clear(bool input, bool output) = 0;
    virtual int outputCount() = 0;
    // Line errors since the last call or the last completed read, whichever came later.
    virtual ComErrors takeErrors() = 0;
    // A read has completed: the line errors up to now are taken with it, and returned.
    virtual ComErrors readCompleted() { return 0; }
    // The line's error counters, where the device keeps them.
    virtual std::optional<LineErrorCounts> errorCounts() { return std::nullopt; }
    // Milliseconds of the clock the device waits by (a simulated one in tests).
    virtual int64_t nowMs() = 0;
    // The same clock in microseconds, for the trace's time stamps.
    virtual int64_t nowUs() { return nowMs() * 1000; }
    // Lets ms milliseconds of the device's clock pass.
    virtual void pause(int ms);

    // Called when the receive queue crosses 80 % of its size.
    std::function<void()> onRx80Full;
    // When set and true, a wait for a byte may end early as silence: the command was cancelled.
    const std::atomic<bool>* stopWaiting = nullptr;
    // Set while the reader streams a download: a byte may then reach it a little late, so that
    // bytes arriving in a run are taken together. Never set while timing matters to the protocol.
    bool gatherBursts = false;
};

// The system's serial port, on QSerialPort. Create it on the thread that uses it.
std::unique_ptr<SerialDevice> makeSystemSerialDevice();
