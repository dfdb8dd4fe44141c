#include "link/Win32PortMapping.h"

#include <QRegularExpression>

#include <algorithm>
#include <cerrno>

namespace Win32 {

// Reduces the codes to four cases: no such port, port in use, device gone or not ready, and EIO
// for any code not listed.
int openErrno(unsigned long winError) {
    switch (winError) {
    case ErrorFileNotFound:
    case ErrorPathNotFound:
    case ErrorInvalidName:
        return ENOENT;
    case ErrorAccessDenied: // a port is opened exclusively: another program has it
    case ErrorSharingViolation:
        return EBUSY;
    case ErrorGenFailure:
    case ErrorDevNotExist:
    case ErrorNotReady:
        return ENODEV;
    default:
        return EIO;
    }
}

// The call's name comes first, as in "ReadFile (win error code: 5)".
QString failedCall(const char* what, unsigned long winError) {
    return QString::fromLatin1(what) + QStringLiteral(" (win error code: %1)").arg(winError);
}

// c comes in by value with the state to start from. Custom flow control keeps most of its
// handshake fields, so the caller must pass meaningful ones; the other modes overwrite them.
LineControl lineControl(const ComSettings& s, LineControl c) {
    // Out-of-range numbers are pulled to the nearest limit instead of being refused: a baud rate
    // of 0 becomes 1, and 9 data bits become 8.
    c.baudRate = uint32_t(std::max(s.baudRate, 1));
    c.byteSize = uint8_t(std::clamp(s.dataBits, 5, 8));
    switch (s.parity) {
    case Parity::Odd:
        c.parity = LineControl::OddParity;
        break;
    case Parity::Even:
        c.parity = LineControl::EvenParity;
        break;
    case Parity::Mark:
        c.parity = LineControl::MarkParity;
        break;
    case Parity::Space:
        c.parity = LineControl::SpaceParity;
        break;
    case Parity::None:
        c.parity = LineControl::NoParity;
        break;
    }
    c.parityCheck = s.parity != Parity::None;
    c.stopBits = s.stopBits == StopBits::Two          ? LineControl::TwoStopBits
                 : s.stopBits == StopBits::OneAndHalf ? LineControl::OneAndHalfStopBits
                                                      : LineControl::OneStopBit;
    switch (s.flowControl) {
    case FlowControl::Hardware:
        c.outxCtsFlow = true;
        c.rtsControl = LineControl::RtsHandshake;
        c.outX = c.inX = false;
        break;
    case FlowControl::Software:
        c.outxCtsFlow = false;
        c.rtsControl = LineControl::RtsDisable;
        c.outX = c.inX = true;
        break;
    case FlowControl::None:
        c.outxCtsFlow = false;
        c.rtsControl = LineControl::RtsDisable;
        c.outX = c.inX = false;
        break;
    case FlowControl::Custom:
        // Custom keeps a handshake on RTS, but a line that is simply held on is switched off.
        if (c.rtsControl == LineControl::RtsEnable) c.rtsControl = LineControl::RtsDisable;
        break;
    }
    if (s.flowControl != FlowControl::Custom) c.outxDsrFlow = c.dsrSensitivity = false;
    // DTR follows the same rule: only Custom can keep a DTR handshake.
    if (s.flowControl != FlowControl::Custom || c.dtrControl == LineControl::DtrEnable)
        c.dtrControl = LineControl::DtrDisable;
    // The usual XON and XOFF characters are set in every mode, though they matter only when outX
    // or inX is on.
    c.xonChar = 0x11;
    c.xoffChar = 0x13;
    c.binary = true;
    // With abort on error set, Windows would refuse further reads and writes after a line error
    // until the error is cleared.
    c.abortOnError = false;
    c.discardNull = false;
    c.replaceErrors = false;
    return c;
}

// Windows' bits are in a different order from ComErrors, so each is mapped by itself. Both kinds
// of overrun become one: 0x9 (Frame and RxOver) gives FramingError | OverrunError, which is 5.
ComErrors lineErrors(unsigned long flags) {
    constexpr unsigned long RxOver = 0x1, Overrun = 0x2, RxParity = 0x4, Frame = 0x8, Break = 0x10;
    ComErrors e = 0;
    if (flags & Frame) e |= FramingError;
    if (flags & RxParity) e |= ParityError;
    if (flags & (Overrun | RxOver)) e |= OverrunError;
    if (flags & Break) e |= BreakError;
    return e;
}

// Returns 0 for anything that is not a COM port. The pattern admits up to 999, hence the check
// afterwards: COM12 gives 12, while COM0, COM07 and COM256 give 0.
int comNumber(const QString& port) {
    static const QRegularExpression com(QStringLiteral("^COM([1-9]\\d{0,2})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const auto m = com.match(port);
    const int n = m.hasMatch() ? m.captured(1).toInt() : 0;
    return n <= 255 ? n : 0;
}

// Accepts "5", "com5" or a device path, and returns an empty string for a name it refuses. " com5
// " becomes COM5; "300" is refused.
QString parsePortName(const QString& value) {
    const QString v = value.trimmed();
    static const QRegularExpression number(QStringLiteral("^(?:COM)?([1-9]\\d{0,2})$"),
                                           QRegularExpression::CaseInsensitiveOption);
    if (const auto m = number.match(v); m.hasMatch()) {
        const int n = m.captured(1).toInt();
        return n <= 255 ? QStringLiteral("COM%1").arg(n) : QString();
    }
    // A device of the system's namespace, by a plain name only: no path, no drive.
    static const QRegularExpression device(
        QStringLiteral("^\\\\\\\\\\.\\\\([A-Za-z][A-Za-z0-9_.+-]*)$"));
    if (const auto m = device.match(v); m.hasMatch()) {
        // A COM port given by its path gets the short name, so \\.\com5 and COM5 are stored alike.
        if (const int n = comNumber(m.captured(1))) return QStringLiteral("COM%1").arg(n);
        return v;
    }
    return {};
}

// Windows opens COM10 and above only with this prefix; it works for the lower numbers too, so they
// need no special case.
QString devicePath(const QString& port) {
    if (port.startsWith(QLatin1String("\\\\.\\"))) return port;
    return QStringLiteral("\\\\.\\") + port;
}

std::optional<std::pair<QString, QString>> usbIds(const PortDevice& d) {
    static const QRegularExpression ids(QStringLiteral("VID_([0-9A-F]{4})[&+]PID_([0-9A-F]{4})"),
                                        QRegularExpression::CaseInsensitiveOption);
    // Hardware ids are tried before the instance id, and the first match wins. Lower case gives
    // the ids one spelling whatever the driver wrote.
    for (const QString& id : d.hardwareIds + QStringList{d.instanceId})
        if (const auto m = ids.match(id); m.hasMatch())
            return std::pair{m.captured(1).toLower(), m.captured(2).toLower()};
    return std::nullopt;
}

QString serialNumber(const PortDevice& d) {
    // USB\VID_0403&PID_6001\A50285BI; a made-up one holds '&' (6&2c0e4b2b&0&1).
    static const QRegularExpression usb(
        QStringLiteral("^USB\\\\VID_[0-9A-F]{4}&PID_[0-9A-F]{4}\\\\([^\\\\&]+)$"),
        QRegularExpression::CaseInsensitiveOption);
    // An id whose last part holds '&' fails this pattern and the next, so a made-up number ends as
    // an empty string.
    if (const auto m = usb.match(d.instanceId); m.hasMatch()) return m.captured(1);
    // FTDIBUS\VID_0403+PID_6001+A50285BIA\0000: the adapter's number and a letter for the port.
    static const QRegularExpression ftdi(
        QStringLiteral("^FTDIBUS\\\\VID_[0-9A-F]{4}\\+PID_[0-9A-F]{4}\\+([^\\\\&+]+)\\\\"),
        QRegularExpression::CaseInsensitiveOption);
    if (const auto m = ftdi.match(d.instanceId); m.hasMatch()) {
        const QString s = m.captured(1);
        // A50285BIA becomes A50285BI; a single character is kept, since chopping it would leave
        // nothing.
        return s.size() > 1 ? s.chopped(1) : s;
    }
    return {};
}

// serialComm alone decides which ports are listed. devices only adds details, so a port without a
// matching device still appears, under its bare name.
std::vector<PortEntry> portEntries(const QStringList& serialComm,
                                   const std::vector<PortDevice>& devices) {
    std::vector<PortEntry> ports;
    for (const QString& value : serialComm) {
        const QString name = value.trimmed();
        // What the list offers must be a name the settings take: a device that is no COM port
        // (com0com's CNCA0) by its path.
        const QString stored = comNumber(name) ? name : QStringLiteral("\\\\.\\") + name;
        // Names differing only in case count as one port, and the first spelling stays.
        if (name.isEmpty() || std::any_of(ports.begin(), ports.end(), [&](const PortEntry& p) {
                return p.name.compare(stored, Qt::CaseInsensitive) == 0;
            }))
            continue;
        PortEntry p{stored, stored, {}, {}, {}, false};
        const auto d = std::find_if(devices.begin(), devices.end(), [&](const PortDevice& x) {
            return x.portName.trimmed().compare(name, Qt::CaseInsensitive) == 0;
        });
        if (d != devices.end()) {
            // "USB Serial Port (COM5)": the list names the port already.
            p.description = d->friendlyName.trimmed();
            const QString suffix = QStringLiteral(" (%1)").arg(name);
            if (p.description.endsWith(suffix, Qt::CaseInsensitive))
                p.description.chop(suffix.size());
            p.manufacturer = d->manufacturer.trimmed();
            if (p.manufacturer.startsWith(QLatin1Char('(')))
                p.manufacturer.clear(); // "(Standard port types)"
            p.serialNumber = serialNumber(*d);
            p.usb = usbIds(*d).has_value();
        }
        ports.push_back(p);
    }
    // Sorting by number puts COM3 before COM10, which a text comparison would reverse. Names
    // without a COM number all have 0 and are ordered as text.
    std::sort(ports.begin(), ports.end(), [](const PortEntry& a, const PortEntry& b) {
        const int na = comNumber(a.name), nb = comNumber(b.name);
        if ((na == 0) != (nb == 0)) return na != 0; // the COM ports first
        if (na != nb) return na < nb;
        return a.name < b.name;
    });
    return ports;
}

// Both values go in with one arg call, so a percent sign in the port's name is not taken for a
// placeholder.
QString permissionAdvice(const QString& port) {
    return QStringLiteral(
               "%1 lässt sich nicht öffnen. Meist hält ein anderes Programm (auch ein zweites "
               "Wolkenbuch) die Schnittstelle offen: Das Programm beenden und es noch einmal "
               "versuchen. Sonst im Geräte-Manager unter „Anschlüsse (COM & LPT)“ nachsehen, ob "
               "der Adapter dort ohne Warnzeichen mit dieser COM-Nummer steht. Steht er dort "
               "nicht, den Adapter neu einstecken oder seinen Treiber neu installieren; hat er "
               "eine andere Nummer, diese Schnittstelle wählen %2.")
        .arg(port, wherePortsAreChosen());
}

} // namespace Win32
