#include "link/ComPort.h"

#include "link/ComSettingsFile.h"
#include "link/ComSetupDialog.h"

#include <QRegularExpression>

QString ParsePortName(const QString& value) {
    const QString v = value.trimmed();
    static const QRegularExpression com(QStringLiteral("^(?:COM)?(\\d+)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    if (const auto m = com.match(v); m.hasMatch()) {
        const int n = m.captured(1).size() <= 2 ? m.captured(1).toInt() : 0;
        if (n >= 1 && n <= 16) return QStringLiteral("COM%1").arg(n);
        return {};
    }
    // A device path or a system port name (ttyUSB0, cu.usbserial-1) is kept as it is.
    static const QRegularExpression path(QStringLiteral("^/dev/[A-Za-z0-9_./+-]+$"));
    static const QRegularExpression name(QStringLiteral("^[A-Za-z][A-Za-z0-9_.+-]*$"));
    if ((path.match(v).hasMatch() && !v.contains(QStringLiteral("/../"))) ||
        name.match(v).hasMatch())
        return v;
    return {};
}

QString SystemPortName(const QString& port) {
    static const QRegularExpression com(QStringLiteral("^COM(\\d{1,2})$"),
                                        QRegularExpression::CaseInsensitiveOption);
#if defined(Q_OS_WIN)
    return port;
#else
    if (const auto m = com.match(port); m.hasMatch())
        return QStringLiteral("/dev/ttyS%1").arg(m.captured(1).toInt() - 1);
    if (port.startsWith(QLatin1Char('/'))) return port;
    return QStringLiteral("/dev/") + port;
#endif
}

TComPort::TComPort(std::unique_ptr<SerialDevice> device)
    : Dev(device ? std::move(device) : MakeSystemSerialDevice()) {
    Dev->onRx80Full = [this] {
        if (OnRx80Full) OnRx80Full();
    };
}

TComPort::~TComPort() {
    try {
        Close();
    } catch (...) {
        // Nothing to report to at shutdown.
    }
}

void TComPort::Open() {
    if (!Dev->isOpen()) Dev->open(Settings);
}

void TComPort::Close() {
    if (Dev->isOpen()) Dev->close();
}

bool TComPort::Connected() const {
    return Dev->isOpen();
}

int TComPort::Read(void* buffer, int count) {
    auto* out = static_cast<uint8_t*>(buffer);
    const int wait = Timeouts.ReadTotalConstant + Timeouts.ReadTotalMultiplier * count;
    const int64_t deadline = Dev->nowMs() + wait;
    int got = 0;
    while (got < count) {
        const int64_t left = deadline - Dev->nowMs();
        uint8_t b = 0;
        if (!Dev->readByte(b, static_cast<int>(left > 0 ? left : 0))) break;
        out[got++] = b;
    }
    return got;
}

int TComPort::Write(const void* buffer, int count) {
    const int wait = Timeouts.WriteTotalConstant + Timeouts.WriteTotalMultiplier * count;
    return Dev->write(static_cast<const uint8_t*>(buffer), count, wait);
}

void TComPort::ClearBuffer(bool input, bool output) {
    if (Dev->isOpen()) Dev->clear(input, output);
}

int TComPort::OutputCount() {
    return Dev->isOpen() ? Dev->outputCount() : 0;
}

TComErrors TComPort::LastErrors() {
    return Dev->isOpen() ? Dev->takeErrors() : 0;
}

int64_t TComPort::NowMs() {
    return Dev->nowMs();
}

void TComPort::SetBaudRate(int rate) {
    Settings.BaudRate = rate;
    Settings.CustomBaud = false;
    if (Dev->isOpen()) Dev->applySettings(Settings);
}

void TComPort::SetSettings(const ComSettings& settings) {
    const bool reopen = Dev->isOpen() && settings.Port != Settings.Port;
    Settings = settings;
    if (reopen) {
        Dev->close();
        Dev->open(Settings);
    } else if (Dev->isOpen()) {
        Dev->applySettings(Settings);
    }
}

void TComPort::LoadSettings(const QString& fileName) {
    ComSettings s = Settings;
    LoadComSettings(fileName, s);
    SetSettings(s);
}

void TComPort::StoreSettings(const QString& fileName) {
    StoreComSettings(fileName, Settings);
}

void TComPort::ShowSetupDialog(QWidget* parent) {
    ComSettings s = Settings;
    if (SetupDialogRunner()(parent, s)) SetSettings(s);
}
