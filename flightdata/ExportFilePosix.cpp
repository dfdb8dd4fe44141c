// The export writer on POSIX: open, write, sync, close and rename report the errno of each step.
#include "flightdata/ExportFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
[[noreturn]] void fail(int error, const QString& fileName, bool incomplete = false) {
    throw FileWriteFailure(fileErrorText(error), fileName, incomplete);
}

int openRetrying(const QByteArray& path, int flags) {
    int fd;
    do
        fd = ::open(path.constData(), flags | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Writes all bytes and, for a file on a disk, flushes them to it: the errno of the step that
// failed, else 0. A fault of the test's takes the place of a step's result.
int writeAndSync(int fd, QByteArrayView bytes, bool sync, const WriteFaults& faults) {
    const qsizetype end = faults.write != 0 ? bytes.size() / 2 : bytes.size();
    qsizetype done = 0;
    while (done < end) {
        const ssize_t n = ::write(fd, bytes.data() + done, size_t(end - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        done += n;
    }
    if (faults.write != 0) return faults.write;
    if (!sync) return 0;
    // Some file systems report a full disk or a lost write only here.
    int r;
    do
        r = ::fsync(fd);
    while (r != 0 && errno == EINTR);
    if (faults.sync != 0) return faults.sync;
    return r == 0 ? 0 : errno;
}

int closeChecked(int fd, const WriteFaults& faults) {
    const int r = ::close(fd);
    if (faults.close != 0) return faults.close;
    // After EINTR the descriptor is closed all the same, and what it wrote is on the disk.
    return r != 0 && errno != EINTR ? errno : 0;
}

// Why the file does not hold the bytes meant, in a few words; empty when it does.
QString readBackProblem(const QString& path, QByteArrayView bytes) {
    const int fd = openRetrying(QFile::encodeName(path), O_RDONLY);
    if (fd < 0) return fileErrorText(errno);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    qsizetype size = 0;
    int error = 0;
    // One byte more than meant is enough to see that the file is longer.
    while (size <= bytes.size()) {
        const ssize_t n = ::read(fd, chunk.data(), size_t(chunk.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        hash.addData(QByteArrayView(chunk.constData(), n));
        size += n;
    }
    ::close(fd);
    if (error != 0) return fileErrorText(error);
    if (size != bytes.size() ||
        hash.result() != QCryptographicHash::hash(bytes, QCryptographicHash::Sha256))
        return QStringLiteral("Zurückgelesene Daten stimmen nicht überein");
    return {};
}
} // namespace

StagedFile::StagedFile(const QString& fileName, QByteArrayView bytes, const WriteFaults& faults) {
    int fd = -1;
    for (int tries = 0; fd < 0; ++tries) {
        path_ = candidatePath(fileName);
        fd = openRetrying(QFile::encodeName(path_), O_WRONLY | O_CREAT | O_EXCL);
        if (fd < 0 && (errno != EEXIST || tries == 100)) {
            const int error = errno;
            path_.clear();
            fail(error, fileName);
        }
    }
    int error = writeAndSync(fd, bytes, true, faults);
    const int closed = closeChecked(fd, faults);
    if (error == 0) error = closed;
    QString problem = error != 0 ? fileErrorText(error) : QString();
    if (problem.isEmpty()) {
        if (faults.afterClose) faults.afterClose(path_);
        problem = readBackProblem(path_, bytes);
    }
    if (problem.isEmpty()) return;
    ::unlink(QFile::encodeName(path_).constData());
    path_.clear();
    throw FileWriteFailure(problem, fileName);
}

StagedFile::~StagedFile() {
    if (!path_.isEmpty()) ::unlink(QFile::encodeName(path_).constData());
}

bool StagedFile::placeAsNew(const QString& name) {
    const QByteArray from = QFile::encodeName(path_), to = QFile::encodeName(name);
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
        path_.clear();
        return true;
    }
    if (errno == EEXIST) return false;
    // Else a file system or kernel without it: a second link is just as exclusive.
    if (errno != EINVAL && errno != ENOSYS) fail(errno, name);
#endif
    if (::link(from.constData(), to.constData()) != 0) {
        if (errno == EEXIST) return false;
        fail(errno, name);
    }
    // Should the staged name stay, it is hidden, and the file has its name all the same.
    ::unlink(from.constData());
    path_.clear();
    return true;
}

void StagedFile::placeReplacing(const QString& name) {
    if (::rename(QFile::encodeName(path_).constData(), QFile::encodeName(name).constData()) != 0)
        fail(errno, name);
    path_.clear();
}

void checkExportFileWritable(const QString& fileName) {
    const QByteArray path = QFile::encodeName(fileName);
    int fd = openRetrying(path, O_WRONLY | O_CREAT | O_EXCL);
    const bool made = fd >= 0;
    if (!made && errno == EEXIST) fd = openRetrying(path, O_WRONLY);
    if (fd < 0) fail(errno, fileName);
    ::close(fd);
    if (made) ::unlink(path.constData());
}

void writeExportFile(const QString& fileName, const std::string& bytes, const WriteFaults& faults) {
    const int fd = openRetrying(QFile::encodeName(fileName), O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) fail(errno, fileName);
    // A device or a pipe is not synced, nor is it a file left incomplete.
    struct stat s {};
    const bool file = ::fstat(fd, &s) == 0 && S_ISREG(s.st_mode);
    const int error =
        writeAndSync(fd, QByteArrayView(bytes.data(), qsizetype(bytes.size())), file, faults);
    const int closed = closeChecked(fd, faults);
    if (error != 0 || closed != 0) fail(error != 0 ? error : closed, fileName, file);
}

void writeExportFileWhole(const QString& fileName, const std::string& bytes,
                          const WriteFaults& faults) {
    QString target = fileName;
    struct stat s {};
    if (::stat(QFile::encodeName(fileName).constData(), &s) != 0) {
        // A name too long or a path through a file is said as such, not as the staged file's.
        if (errno != ENOENT) fail(errno, fileName);
    } else {
        if (S_ISDIR(s.st_mode)) fail(EISDIR, fileName);
        if (!S_ISREG(s.st_mode)) return writeExportFile(fileName, bytes, faults);
        // Through a link, the file it leads to is replaced and the link stays.
        const QString linked = QFileInfo(fileName).canonicalFilePath();
        if (!linked.isEmpty()) target = linked;
    }
    StagedFile staged(target, QByteArrayView(bytes.data(), qsizetype(bytes.size())), faults);
    staged.placeReplacing(target);
}
