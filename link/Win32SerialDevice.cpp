// The system's serial port behind the SerialDevice interface, on the Win32 communications API.
// The handle is synchronous: a read waits in the driver, bounded by the read time-out, and a
// long wait is cut into slices so that a cancelled command does not wait it out.
#include "link/ComPort.h"
#include "link/Win32PortMapping.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

namespace {

static_assert(Win32::ErrorFileNotFound == ERROR_FILE_NOT_FOUND &&
              Win32::ErrorPathNotFound == ERROR_PATH_NOT_FOUND &&
              Win32::ErrorAccessDenied == ERROR_ACCESS_DENIED &&
              Win32::ErrorNotReady == ERROR_NOT_READY &&
              Win32::ErrorGenFailure == ERROR_GEN_FAILURE &&
              Win32::ErrorSharingViolation == ERROR_SHARING_VIOLATION &&
              Win32::ErrorDevNotExist == ERROR_DEV_NOT_EXIST &&
              Win32::ErrorInvalidName == ERROR_INVALID_NAME &&
              Win32::ErrorTimeout == ERROR_TIMEOUT);
static_assert(Win32::LineControl::DtrHandshake == DTR_CONTROL_HANDSHAKE &&
              Win32::LineControl::RtsHandshake == RTS_CONTROL_HANDSHAKE &&
              Win32::LineControl::RtsToggle == RTS_CONTROL_TOGGLE &&
              Win32::LineControl::SpaceParity == SPACEPARITY &&
              Win32::LineControl::OneAndHalfStopBits == ONE5STOPBITS &&
              Win32::LineControl::TwoStopBits == TWOSTOPBITS);
static_assert(CE_RXOVER == 0x1 && CE_OVERRUN == 0x2 && CE_RXPARITY == 0x4 && CE_FRAME == 0x8 &&
              CE_BREAK == 0x10);

// A wait for a byte is cut into slices, so a cancelled command does not wait it out.
constexpr int WaitSliceMs = 50;
// While a download streams, a run of bytes that starts on an empty queue is given a moment to
// gather, so a download at line rate costs a few dozen reads a second rather than one per byte.
// The pause grows while runs stay short and ends as soon as the line delivers faster than it is
// read.
constexpr int MaxGatherMs = 20;
constexpr int GatherBytes = 256;
constexpr DWORD SendQueueSize = 1024;
// While no command reads, the receive queue is looked at this often for the 80 % warning.
constexpr int IdleCheckMs = 200;
constexpr const char* ReadFailed = "ReadFile function failed";
constexpr const char* WriteFailed = "WriteFile function failed";

Win32::LineControl fromDcb(const DCB& d) {
    Win32::LineControl c;
    c.baudRate = d.BaudRate;
    c.byteSize = d.ByteSize;
    c.parity = d.Parity;
    c.stopBits = d.StopBits;
    c.parityCheck = d.fParity;
    c.outxCtsFlow = d.fOutxCtsFlow;
    c.outxDsrFlow = d.fOutxDsrFlow;
    c.dsrSensitivity = d.fDsrSensitivity;
    c.dtrControl = uint8_t(d.fDtrControl);
    c.rtsControl = uint8_t(d.fRtsControl);
    c.outX = d.fOutX;
    c.inX = d.fInX;
    c.xonChar = d.XonChar;
    c.xoffChar = d.XoffChar;
    c.binary = d.fBinary;
    c.abortOnError = d.fAbortOnError;
    c.discardNull = d.fNull;
    c.replaceErrors = d.fErrorChar;
    return c;
}

void toDcb(const Win32::LineControl& c, DCB& d) {
    d.BaudRate = c.baudRate;
    d.ByteSize = c.byteSize;
    d.Parity = c.parity;
    d.StopBits = c.stopBits;
    d.fParity = c.parityCheck;
    d.fOutxCtsFlow = c.outxCtsFlow;
    d.fOutxDsrFlow = c.outxDsrFlow;
    d.fDsrSensitivity = c.dsrSensitivity;
    d.fDtrControl = c.dtrControl & 3u;
    d.fRtsControl = c.rtsControl & 3u;
    d.fOutX = c.outX;
    d.fInX = c.inX;
    d.XonChar = c.xonChar;
    d.XoffChar = c.xoffChar;
    d.fBinary = c.binary;
    d.fAbortOnError = c.abortOnError;
    d.fNull = c.discardNull;
    d.fErrorChar = c.replaceErrors;
}

class Win32SerialDevice final : public SerialDevice {
  public:
    Win32SerialDevice() {
        clock_.start();
        idleCheck_.setInterval(IdleCheckMs);
        QObject::connect(&idleCheck_, &QTimer::timeout, [this] { checkWhileIdle(); });
    }
    ~Win32SerialDevice() override { close(); }
    Win32SerialDevice(const Win32SerialDevice&) = delete;
    Win32SerialDevice& operator=(const Win32SerialDevice&) = delete;

