// The export writer through QFile, for systems without the POSIX file calls. Qt's error kinds,
// and what the file system shows of the name, are mapped to the same German texts where they
// tell enough.
#include "flightdata/ExportFile.h"

#include <QFile>

namespace {
[[noreturn]] void fail(const QFile& file, const QString& fileName) {
    throw Failure(fileDeviceErrorText(file, fileName) + QStringLiteral("\n") + fileName);
}
} // namespace

void checkExportFileWritable(const QString& fileName) {
    QFile file(fileName);
    const bool existed = file.exists();
    // Append leaves an existing file as it was.
    if (!file.open(QIODevice::WriteOnly | (existed ? QIODevice::Append : QIODevice::NewOnly)))
        fail(file, fileName);
    file.close();
    if (!existed) file.remove();
}

void writeExportFile(const QString& fileName, const std::string& bytes) {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) fail(file, fileName);
    if (file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) || !file.flush())
        fail(file, fileName);
    file.close();
    if (file.error() != QFileDevice::NoError) fail(file, fileName);
}
