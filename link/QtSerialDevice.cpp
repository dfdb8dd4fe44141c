// The system's serial port behind the SerialDevice interface, on QSerialPort.
#include "link/ComPort.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSerialPort>
#include <QThread>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <linux/serial.h>
#endif

namespace {

QString SystemError(int code) {
    return QStringLiteral(" (system error %1: %2)")
        .arg(code)
        .arg(QString::fromLocal8Bit(std::strerror(code)));
}

[[noreturn]] void ThrowOpenError(int code, const QString& device) {
    QString msg = QStringLiteral("Unable to open com port") + SystemError(code);
#ifdef Q_OS_UNIX
    if (code == EACCES) {
        QString owner = QStringLiteral("dialout");
        struct stat st {};
        if (::stat(device.toLocal8Bit().constData(), &st) == 0)
            if (const struct group* g = ::getgrgid(st.st_gid))
                owner = QString::fromLocal8Bit(g->gr_name);
        msg += QStringLiteral("\nThe user needs to be a member of the group \"%1\" that owns %2 "
                              "(sudo usermod -aG %1 $USER, then log in again).")
                   .arg(owner, device);
    }
#else
    Q_UNUSED(device);
#endif
    throw EComPort(msg);
}

class QtSerialDevice final : public SerialDevice {
  public:
    QtSerialDevice() {
        Clock.start();
        Port.setReadBufferSize(RxQueueSize);
        QObject::connect(&Port, &QSerialPort::readyRead, [this] { CheckQueue(); });
    }

    void open(const ComSettings& s) override {
        const QString device = SystemPortName(s.Port);
#ifdef Q_OS_UNIX
        // Only a terminal device is ever opened: a settings file naming a plain
        // file, a directory or a FIFO fails here without touching it.
        const QByteArray path = device.toLocal8Bit();
        struct stat st {};
        if (::stat(path.constData(), &st) != 0) ThrowOpenError(errno, device);
        if (!S_ISCHR(st.st_mode)) ThrowOpenError(ENOTTY, device);
        const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) ThrowOpenError(errno, device);
        const bool tty = ::isatty(fd);
        ::close(fd);
        if (!tty) ThrowOpenError(ENOTTY, device);
#endif
        Port.setPortName(device);
        if (!Port.open(QIODevice::ReadWrite)) {
            int code = EIO;
            switch (Port.error()) {
            case QSerialPort::DeviceNotFoundError:
                code = ENOENT;
                break;
            case QSerialPort::PermissionError:
                code = EACCES;
                break;
            default:
                break;
            }
            Port.clearError();
            ThrowOpenError(code, device);
        }
        try {
            applySettings(s);
            // A pseudo-terminal has no modem lines; that is not a failure.
            SetLine([&] { return Port.setDataTerminalReady(false); });
            SetLine([&] { return Port.setRequestToSend(false); });
        } catch (...) {
            Port.close();
            throw;
        }
        Warned = false;
        ReadCounters(Counters);
    }

    void close() override {
        if (Port.isOpen()) Port.close();
        Port.clearError();
    }

    bool isOpen() const override {
        return Port.isOpen();
    }

    void applySettings(const ComSettings& s) override {
        if (!Port.isOpen()) return;
        SetLine([&] { return Port.setBaudRate(s.BaudRate); });
        SetLine([&] { return Port.setDataBits(QSerialPort::DataBits(s.DataBits)); });
        SetLine([&] {
            return Port.setStopBits(s.StopBits == TStopBits::sbTwoStopBits ? QSerialPort::TwoStop
                                    : s.StopBits == TStopBits::sbOne5StopBits
                                        ? QSerialPort::OneAndHalfStop
                                        : QSerialPort::OneStop);
        });
        SetLine([&] {
            switch (s.Parity) {
            case TParityBits::prOdd:
                return Port.setParity(QSerialPort::OddParity);
            case TParityBits::prEven:
                return Port.setParity(QSerialPort::EvenParity);
            case TParityBits::prMark:
                return Port.setParity(QSerialPort::MarkParity);
            case TParityBits::prSpace:
                return Port.setParity(QSerialPort::SpaceParity);
            default:
                return Port.setParity(QSerialPort::NoParity);
            }
        });
        if (s.FlowControl != TFlowControl::fcCustom)
            SetLine([&] {
                return Port.setFlowControl(
                    s.FlowControl == TFlowControl::fcHardware   ? QSerialPort::HardwareControl
                    : s.FlowControl == TFlowControl::fcSoftware ? QSerialPort::SoftwareControl
                                                                : QSerialPort::NoFlowControl);
            });
    }

