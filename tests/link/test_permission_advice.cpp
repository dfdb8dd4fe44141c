// What the user is told when the system does not let them open the serial device: from the
// device's real owner, group and mode, never "join root".
#include "link/PermissionAdvice.h"
#include "link/PortPlatform.h"
#include "support/Portable.h"

#include <QFileInfo>
#include <gtest/gtest.h>

#ifdef _WIN32
// A COM port has no owner, group or mode; Windows' reasons are mapped in
// test_win32_port_mapping.cpp.
TEST(PermissionAdvice, FromModeAndGroup) {
    GTEST_SKIP() << "Windows has no device modes and groups";
}
#else
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(PermissionAdvice, FromModeAndGroup) {
    // For each case, says must occur in the advice and never must not. The second half matters as
    // much as the first: it catches advice that is correct but joined by a step that would not
    // help or would hand out too much.
    const struct {
        const char* name;
        // Filled by position, so the order of the values counts; the modes are octal. The last
        // value holds the adapter's vendor and product numbers, which go into the udev rule: with
        // "0403" and "6001" it names exactly that adapter. Without them, a device in root's group
        // gets the advice to choose another port.
        DeviceAccess access;
        const char* says;
        const char* never;
    } cases[] = {
        {"group may use it: join it",
         {"/dev/ttyUSB0", "root", "dialout", 0660, false, false, false, std::nullopt},
         "sudo usermod -aG dialout $USER",
         "neu anmelden (oder"},
        {"already listed, not in this login: log in again",
         {"/dev/ttyUSB0", "root", "dialout", 0660, false, true, false, std::nullopt},
         "diese Anmeldung kennt die Gruppe noch nicht",
         "usermod"},
        {"only root may: a udev rule for the adapter",
         {"/dev/ttyUSB0", "root", "root", 0600, true, false, false,
          std::pair<QString, QString>{"0403", "6001"}},
         "ATTRS{idVendor}==\"0403\", ATTRS{idProduct}==\"6001\", GROUP=\"dialout\"",
         "-aG root"},
        {"root's group with group rights: still never join root",
         {"/dev/ttyS0", "root", "root", 0660, true, false, false, std::nullopt},
         "gehört root (Gruppe „root“, Rechte 0660)",
         "usermod"},
        {"only root, no adapter to name: another port, in the window or with --port",
         {"/dev/ttyS0", "root", "root", 0600, true, false, false, std::nullopt},
         "sonst eine andere Schnittstelle wählen (im Fenster mit der Setup-Taste, auf der "
         "Befehlszeile mit --port).",
         "usermod"},
        {"a group that may only write: owner and mode named",
         {"/dev/pts/3", "anna", "tty", 0620, false, true, true, std::nullopt},
         "gehört anna (Gruppe „tty“, Rechte 0620)",
         "usermod"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The facts come from the table, so these cases need neither root nor the devices they
        // name. The test below covers collecting them from a real device.
        const QString advice = permissionAdviceFor(c.access);
        EXPECT_TRUE(advice.contains(QString::fromUtf8(c.says))) << advice.toStdString();
        EXPECT_FALSE(advice.contains(QString::fromUtf8(c.never))) << advice.toStdString();
        EXPECT_TRUE(advice.contains(c.access.device));
    }
}

// A real device in the group dialout and one only root may open, as a user who may not.
TEST(PermissionAdvice, FromARealDevice) {
    SKIP_IN_PORTABLE_BUILD("permission advice from the device's mode");
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a device away and drop the rights";
    const group* dialout = ::getgrnam("dialout");
    if (!dialout) GTEST_SKIP() << "this system has no group dialout";
    // The master stays open to the end, because the device disappears when it is closed.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // This sets the device's owner and mode itself, so it must come before the chown and chmod
    // below, which would otherwise be overwritten.
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const QString device = QString::fromLocal8Bit(::ptsname(master));
    const QByteArray path = device.toLocal8Bit();

    // The group may read and write (0660) while others may do nothing, so the advice for a user
    // outside it is to join.
    ASSERT_EQ(::chown(path.constData(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(::chmod(path.constData(), 0660), 0);
    // The group goes first, while the process is still root; after the change of user it would no
    // longer have the right to change it.
    ASSERT_EQ(::setegid(65534), 0);
    ASSERT_EQ(::seteuid(65534), 0);
    const QString inDialout = permissionAdvice(device);
    // The way back runs in the opposite order: first root, then the group. If it fails, later
    // tests would run with the wrong rights, so the process ends.
    if (::seteuid(0) != 0 || ::setegid(0) != 0) std::abort();
    EXPECT_TRUE(inDialout.contains(QStringLiteral("sudo usermod -aG dialout $USER")))
        << inDialout.toStdString();

    ASSERT_EQ(::chown(path.constData(), 0, 0), 0);
    ASSERT_EQ(::chmod(path.constData(), 0600), 0);
    // This time the group can stay as it is: with mode 0600 it has no rights on the device, so
    // only the user matters.
    ASSERT_EQ(::seteuid(65534), 0);
    const QString rootOnly = permissionAdvice(device);
    if (::seteuid(0) != 0) std::abort();
    EXPECT_TRUE(rootOnly.contains(QStringLiteral("gehört root (Gruppe „root“, Rechte 0600)")))
        << rootOnly.toStdString();
    EXPECT_FALSE(rootOnly.contains(QStringLiteral("usermod -aG root")));
    ::close(master);
}
#endif
