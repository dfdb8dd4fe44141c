// The export writer through QFile, for systems without the POSIX file calls. Qt's error kinds
// are mapped to the same German texts where one fits.
#include "flightdata/ExportFile.h"

#include <QFile>

#include <cerrno>

namespace {
[[noreturn]] void fail(const QFile& file, const QString& fileName) {
    switch (file.error()) {
    case QFileDevice::PermissionsError:
        throw Failure(fileErrorText(EACCES) + QStringLiteral("\n") + fileName);
    case QFileDevice::ResourceError:
        throw Failure(fileErrorText(ENOSPC) + QStringLiteral("\n") + fileName);
    default:
        throw Failure(
            QStringLiteral("Ein-/Ausgabefehler (%1)\n%2").arg(file.errorString(), fileName));
    }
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
