#pragma once
// The names a user sees on the system the tests run on: paths with its own separators
// (C:\users\... on Windows), and its serial ports (COMn there, device paths on Linux).

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <iostream>

#ifdef _WIN32
inline constexpr bool OnWindows = true;
#else
inline constexpr bool OnWindows = false;
#endif

// A path as the program shows it in a message.
inline QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// The user's configuration folder, where the program's own settings file goes: the one the test
// programs' main sets on Linux (XDG_CONFIG_HOME), the user's roaming AppData on Windows.
inline QString userConfigFolder() {
    return OnWindows ? QDir::fromNativeSeparators(qEnvironmentVariable("APPDATA"))
                     : qEnvironmentVariable("XDG_CONFIG_HOME");
}

// The device of the port COMn as the system names it.
inline QString comDevice(int n) {
    return OnWindows ? QStringLiteral("COM%1").arg(n) : QStringLiteral("/dev/ttyS%1").arg(n - 1);
}

// The device of the default settings' port (COM2).
inline QString defaultPortDevice() {
    return comDevice(2);
}

// A USB adapter's port: numbers above 16 are common on Windows.
inline QString usbPortName() {
    return OnWindows ? QStringLiteral("COM17") : QStringLiteral("/dev/ttyUSB0");
}

// Whether a case of a table is left out on this system because it cannot happen here; a case left
// out says why in the test's output, and the table's other cases run.
inline bool leftOutOnWindows(const char* caseName, const char* whyNotOnWindows) {
    if (!OnWindows || !whyNotOnWindows) return false;
    std::cout << "[ SKIPPED CASE ] " << caseName << ": " << whyNotOnWindows << std::endl;
    return true;
}

// Whether the system's trash (the recycle bin on Windows) takes a file of the test's own: Wine's
// shell has none.
inline bool recycleBinTakesFiles() {
    QTemporaryDir dir;
    const QString probe = dir.filePath(QStringLiteral("probe.txt"));
    {
        QFile f(probe);
        if (!f.open(QIODevice::WriteOnly)) return false;
    }
    return QFile::moveToTrash(probe);
}
