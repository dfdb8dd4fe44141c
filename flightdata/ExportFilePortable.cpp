// The export writer through QFile, for systems without the POSIX file calls. Qt's error kinds,
// and what the file system shows of the name, are mapped to the same German texts where they
// tell enough. QtCore has no flush to the disk: a staged file is read back from what the system
// took.
#include "flightdata/ExportFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace {
// Why a step of the file failed: errno where the system set it (QFile leaves it from the call
// that failed; the caller clears it before), else what Qt's error kind and the file system tell.
QString reasonOf(const QFileDevice& file, int error, const QString& fileName) {
    return error != 0 && error != EIO ? fileErrorText(error) : fileDeviceErrorText(file, fileName);
}

[[noreturn]] void fail(const QFile& file, int error, const QString& fileName) {
    throw FileWriteFailure(reasonOf(file, error, fileName), fileName);
}

[[noreturn]] void fail(const std::error_code& e, const QString& fileName) {
    const std::error_condition c = e.default_error_condition();
    throw FileWriteFailure(fileErrorText(c.category() == std::generic_category() ? c.value() : EIO),
                           fileName);
}

// Writes the bytes to the open file and closes it: why a step failed, empty when none did. A
// fault of the test's takes the place of a step's result.
QString writeAndClose(QFile& file, QByteArrayView bytes, const QString& fileName,
                      const WriteFaults& faults) {
    const qsizetype end = faults.write != 0 ? bytes.size() / 2 : bytes.size();
    QString problem;
    errno = 0;
    if (file.write(bytes.data(), end) != end || !file.flush())
        problem = reasonOf(file, errno, fileName);
    else if (faults.write != 0)
        problem = fileErrorText(faults.write);
    else if (faults.sync != 0)
        problem = fileErrorText(faults.sync);
    errno = 0;
    file.close();
    const int closeError = errno;
    if (problem.isEmpty() && faults.close != 0) problem = fileErrorText(faults.close);
    if (problem.isEmpty() && file.error() != QFileDevice::NoError)
        problem = reasonOf(file, closeError, fileName);
    return problem;
}

// Why the file does not hold the bytes meant, in a few words; empty when it does.
QString readBackProblem(const QString& path, QByteArrayView bytes, const QString& fileName) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QFileInfo::exists(path) ? fileDeviceErrorText(file, fileName)
                                       : fileErrorText(ENOENT);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qsizetype size = 0;
    // One byte more than meant is enough to see that the file is longer.
    while (size <= bytes.size()) {
        const QByteArray chunk = file.read(64 * 1024);
        if (chunk.isEmpty()) break;
        hash.addData(chunk);
        size += chunk.size();
    }
    if (file.error() != QFileDevice::NoError) return fileDeviceErrorText(file, fileName);
    if (size != bytes.size() ||
        hash.result() != QCryptographicHash::hash(bytes, QCryptographicHash::Sha256))
        return QStringLiteral("Zurückgelesene Daten stimmen nicht überein");
    return {};
}
} // namespace

StagedFile::StagedFile(const QString& fileName, QByteArrayView bytes, const WriteFaults& faults) {
    QFile file;
    for (int tries = 0;; ++tries) {
        path_ = candidatePath(fileName);
        file.setFileName(path_);
        errno = 0;
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) break;
        const int error = errno;
        if (!QFileInfo::exists(path_) || tries == 100) {
            path_.clear();
            fail(file, error, fileName);
        }
    }
    QString problem = writeAndClose(file, bytes, fileName, faults);
    if (problem.isEmpty()) {
        if (faults.afterClose) faults.afterClose(path_);
        problem = readBackProblem(path_, bytes, fileName);
    }
    if (problem.isEmpty()) return;
    QFile::remove(path_);
    path_.clear();
    throw FileWriteFailure(problem, fileName);
}

StagedFile::~StagedFile() {
    if (!path_.isEmpty()) QFile::remove(path_);
}

bool StagedFile::placeAsNew(const QString& name) {
    // A second link is made only where no name is (QFile::rename copies where it cannot rename,
    // over a file made meanwhile).
    std::error_code e;
    std::filesystem::create_hard_link(nativePath(path_), nativePath(name), e);
    if (!e) {
        QFile::remove(path_);
        path_.clear();
        return true;
    }
    if (e == std::errc::file_exists) return false;
    // A file system without links: the name is looked at first, leaving a short race.
    if (QFileInfo::exists(name) || QFileInfo(name).isSymLink()) return false;
    placeReplacing(name);
    return true;
}

void StagedFile::placeReplacing(const QString& name) {
    std::error_code e;
    std::filesystem::rename(nativePath(path_), nativePath(name), e);
    if (e) fail(e, name);
    path_.clear();
}

void checkExportFileWritable(const QString& fileName) {
    QFile file(fileName);
    const bool existed = file.exists();
    // Append leaves an existing file as it was.
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | (existed ? QIODevice::Append : QIODevice::NewOnly)))
        fail(file, errno, fileName);
    file.close();
    if (!existed) file.remove();
}

void writeExportFile(const QString& fileName, const std::string& bytes, const WriteFaults& faults) {
    QFile file(fileName);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) fail(file, errno, fileName);
    // A device or a pipe is not a file left incomplete.
    const bool isFile = QFileInfo(fileName).isFile();
    const QString problem = writeAndClose(
        file, QByteArrayView(bytes.data(), qsizetype(bytes.size())), fileName, faults);
    if (!problem.isEmpty()) throw FileWriteFailure(problem, fileName, isFile);
}

void writeExportFileWhole(const QString& fileName, const std::string& bytes,
                          const WriteFaults& faults) {
    const QFileInfo info(fileName);
    QString target = fileName;
    if (info.isDir()) throw FileWriteFailure(fileErrorText(EISDIR), fileName);
    if (info.exists() && !info.isFile()) return writeExportFile(fileName, bytes, faults);
    // Through a link, the file it leads to is replaced and the link stays.
    if (info.exists() && !info.canonicalFilePath().isEmpty()) target = info.canonicalFilePath();
    StagedFile staged(target, QByteArrayView(bytes.data(), qsizetype(bytes.size())), faults);
    staged.placeReplacing(target);
}
