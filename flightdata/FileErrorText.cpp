/*
 * Turns file failures into German text for the user and Qt file names into std::filesystem paths.
 * An errno value goes straight to fileErrorText; a failed Qt device goes through
 * fileDeviceErrorText, which first has errorOf pick the nearest errno, so that both routes share
 * one set of texts.
 */
#include "flightdata/ExportFile.h"

#include <QFile>
#include <QFileDevice>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace {
// Qt's error kinds tell less than errno; what the file system shows of the name fills the gap.
int errorOf(const QFileDevice& file, const QString& fileName) {
    const QFileInfo info(fileName);
    if (info.isDir()) return EISDIR; // QSaveFile reports it as a failed write
    switch (file.error()) {
    case QFileDevice::PermissionsError:
        return EACCES;
    case QFileDevice::ResourceError:
        return ENOSPC;
    case QFileDevice::OpenError:
        // Must precede the permission test: a missing folder is not writable either and would be
        // reported as EACCES.
        if (!QFileInfo(info.absolutePath()).isDir()) return ENOENT;
        // An existing file is judged by its own write permission, a new one by that of the folder
        // it would be created in.
        if (info.exists() ? !info.isWritable() : !QFileInfo(info.absolutePath()).isWritable())
            return EACCES;
        return EIO;
    default:
        return EIO;
    }
}
} // namespace

QString fileErrorText(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return QStringLiteral("Dateizugriff verweigert");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("Pfad nicht gefunden");
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return QStringLiteral("Datenträger voll");
    case EFBIG:
        return QStringLiteral("Datei zu groß");
    case EISDIR:
        return QStringLiteral("Der Name gehört zu einem Ordner, nicht zu einer Datei");
    case EROFS:
        return QStringLiteral("Schreibgeschützter Datenträger");
    case EBUSY:
#ifdef ETXTBSY
    case ETXTBSY:
#endif
        return QStringLiteral("Die Datei wird von einem anderen Programm verwendet");
    case ENAMETOOLONG:
        return QStringLiteral("Dateiname zu lang");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("Zu viele offene Dateien");
    default:
        return QStringLiteral("Ein-/Ausgabefehler %1 (%2)")
            .arg(error)
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

QString fileDeviceErrorText(const QFileDevice& file, const QString& fileName) {
    const int error = errorOf(file, fileName);
    // EIO from errorOf only means that nothing more exact was found, so the number and system text
    // that fileErrorText would add are left out.
    return error == EIO ? QStringLiteral("Ein-/Ausgabefehler") : fileErrorText(error);
}

std::filesystem::path nativePath(const QString& p) {
#ifdef Q_OS_WIN
    return std::filesystem::path(p.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(p).toStdString());
#endif
}