    void open(const ComSettings& s) override {
        close();
        device_ = systemPortName(s.port);
        const QString path = Win32::devicePath(device_);
        // Not shared: a second program (or a second window) gets "access denied".
        HANDLE h =
            CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_READ | GENERIC_WRITE, 0,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD e = GetLastError();
            throwOpenError(Win32::openErrno(e), e);
        }
        handle_ = h;
        try {
            // A name of the device namespace may stand for a disk or a pipe: nothing is read or
            // written before the device has shown itself a serial port.
            DCB dcb{};
            dcb.DCBlength = sizeof dcb;
            if (GetFileType(h) != FILE_TYPE_CHAR) throwOpenError(ENOTTY, ERROR_INVALID_FUNCTION);
            if (!GetCommState(h, &dcb)) throwOpenError(ENOTTY, GetLastError());
            // Only a wish to the driver; one that keeps its own size is no failure.
            SetupComm(h, RxQueueSize, SendQueueSize);
            applySettings(s);
            timeouts_ = {};
            setTimeouts(WaitSliceMs, 1000);
            // What the line reported before the port was ours is not this session's.
            DWORD flags = 0;
            ClearCommError(h, &flags, nullptr);
        } catch (...) {
            CloseHandle(h);
            handle_ = INVALID_HANDLE_VALUE;
            throw;
        }
        queue_.clear();
        next_ = 0;
        inDriver_ = 0;
        errors_ = 0;
        warned_ = false;
        if (QAbstractEventDispatcher::instance()) idleCheck_.start();
    }

    void close() override {
        idleCheck_.stop();
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        queue_.clear();
        next_ = 0;
        inDriver_ = 0;
    }

