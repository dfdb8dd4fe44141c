#pragma once
// The serial port as the protocol code sees it: one narrow device interface
// (the real port, or a scripted one in tests) under TComPort, which adds the
// settings, the time-out profile, the settings file and the setup dialog.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

class QWidget;

// An error the running command does not handle: it ends the command and is
// shown in the standard error box.
class Exception : public std::runtime_error {
  public:
    explicit Exception(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString Message() const { return QString::fromStdString(what()); }
};
class EComPort : public Exception {
    using Exception::Exception;
};

enum class TStopBits { sbOneStopBit, sbOne5StopBits, sbTwoStopBits };
enum class TParityBits { prNone, prOdd, prEven, prMark, prSpace };
enum class TFlowControl { fcHardware, fcSoftware, fcNone, fcCustom };

// Plain settings of the line, as the setup dialog edits them and the settings file stores them.
struct ComSettings {
    QString Port = QStringLiteral("COM2");
    int BaudRate = 9600;     // the rate in use
    bool CustomBaud = false; // stored as "Custom" with CustomBaudRate
    TStopBits StopBits = TStopBits::sbOneStopBit;
    int DataBits = 8;
    TParityBits Parity = TParityBits::prNone;
    TFlowControl FlowControl = TFlowControl::fcNone;
    bool operator==(const ComSettings&) const = default;
};

struct TComTimeouts {
    int ReadTotalMultiplier = 100;
    int ReadTotalConstant = 100;
    int WriteTotalMultiplier = 100;
    int WriteTotalConstant = 1000;
};

// Line errors as the component reports them; bit 0 is the framing error.
using TComErrors = uint32_t;
constexpr TComErrors ceFrame = 1u << 0;
constexpr TComErrors ceRxParity = 1u << 1;
constexpr TComErrors ceOverrun = 1u << 2;
constexpr TComErrors ceBreak = 1u << 3;

constexpr int RxQueueSize = 32768;
constexpr int RxWarnLevel = RxQueueSize * 8 / 10;

// What the protocol needs of a serial device. Every call blocks; failures throw EComPort.
class SerialDevice {
  public:
    virtual ~SerialDevice() = default;
    virtual void open(const ComSettings& settings) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual void applySettings(const ComSettings& settings) = 0;
    // Takes a queued byte at once, else waits at most timeoutMs. False means silence.
    virtual bool readByte(uint8_t& byte, int timeoutMs) = 0;
    // Returns once the bytes are handed to the line, or throws when that takes longer than
    // timeoutMs.
    virtual int write(const uint8_t* data, int count, int timeoutMs) = 0;
    virtual void clear(bool input, bool output) = 0;
    virtual int outputCount() = 0;
    virtual TComErrors takeErrors() = 0;
    // Milliseconds of the clock the device waits by (a simulated one in tests).
    virtual int64_t nowMs() = 0;
    // Called when the receive queue crosses 80 % of its size.
    std::function<void()> onRx80Full;
};

// Maps a stored port name to the system's device ("COM1".."COM16" or a device path / port name).
QString SystemPortName(const QString& port);
// Reads a "Port" value the way the settings file allows it; empty when it is not a port name.
QString ParsePortName(const QString& value);

class TComPort {
  public:
    explicit TComPort(std::unique_ptr<SerialDevice> device = nullptr);
    ~TComPort();

    void Open();
    void Close();
    bool Connected() const;
    int Read(void* buffer, int count);
    int Write(const void* buffer, int count);
    void ClearBuffer(bool input, bool output);
    int OutputCount();
    TComErrors LastErrors();
    int64_t NowMs();

    int BaudRate() const { return Settings.BaudRate; }
    void SetBaudRate(int rate);
    const ComSettings& GetSettings() const { return Settings; }
    void SetSettings(const ComSettings& settings);

    // Read time-outs are taken at every read, so a change applies at once.
    TComTimeouts Timeouts;

    void LoadSettings(const QString& fileName);
    void StoreSettings(const QString& fileName);
    void ShowSetupDialog(QWidget* parent);

    std::function<void()> OnRx80Full;
    SerialDevice& Device() { return *Dev; }

  private:
    ComSettings Settings;
    std::unique_ptr<SerialDevice> Dev;
};

std::unique_ptr<SerialDevice> MakeSystemSerialDevice();
