// The serial device's system calls on Linux.
#include "link/PortPlatform.h"

#include "link/PermissionAdvice.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <pwd.h>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// The file type is checked before opening, because merely opening a FIFO can affect a program at
// its other end. stat follows links, so a by-id name is judged by its target. O_NOCTTY keeps the
// port from becoming the controlling terminal, and O_NONBLOCK keeps the open from waiting for a
// carrier.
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

int permissionRefusal(const QString& device) {
    const int fd =
        ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // A port in the driver's exclusive mode can already fail here with EBUSY; one held only by a
    // lock file opens and is reported as busy below.
    if (fd < 0) return errno;
    ::close(fd);
    return EBUSY; // the system lets us in: the refusal was another program's lock
}

int driverOutputQueue(qintptr handle) {
    int queued = 0;
    // An unknown queue must count as empty, since QtSerialDevice::write loops until outputCount()
    // reaches 0.
    return ::ioctl(int(handle), TIOCOUTQ, &queued) == 0 ? queued : 0;
}

std::optional<LineErrorCounts> lineErrorCounts(qintptr handle) {
    serial_icounter_struct ic{};
    if (::ioctl(int(handle), TIOCGICOUNT, &ic) != 0) return std::nullopt;
    // These are running totals, not new errors; takeErrors compares them with the previous
    // reading.
    return LineErrorCounts{ic.frame, ic.parity, ic.overrun, ic.brk};
}

bool lineHungUp(qintptr handle) {
    pollfd p{int(handle), POLLIN, 0};
    // The zero time-out makes this a check without waiting. poll reports the three error flags
    // even though only POLLIN was asked for, and waiting data alone does not count as a hang-up.
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

namespace {
// The kernel's device behind a tty (a UART, a USB interface); absent for a pseudo-terminal.
QString sysfsDevice(const QString& device) {
    // Links are resolved first because sysfs knows only the kernel's name: a by-id link to
    // /dev/ttyUSB0 leads to /sys/class/tty/ttyUSB0/device.
    const QString real = QFileInfo(device).canonicalFilePath();
    if (real.isEmpty()) return {};
    return QFileInfo(QStringLiteral("/sys/class/tty/%1/device").arg(QFileInfo(real).fileName()))
        .canonicalFilePath();
}

// The USB vendor and product of the adapter behind a tty, from the kernel's device tree.
std::optional<std::pair<QString, QString>> usbIds(const QString& device) {
    QString at = sysfsDevice(device);
    // The id files belong to the USB device, which lies above the tty's own directory, so the
    // search climbs one parent at a time, looking in at most eight directories.
    for (int up = 0; !at.isEmpty() && at != QStringLiteral("/") && up < 8; ++up) {
        QFile vendor(at + QStringLiteral("/idVendor")), product(at + QStringLiteral("/idProduct"));
        if (vendor.open(QIODevice::ReadOnly) && product.open(QIODevice::ReadOnly))
            return std::pair{QString::fromLatin1(vendor.readAll().trimmed()),
                             QString::fromLatin1(product.readAll().trimmed())};
        at = QFileInfo(at).path();
    }
    return std::nullopt;
}

DeviceAccess deviceAccess(const QString& device) {
    DeviceAccess a;
    a.device = device;
    struct stat st {};
    // Only the device name is filled in then; mode 0 keeps permissionAdviceFor from suggesting a
    // group.
    if (::stat(device.toLocal8Bit().constData(), &st) != 0) return a;
    a.mode = st.st_mode & 07777;
    a.rootGroup = st.st_gid == 0;
    // The name is copied at once, as the later getpwuid call may reuse the same static storage.
    if (const passwd* pw = ::getpwuid(st.st_uid)) a.owner = QString::fromLocal8Bit(pw->pw_name);
    if (const group* g = ::getgrgid(st.st_gid)) a.group = QString::fromLocal8Bit(g->gr_name);
    // Listed in the group database, and in the groups this process runs with.
    if (const passwd* me = ::getpwuid(::geteuid())) {
        int count = 64;
        std::vector<gid_t> groups(static_cast<size_t>(count), 0);
        // When the room is too small, the call returns -1 and sets count to the number needed:
        // with 70 groups the second call gets 70 places.
        if (::getgrouplist(me->pw_name, me->pw_gid, groups.data(), &count) < 0) {
            groups.resize(size_t(count));
            ::getgrouplist(me->pw_name, me->pw_gid, groups.data(), &count);
        }
        // Unused places hold 0, which is root's group id, so they must go before the search.
        groups.resize(size_t(std::max(count, 0)));
        a.inGroupList = std::find(groups.begin(), groups.end(), st.st_gid) != groups.end();
    }
    int n = ::getgroups(0, nullptr);
    std::vector<gid_t> now(static_cast<size_t>(std::max(n, 0)), 0);
    if (n > 0) n = ::getgroups(n, now.data());
    now.resize(static_cast<size_t>(std::max(n, 0)));
    // The effective group is checked separately because getgroups need not include it.
    a.groupInLogin =
        ::getegid() == st.st_gid || std::find(now.begin(), now.end(), st.st_gid) != now.end();
    a.usbIds = usbIds(device);
    return a;
}
} // namespace

bool hasSerialDriver(const QString& device) {
    return !sysfsDevice(device).isEmpty();
}

// The facts are gathered afresh on each call, so a changed mode or membership shows up in the next
// message.
QString permissionAdvice(const QString& device) {
    return permissionAdviceFor(deviceAccess(device));
}