    bool isOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }

    void applySettings(const ComSettings& s) override {
        if (!isOpen()) return;
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!GetCommState(handle_, &dcb)) failSettings(GetLastError());
        toDcb(Win32::lineControl(s, fromDcb(dcb)), dcb);
        if (!SetCommState(handle_, &dcb)) failSettings(GetLastError());
    }

    bool readByte(uint8_t& byte, int timeoutMs) override {
        if (takeQueued(byte)) return true;
        if (!isOpen()) fail(PortError::Kind::Read, ReadFailed, EBADF, ERROR_INVALID_HANDLE);
        const int64_t deadline = nowMs() + timeoutMs;
        for (;;) {
            const int64_t left = deadline - nowMs();
            // Past the deadline the driver is still asked, without a wait: on a busy machine the
            // thread may wake late, with the byte that ended the silence long since there.
            if (fill(int(std::clamp<int64_t>(left, 0, WaitSliceMs)))) {
                if (gatherBursts) gather();
                return takeQueued(byte);
            }
            if (left <= 0) return false;
            if (stopWaiting && stopWaiting->load()) return false;
        }
    }

    bool takeArrivedByte(uint8_t& byte) override { return takeQueued(byte); }

    int write(const uint8_t* data, int count, int timeoutMs) override {
        if (!isOpen()) fail(PortError::Kind::Write, WriteFailed, EBADF, ERROR_INVALID_HANDLE);
        setTimeouts(timeouts_.ReadTotalTimeoutConstant, DWORD(std::max(timeoutMs, 1)));
        const int64_t deadline = nowMs() + timeoutMs;
        DWORD sent = 0;
        if (!WriteFile(handle_, data, DWORD(count), &sent, nullptr))
            fail(PortError::Kind::Write, WriteFailed, EIO, GetLastError());
        if (sent < DWORD(count))
            fail(PortError::Kind::Write, WriteFailed, ETIMEDOUT, ERROR_TIMEOUT);
        // A byte counts as sent once it has left the driver's queue too, so that a following
        // clear of the output queue cannot discard it.
        while (outputCount() > 0) {
            if (nowMs() >= deadline)
                fail(PortError::Kind::Write, WriteFailed, ETIMEDOUT, ERROR_TIMEOUT);
            QThread::msleep(1);
        }
        return count;
    }

    void clear(bool input, bool output) override {
        if (!isOpen()) return;
        const DWORD what = (input ? PURGE_RXABORT | PURGE_RXCLEAR : 0u) |
                           (output ? PURGE_TXABORT | PURGE_TXCLEAR : 0u);
        if (what && !PurgeComm(handle_, what))
            fail(PortError::Kind::Write, "PurgeComm function failed", EIO, GetLastError());
        if (input) {
            queue_.clear();
            next_ = 0;
            inDriver_ = 0;
            warned_ = false;
        }
    }

    int outputCount() override {
        return isOpen() ? int(status(PortError::Kind::Write).cbOutQue) : 0;
    }

    ComErrors readCompleted() override {
        // The errors are asked for once the bytes taken from the driver have all been read:
        // they can only have come with those bytes or after them.
        return next_ == queue_.size() ? takeErrors() : 0;
    }

    ComErrors takeErrors() override {
        if (!isOpen()) return 0;
        status(PortError::Kind::Read);
        return std::exchange(errors_, 0);
    }

    int64_t nowMs() override { return clock_.elapsed(); }
    int64_t nowUs() override { return clock_.nsecsElapsed() / 1000; }

  private:
    // The driver's queues and line errors. Asking clears the driver's error flags, so they are
    // kept here until taken.
    COMSTAT status(PortError::Kind kind) {
        DWORD flags = 0;
        COMSTAT st{};
        if (!ClearCommError(handle_, &flags, &st))
            fail(kind, "ClearCommError function failed", EIO, GetLastError());
        errors_ |= Win32::lineErrors(flags);
        inDriver_ = st.cbInQue;
        checkQueue();
        return st;
    }

    // Reads into the empty queue what the driver holds, or else waits up to waitMs for the first
    // byte. False when nothing came.
    bool fill(int waitMs) {
        const COMSTAT st = status(PortError::Kind::Read);
        if (st.cbInQue == 0 && waitMs <= 0) return false;
        // With both read intervals at MAXDWORD, a read returns at once with what is queued, and
        // on an empty queue with the first byte to arrive, or with none after the constant.
        if (st.cbInQue == 0) setTimeouts(DWORD(waitMs), timeouts_.WriteTotalTimeoutConstant);
        next_ = 0;
        queue_.clear();
        append(st.cbInQue > 0 ? st.cbInQue : DWORD(RxQueueSize));
        return !queue_.empty();
    }

    void append(DWORD want) {
        const size_t had = queue_.size();
        queue_.resize(had + want);
        DWORD got = 0;
        const BOOL ok = ReadFile(handle_, queue_.data() + had, want, &got, nullptr);
        queue_.resize(had + (ok ? got : 0));
        if (!ok) fail(PortError::Kind::Read, ReadFailed, EIO, GetLastError());
        inDriver_ -= std::min(inDriver_, got);
    }

    void gather() {
        if (queue_.size() - next_ >= GatherBytes) {
            gatherMs_ = 1;
            return;
        }
        QThread::msleep(static_cast<unsigned long>(gatherMs_));
        if (const COMSTAT st = status(PortError::Kind::Read); st.cbInQue > 0) append(st.cbInQue);
        if (queue_.size() - next_ < GatherBytes) gatherMs_ = std::min(2 * gatherMs_, MaxGatherMs);
    }

    bool takeQueued(uint8_t& byte) {
        if (next_ == queue_.size()) return false;
        byte = queue_[next_++];
        if (warned_ && queued() < RxWarnLevel) warned_ = false;
        return true;
    }

    size_t queued() const { return queue_.size() - next_ + inDriver_; }

    void checkQueue() {
        if (!warned_ && queued() >= RxWarnLevel) {
            warned_ = true;
            if (onRx80Full) onRx80Full();
        }
    }

    // The driver fills the queue while no command reads; the warning must come then too.
    void checkWhileIdle() {
        if (!isOpen()) return;
        try {
            status(PortError::Kind::Read);
        } catch (const PortError&) {
            // The next command's read reports it.
        }
    }

    void setTimeouts(DWORD readConstant, DWORD writeConstant) {
        COMMTIMEOUTS t{};
        t.ReadIntervalTimeout = MAXDWORD;
        t.ReadTotalTimeoutMultiplier = MAXDWORD;
        t.ReadTotalTimeoutConstant = readConstant;
        t.WriteTotalTimeoutMultiplier = 0;
        t.WriteTotalTimeoutConstant = writeConstant;
        if (t.ReadTotalTimeoutConstant == timeouts_.ReadTotalTimeoutConstant &&
            t.WriteTotalTimeoutConstant == timeouts_.WriteTotalTimeoutConstant &&
            timeouts_.ReadIntervalTimeout == MAXDWORD)
            return;
        if (!SetCommTimeouts(handle_, &t)) {
            timeouts_ = {};
            fail(PortError::Kind::Settings, "SetCommTimeouts function failed", EINVAL,
                 GetLastError());
        }
        timeouts_ = t;
    }

    [[noreturn]] void throwOpenError(int code, DWORD winError) {
        throw PortError(PortError::Kind::Open, device_, code,
                        Win32::failedCall("Unable to open com port", winError));
    }

    [[noreturn]] void failSettings(DWORD winError) {
        throw PortError(PortError::Kind::Settings, device_, EINVAL,
                        Win32::failedCall("Unable to apply the port settings", winError));
    }

    // what: the name of the call that failed, kept as the technical line.
    [[noreturn]] void fail(PortError::Kind kind, const char* what, int code, DWORD winError) {
        throw PortError(kind, device_, code, Win32::failedCall(what, winError));
    }

    HANDLE handle_ = INVALID_HANDLE_VALUE;
    QString device_; // the port's name, for messages
    QElapsedTimer clock_;
    QTimer idleCheck_;
    COMMTIMEOUTS timeouts_{};    // as the driver has them
    std::vector<uint8_t> queue_; // taken from the driver, not yet read
    size_t next_ = 0;
    DWORD inDriver_ = 0; // still in the driver's queue when last asked
    ComErrors errors_ = 0;
    bool warned_ = false;
    int gatherMs_ = 1;
};

} // namespace

std::unique_ptr<SerialDevice> makeSystemSerialDevice() {
    return std::make_unique<Win32SerialDevice>();
}
