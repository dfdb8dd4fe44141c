// The export writer through QFile, for systems without the POSIX file calls. Qt's error kinds,
// and what the file system shows of the name, are mapped to the same German texts where they
// tell enough.
#include "flightdata/ExportFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace {
int errorOf(const QFile& file, const QString& fileName) {
    const QFileInfo info(fileName);
    switch (file.error()) {
    case QFileDevice::PermissionsError:
        return EACCES;
    case QFileDevice::ResourceError:
        return ENOSPC;
    case QFileDevice::OpenError:
        if (info.isDir()) return EISDIR;
        if (!QFileInfo(info.absolutePath()).isDir()) return ENOENT;
        if (info.exists() ? !info.isWritable() : !QFileInfo(info.absolutePath()).isWritable())
            return EACCES;
        return EIO;
    default:
        return EIO;
    }
}

[[noreturn]] void fail(const QFile& file, const QString& fileName) {
    const int error = errorOf(file, fileName);
    const QString text = error == EIO ? QStringLiteral("Ein-/Ausgabefehler") : fileErrorText(error);
    throw Failure(text + QStringLiteral("\n") + fileName);
}
} // namespace

void writeExportFile(const QString& fileName, const std::string& bytes) {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) fail(file, fileName);
    if (file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) || !file.flush())
        fail(file, fileName);
    file.close();
    if (file.error() != QFileDevice::NoError) fail(file, fileName);
}
