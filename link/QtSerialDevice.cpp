// The system's serial port behind the SerialDevice interface, on QSerialPort.
#include "link/ComPort.h"
#include "link/PortPlatform.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// A wait for a byte is cut into slices, so a cancelled command does not wait it out.
constexpr int WaitSliceMs = 50;
// While a download streams, a run of bytes that starts on an empty queue is given a moment to
// gather, as a UART's FIFO does, so a download at line rate wakes the thread a few dozen times a
// second rather than once per byte. The pause grows while runs stay short and ends as soon as
// the line delivers faster than it is read.
constexpr int MaxGatherMs = 20;
constexpr int GatherBytes = 256;
constexpr const char* ReadFailed = "ReadFile function failed";
constexpr const char* WriteFailed = "WriteFile function failed";

[[noreturn]] void throwOpenError(int code, const QString& device) {
    throw PortError(PortError::Kind::Open, device, code,
                    QStringLiteral("Unable to open com port") + systemErrorText(code));
}

class QtSerialDevice final : public SerialDevice {
  public:
    QtSerialDevice() {
        clock_.start();
        port_.setReadBufferSize(RxQueueSize);
        QObject::connect(&port_, &QSerialPort::readyRead, [this] { checkQueue(); });
    }

    void open(const ComSettings& s) override {
        const QString device = systemPortName(s.port);
        device_ = device;
        if (const int refused = refuseNonTerminal(device)) throwOpenError(refused, device);
        port_.setPortName(device);
        if (!port_.open(QIODevice::ReadWrite)) {
            int code = EIO;
            switch (port_.error()) {
            case QSerialPort::DeviceNotFoundError:
                code = ENOENT;
                break;
            case QSerialPort::PermissionError:
                code = permissionRefusal(device);
                break;
            default:
                break;
            }
            port_.clearError();
            throwOpenError(code, device);
        }
        try {
            applySettings(s);
            // A pseudo-terminal has no modem lines; that is not a failure.
            setLine([&] { return port_.setDataTerminalReady(false); });
            setLine([&] { return port_.setRequestToSend(false); });
        } catch (...) {
            port_.close();
            throw;
        }
        queue_.clear();
        next_ = 0;
        warned_ = false;
        counters_ = lineErrorCounts(port_.handle()).value_or(LineErrorCounts{});
    }

    void close() override {
        if (port_.isOpen()) port_.close();
        port_.clearError();
        queue_.clear();
        next_ = 0;
    }

    bool isOpen() const override { return port_.isOpen(); }

    void applySettings(const ComSettings& s) override {
        if (!port_.isOpen()) return;
        setLine([&] { return port_.setBaudRate(s.baudRate); });
        setLine([&] { return port_.setDataBits(QSerialPort::DataBits(s.dataBits)); });
        setLine([&] {
            return port_.setStopBits(s.stopBits == StopBits::Two ? QSerialPort::TwoStop
                                     : s.stopBits == StopBits::OneAndHalf
                                         ? QSerialPort::OneAndHalfStop
                                         : QSerialPort::OneStop);
        });
        setLine([&] {
            switch (s.parity) {
            case Parity::Odd:
                return port_.setParity(QSerialPort::OddParity);
            case Parity::Even:
                return port_.setParity(QSerialPort::EvenParity);
            case Parity::Mark:
                return port_.setParity(QSerialPort::MarkParity);
            case Parity::Space:
                return port_.setParity(QSerialPort::SpaceParity);
            default:
                return port_.setParity(QSerialPort::NoParity);
            }
        });
        if (s.flowControl != FlowControl::Custom)
            setLine([&] {
                return port_.setFlowControl(
                    s.flowControl == FlowControl::Hardware   ? QSerialPort::HardwareControl
                    : s.flowControl == FlowControl::Software ? QSerialPort::SoftwareControl
                                                             : QSerialPort::NoFlowControl);
            });
    }

    bool readByte(uint8_t& byte, int timeoutMs) override {
        if (takeQueued(byte)) return true;
        const int64_t deadline = nowMs() + timeoutMs;
        for (;;) {
            const int64_t left = deadline - nowMs();
            // Past the deadline, the driver is asked once more without a wait: on a busy machine
            // the thread may wake late, with the byte that ended the silence long since there.
            const bool ready =
                port_.waitForReadyRead(int(std::clamp<int64_t>(left, 0, WaitSliceMs)));
            if (port_.bytesAvailable() > 0) {
                if (gatherBursts) gather();
                return takeQueued(byte);
            }
            if (!ready) checkLine(PortError::Kind::Read, ReadFailed);
            if (!port_.isOpen()) fail(PortError::Kind::Read, ReadFailed, EBADF);
            if (left <= 0) return false;
            if (stopWaiting && stopWaiting->load()) return false;
        }
    }

    bool takeArrivedByte(uint8_t& byte) override { return takeQueued(byte); }

