// Port names on Linux and the other POSIX systems: the settings file's COM1 to COM16 are the
// first serial devices, and any device path or system port name is kept as it is.
#include "link/ComPort.h"

#include <QRegularExpression>

QString parsePortName(const QString& value) {
    const QString v = value.trimmed();
    static const QRegularExpression com(QStringLiteral("^(?:COM)?(\\d+)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    if (const auto m = com.match(v); m.hasMatch()) {
        const int n = m.captured(1).size() <= 2 ? m.captured(1).toInt() : 0;
        if (n >= 1 && n <= 16) return QStringLiteral("COM%1").arg(n);
        return {};
    }
    // A device path (with the characters udev allows in by-id names) or a system port name
    // (ttyUSB0, cu.usbserial-1) is kept as it is.
    static const QRegularExpression path(QStringLiteral("^/dev/[A-Za-z0-9_.:/+#=@-]+$"));
    static const QRegularExpression name(QStringLiteral("^[A-Za-z][A-Za-z0-9_.+-]*$"));
    if ((path.match(v).hasMatch() && !v.contains(QStringLiteral("/../")) &&
         !v.endsWith(QStringLiteral("/.."))) ||
        name.match(v).hasMatch())
        return v;
    return {};
}

QString systemPortName(const QString& port) {
    static const QRegularExpression com(QStringLiteral("^COM(\\d{1,2})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    if (const auto m = com.match(port); m.hasMatch())
        return QStringLiteral("/dev/ttyS%1").arg(m.captured(1).toInt() - 1);
    if (port.startsWith(QLatin1Char('/'))) return port;
    return QStringLiteral("/dev/") + port;
}
