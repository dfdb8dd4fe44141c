// The serial device's system calls on Linux.
#include "link/PortPlatform.h"

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

int refuseNonTerminal(const QString& device) {
    const QByteArray path = device.toLocal8Bit();
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) return errno;
    if (!S_ISCHR(st.st_mode)) return ENOTTY;
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    const bool tty = ::isatty(fd);
    ::close(fd);
    return tty ? 0 : ENOTTY;
}

int driverOutputQueue(qintptr handle) {
    int queued = 0;
    return ::ioctl(int(handle), TIOCOUTQ, &queued) == 0 ? queued : 0;
}

std::optional<LineErrorCounts> lineErrorCounts(qintptr handle) {
    serial_icounter_struct ic{};
    if (::ioctl(int(handle), TIOCGICOUNT, &ic) != 0) return std::nullopt;
    return LineErrorCounts{ic.frame, ic.parity, ic.overrun, ic.brk};
}

bool lineHungUp(qintptr handle) {
    pollfd p{int(handle), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

QString permissionAdvice(const QString& device) {
    QString owner = QStringLiteral("dialout");
    struct stat st {};
    if (::stat(device.toLocal8Bit().constData(), &st) == 0)
        if (const struct group* g = ::getgrgid(st.st_gid))
            owner = QString::fromLocal8Bit(g->gr_name);
    return QStringLiteral("The user needs to be a member of the group \"%1\" that owns %2 "
                          "(sudo usermod -aG %1 $USER, then log in again).")
        .arg(owner, device);
}