    int write(const uint8_t* data, int count, int timeoutMs) override {
        if (!port_.isOpen()) fail(PortError::Kind::Write, WriteFailed, EBADF);
        const qint64 n = port_.write(reinterpret_cast<const char*>(data), count);
        if (n != count) checkLine(PortError::Kind::Write, WriteFailed, true);
        const int64_t deadline = nowMs() + timeoutMs;
        // A byte counts as sent once it has left the driver's queue too, so that a following
        // clear of the output queue cannot discard it.
        while (outputCount() > 0) {
            const int64_t left = deadline - nowMs();
            if (left <= 0) fail(PortError::Kind::Write, WriteFailed, ETIMEDOUT);
            if (port_.bytesToWrite() > 0) {
                if (!port_.waitForBytesWritten(int(std::min<int64_t>(left, WaitSliceMs))))
                    checkLine(PortError::Kind::Write, WriteFailed);
            } else {
                QThread::usleep(200);
            }
        }
        return count;
    }

    void clear(bool input, bool output) override {
        QSerialPort::Directions d;
        if (input) d |= QSerialPort::Input;
        if (output) d |= QSerialPort::Output;
        if (d && !port_.clear(d))
            checkLine(PortError::Kind::Write, "PurgeComm function failed", true);
        if (input) {
            queue_.clear();
            next_ = 0;
            warned_ = false;
        }
    }

    int outputCount() override {
        return int(port_.bytesToWrite()) + driverOutputQueue(port_.handle());
    }

    ComErrors readCompleted() override {
        // The counters are read once the bytes taken from the driver have all been read: errors
        // can only have come with those bytes or after them, and an ioctl per byte would cost
        // more than the byte.
        return next_ == queue_.size() ? takeErrors() : 0;
    }

    ComErrors takeErrors() override {
        const auto now = lineErrorCounts(port_.handle());
        if (!now) return 0;
        ComErrors e = 0;
        if (now->frame != counters_.frame) e |= FramingError;
        if (now->parity != counters_.parity) e |= ParityError;
        if (now->overrun != counters_.overrun) e |= OverrunError;
        if (now->brk != counters_.brk) e |= BreakError;
        counters_ = *now;
        return e;
    }

    std::optional<LineErrorCounts> errorCounts() override {
        return port_.isOpen() ? lineErrorCounts(port_.handle()) : std::nullopt;
    }

    int64_t nowMs() override { return clock_.elapsed(); }
    int64_t nowUs() override { return clock_.nsecsElapsed() / 1000; }

  private:
    qint64 queued() const { return qint64(queue_.size() - next_) + port_.bytesAvailable(); }

    void gather() {
        if (port_.bytesAvailable() >= GatherBytes) {
            gatherMs_ = 1;
            return;
        }
        QThread::msleep(static_cast<unsigned long>(gatherMs_));
        port_.waitForReadyRead(0);
        if (port_.bytesAvailable() < GatherBytes) gatherMs_ = std::min(2 * gatherMs_, MaxGatherMs);
    }

    bool takeQueued(uint8_t& byte) {
        if (next_ == queue_.size()) {
            if (port_.bytesAvailable() <= 0) return false;
            const QByteArray chunk = port_.readAll();
            queue_.assign(chunk.begin(), chunk.end());
            next_ = 0;
            if (queue_.empty()) return false;
        }
        byte = queue_[next_++];
        if (warned_ && queued() < RxWarnLevel) warned_ = false;
        return true;
    }

    void checkQueue() {
        if (!warned_ && queued() >= RxWarnLevel) {
            warned_ = true;
            if (onRx80Full) onRx80Full();
        }
    }

    template <class F> void setLine(F set) {
        if (set()) return;
        const auto err = port_.error();
        port_.clearError();
        if (err == QSerialPort::UnsupportedOperationError) return;
        throw PortError(PortError::Kind::Settings, device_, EINVAL,
                        QStringLiteral("Unable to apply the port settings: ") +
                            port_.errorString());
    }

    // what: the serial layer's name of the call that failed, kept as the technical line.
    [[noreturn]] void fail(PortError::Kind kind, const char* what, int code) {
        throw PortError(kind, device_, code, QString::fromLatin1(what) + systemErrorText(code));
    }

    // After a wait that got nothing: a time-out is silence; anything else, or a line that hung
    // up (an unplugged adapter, a closed pseudo-terminal), is an error.
    void checkLine(PortError::Kind kind, const char* what, bool always = false) {
        const auto err = port_.error();
        port_.clearError();
        const bool failed = always ||
                            (err != QSerialPort::NoError && err != QSerialPort::TimeoutError) ||
                            lineHungUp(port_.handle());
        if (failed) fail(kind, what, EIO);
    }

    QSerialPort port_;
    QString device_; // the system's name of the port, for messages
    QElapsedTimer clock_;
    std::vector<uint8_t> queue_; // taken from the port, not yet read
    size_t next_ = 0;
    LineErrorCounts counters_;
    bool warned_ = false;
    int gatherMs_ = 1;
};

} // namespace

std::unique_ptr<SerialDevice> makeSystemSerialDevice() {
    return std::make_unique<QtSerialDevice>();
}