    bool readByte(uint8_t& byte, int timeoutMs) override {
        if (TakeQueued(byte)) return true;
        const int64_t deadline = nowMs() + timeoutMs;
        for (;;) {
            const int64_t left = deadline - nowMs();
            if (left <= 0) return false;
            // Short slices, so paints and the window system's pings are served during long waits.
            const bool ready = Port.waitForReadyRead(int(std::min<int64_t>(left, 50)));
            if (TakeQueued(byte)) return true;
            if (!ready) CheckLine("ReadFile function failed");
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            if (!Port.isOpen())
                throw EComPort(QStringLiteral("ReadFile function failed") + SystemError(EBADF));
        }
    }

    int write(const uint8_t* data, int count, int timeoutMs) override {
        if (!Port.isOpen())
            throw EComPort(QStringLiteral("WriteFile function failed") + SystemError(EBADF));
        const qint64 n = Port.write(reinterpret_cast<const char*>(data), count);
        if (n != count) CheckLine("WriteFile function failed", true);
        const int64_t deadline = nowMs() + timeoutMs;
        // A byte counts as sent once it has left the driver's queue too, so that a
        // following clear of the output queue cannot discard it.
        while (outputCount() > 0) {
            const int64_t left = deadline - nowMs();
            if (left <= 0)
                throw EComPort(QStringLiteral("WriteFile function failed") +
                               SystemError(ETIMEDOUT));
            if (Port.bytesToWrite() > 0) {
                if (!Port.waitForBytesWritten(int(std::min<int64_t>(left, 50))))
                    CheckLine("WriteFile function failed");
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
        if (d && !Port.clear(d)) CheckLine("PurgeComm function failed", true);
        if (input) Warned = false;
    }

    int outputCount() override {
        int pending = int(Port.bytesToWrite());
#ifdef Q_OS_UNIX
        int queued = 0;
        if (::ioctl(Port.handle(), TIOCOUTQ, &queued) == 0) pending += queued;
#endif
        return pending;
    }

    TComErrors takeErrors() override {
        Counts now = Counters;
        if (!ReadCounters(now)) return 0;
        TComErrors e = 0;
        if (now.frame != Counters.frame) e |= ceFrame;
        if (now.parity != Counters.parity) e |= ceRxParity;
        if (now.overrun != Counters.overrun) e |= ceOverrun;
        if (now.brk != Counters.brk) e |= ceBreak;
        Counters = now;
        return e;
    }

    int64_t nowMs() override {
        return Clock.elapsed();
    }

  private:
    struct Counts {
        int frame = 0, parity = 0, overrun = 0, brk = 0;
    };

    bool ReadCounters(Counts& c) {
#ifdef Q_OS_LINUX
        serial_icounter_struct ic{};
        if (Port.isOpen() && ::ioctl(Port.handle(), TIOCGICOUNT, &ic) == 0) {
            c = {ic.frame, ic.parity, ic.overrun, ic.brk};
            return true;
        }
#else
        Q_UNUSED(c);
#endif
        return false; // the line-error counters are not available here: report none
    }

    bool TakeQueued(uint8_t& byte) {
        if (Port.bytesAvailable() <= 0) return false;
        char c = 0;
        Port.getChar(&c);
        byte = uint8_t(c);
        if (Warned && Port.bytesAvailable() < RxWarnLevel) Warned = false;
        return true;
    }

    void CheckQueue() {
        if (!Warned && Port.bytesAvailable() >= RxWarnLevel) {
            Warned = true;
            if (onRx80Full) onRx80Full();
        }
    }

    template <class F> void SetLine(F set) {
        if (set()) return;
        const auto err = Port.error();
        Port.clearError();
        if (err == QSerialPort::UnsupportedOperationError) return;
        throw EComPort(QStringLiteral("Unable to apply the port settings: ") + Port.errorString());
    }

    // After a wait that got nothing: a time-out is silence; anything else, or a
    // line that hung up (an unplugged adapter, a closed pseudo-terminal), is an error.
    void CheckLine(const char* what, bool always = false) {
        const auto err = Port.error();
        const QString text = Port.errorString();
        Port.clearError();
        bool failed = always || (err != QSerialPort::NoError && err != QSerialPort::TimeoutError);
        int code = EIO;
#ifdef Q_OS_UNIX
        pollfd p{Port.handle(), POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) failed = true;
        if (p.revents & POLLHUP) code = EIO;
#endif
        if (failed) {
            Q_UNUSED(text);
            throw EComPort(QString::fromLatin1(what) + SystemError(code));
        }
    }

    QSerialPort Port;
    QElapsedTimer Clock;
    Counts Counters;
    bool Warned = false;
};

} // namespace

std::unique_ptr<SerialDevice> MakeSystemSerialDevice() {
    return std::make_unique<QtSerialDevice>();
}
