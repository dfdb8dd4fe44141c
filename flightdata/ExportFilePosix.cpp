// The export writer on POSIX: open, write and close report the errno of each step.
#include "flightdata/ExportFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
[[noreturn]] void fail(int error, const QString& fileName) {
    throw Failure(fileErrorText(error) + QStringLiteral("\n") + fileName);
}

int openRetrying(const QByteArray& path, int flags) {
    int fd;
    do
        fd = ::open(path.constData(), flags | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}
} // namespace

void checkExportFileWritable(const QString& fileName) {
    const QByteArray path = QFile::encodeName(fileName);
    int fd = openRetrying(path, O_WRONLY | O_CREAT | O_EXCL);
    const bool made = fd >= 0;
    if (!made && errno == EEXIST) fd = openRetrying(path, O_WRONLY);
    if (fd < 0) fail(errno, fileName);
    ::close(fd);
    if (made) ::unlink(path.constData());
}

void writeExportFile(const QString& fileName, const std::string& bytes) {
    const int fd = openRetrying(QFile::encodeName(fileName), O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) fail(errno, fileName);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            fail(error, fileName);
        }
        done += static_cast<size_t>(n);
    }
    // Some file systems report a full disk or a lost write only here.
    if (::close(fd) != 0 && errno != EINTR) fail(errno, fileName);
}
