// The port component on the system's serial device, over a pseudo-terminal: what the protocol
// relies on, and the devices it refuses to open.
#include "link/ComPort.h"
#include "support/PortMessages.h"
#include "support/Portable.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>

#ifdef _WIN32
// The COM port of the Windows build is tested through a Wine COM port against the virtual
// logger (tests/windows), and its mappings on every system (test_win32_port_mapping.cpp).
TEST(ComPort, OnAPseudoTerminal) {
    GTEST_SKIP() << "Windows has no pseudo-terminal; the Wine runs test the COM port";
}
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {
// The far end of the line: the master side of a pseudo-terminal.
struct Pty {
    // The value -1 marks the master side as closed; hangup() sets it, so the descriptor is closed
    // just once.
    int master = -1;
    QString device;
    // The far side can be opened only after grantpt and unlockpt. Raw mode turns off echo, line
    // editing and newline translation, so every byte value crosses the line unchanged.
    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ::grantpt(master);
        ::unlockpt(master);
        // ptsname returns a buffer that its next call may overwrite. Copying the name at once lets
        // a test keep two lines open side by side.
        device = QString::fromLocal8Bit(::ptsname(master));
        termios t{};
        ::tcgetattr(master, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(master, TCSANOW, &t);
    }
    ~Pty() { hangup(); }
    // A copy would hold the same descriptor and close it a second time, by then perhaps somebody
    // else's.
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    // The assertion leaves only this helper when it fails; the test that called it is marked as
    // failed but runs on.
    void send(const std::vector<uint8_t>& bytes) const {
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // Asks for no more than is still missing: with n = 5 and two bytes received, the next read
    // asks for three. A read that brings nothing is repeated after 1 ms. The result can be shorter
    // than n, so callers compare the content, not just its beginning.
    std::vector<uint8_t> receive(size_t n) const {
        std::vector<uint8_t> out;
        QElapsedTimer t;
        t.start();
        while (out.size() < n && t.elapsed() < 2000) {
            uint8_t buf[256];
            const ssize_t got = ::read(master, buf, std::min(sizeof buf, n - out.size()));
            if (got > 0)
                out.insert(out.end(), buf, buf + got);
            else
                ::usleep(1000);
        }
        return out;
    }
    // Closing the master is what the port sees as a line that went away. Tests may call this
    // early, as the destructor's second call then does nothing.
    void hangup() {
        if (master >= 0) ::close(master);
        master = -1;
    }
};

// The limits make a silent read short: the time is the constant plus the multiplier for each byte
// asked for, so one byte waits 10 + 10 * 1 = 20 ms. A refused device leaves here as a PortError
// from open().
std::unique_ptr<TComPort> openPort(const QString& device) {
    auto port = std::make_unique<TComPort>();
    ComSettings s;
    s.port = device;
    port->setSettings(s);
    port->timeouts.readTotalConstant = 10;
    port->timeouts.readTotalMultiplier = 10;
    port->open();
    return port;
}

// Returns the message of a refused open, or an empty string if the device opened; in that case the
// port is closed again at once, because nobody keeps the pointer. The callers' startsWith checks
// fail on an empty string, so an unexpected success does not pass.
QString openError(const QString& device) {
    try {
        openPort(device);
    } catch (const PortError& e) {
        return e.message();
    }
    return {};
}

// Looks at the line through a second descriptor: the speed belongs to the terminal, not to the
// descriptor, so this sees what the port set. O_NOCTTY keeps the device from becoming the
// controlling terminal and O_NONBLOCK keeps the open from waiting for a carrier. A failed open
// gives 0, which matches none of the expected speeds.
speed_t outputSpeed(const QString& device) {
    termios t{};
    const int fd = ::open(device.toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return 0;
    ::tcgetattr(fd, &t);
    ::close(fd);
    return ::cfgetospeed(&t);
}
} // namespace

TEST(ComPort, OpensOnlyTerminalDevices) {
    SKIP_IN_PORTABLE_BUILD("check that a device is a terminal");
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain"));
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // This content is compared at the end, to show that the refused opens neither emptied the file
    // nor wrote to it.
    f.write("untouched");
    f.close();
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    // The link points to the plain file, so the device must be judged by what the link leads to.
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(plain, link));

    const QString notThere = QStringLiteral("gibt es nicht. Ist der Adapter eingesteckt?");
    const QString notSerial = QStringLiteral("ist keine serielle Schnittstelle.");
    // Each case pairs the wording for the user with the system error on the last line: 2 (ENOENT)
    // for a missing path, 25 (ENOTTY) for something that exists but is no terminal.
    const struct {
        QString device;
        QString explanation;
        const char* technical;
    } cases[] = {
        {QStringLiteral("/dev/ttyDOESNOTEXIST"), notThere,
         "Unable to open com port (system error 2: "},
        {plain, notSerial, "Unable to open com port (system error 25: "},
        {link, notSerial, "Unable to open com port (system error 25: "},
        {dir.path(), notSerial, "Unable to open com port (system error 25: "},
        {fifo, notSerial, "Unable to open com port (system error 25: "}, // would block if opened
        {QStringLiteral("/dev/null"), notSerial, "Unable to open com port (system error 25: "},
    };
    for (const auto& c : cases) {
        const QString error = openError(c.device);
        SCOPED_TRACE(error.toStdString());
        // The device must stand as a word of its own, at the start or between spaces, so that a
        // longer path that merely contains it does not count.
        EXPECT_TRUE(explanationOf(error).startsWith(c.device + QLatin1Char(' ')) ||
                    explanationOf(error).contains(QLatin1Char(' ') + c.device + QLatin1Char(' ')));
        EXPECT_TRUE(explanationOf(error).contains(c.explanation));
        EXPECT_TRUE(technicalLine(error).startsWith(QString::fromLatin1(c.technical)));
    }
    QFile back(plain);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll(), QByteArray("untouched"));
}

TEST(ComPort, ADeviceTheUserMayNotOpenSaysWhatToDo) {
    SKIP_IN_PORTABLE_BUILD("permission advice from the device's mode");
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to open the device as another user";
    Pty pty; // the terminal belongs to root, mode 0620
    QString error;
    // Only the effective user changes. The real user stays root, which is what allows the way back
    // below.
    ASSERT_EQ(::seteuid(65534), 0);
    error = openError(pty.device);
    // Going on as the wrong user would spoil the tests that follow in this process, so the run
    // ends here. The checks of the message wait until root is back, since a failed ASSERT before
    // this line would skip it.
    if (::seteuid(0) != 0) std::abort();
    EXPECT_TRUE(technicalLine(error).startsWith(
        QStringLiteral("Unable to open com port (system error 13: ")))
        << error.toStdString();
    // A terminal's group may at most write to it: no group to join; the owner and mode are
    // named as they are.
    struct stat st {};
    ASSERT_EQ(::stat(pty.device.toLocal8Bit().constData(), &st), 0);
    // The mask drops the file type and keeps the permission bits, written as four octal digits:
    // 0620 is 400 in decimal and appears as "0620".
    EXPECT_TRUE(error.contains(QStringLiteral("%1 gehört root (Gruppe „%2“, Rechte %3)")
                                   .arg(pty.device, QFileInfo(pty.device).group())
                                   .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))))
        << error.toStdString();
    // Joining the group would not help, as it has no right to read, so the advice must not suggest
    // it.
    EXPECT_FALSE(error.contains(QStringLiteral("usermod"))) << error.toStdString();
}

// QSerialPort refuses a port another program holds with the error it gives for missing rights;
// the user is told to end the other program, not to ask for rights.
TEST(ComPort, APortInUseSaysSo) {
    SKIP_IN_PORTABLE_BUILD("tell a port in use from one the user may not open");
    Pty pty;
    // The pointer has to stay alive for the whole test: it is what holds the device while the
    // second open is tried.
    auto first = openPort(pty.device);
    const QString error = openError(pty.device);
    EXPECT_TRUE(explanationOf(error).startsWith(
        QStringLiteral("Die Schnittstelle %1 wird schon von einem anderen Programm benutzt.")
            .arg(pty.device)))
        << error.toStdString();
    // System error 16 is EBUSY; missing rights would show as 13 (EACCES).
    EXPECT_TRUE(technicalLine(error).startsWith(
        QStringLiteral("Unable to open com port (system error 16: ")))
        << error.toStdString();
    // The holder is not disturbed.
    pty.send({0x5A});
    uint8_t b = 0;
    // The byte arrives through the first port, so the refused second open has neither closed it
    // nor taken its data.
    EXPECT_EQ(first->read(&b, 1), 1);
    EXPECT_EQ(b, 0x5A);
}

TEST(ComPort, ReadsQueuedBytesInOrderAndTimesOutOnSilence) {
    Pty pty;
    auto port = openPort(pty.device); // DTR/RTS are unsupported on a pseudo-terminal: no error
    EXPECT_TRUE(port->connected());

    // The factor 31 is odd, so the bytes run through all 256 values before they repeat: 7, 38, 69
    // and so on. That brings in the control characters a line not in raw mode would swallow or
    // change, and makes a lost or swapped byte visible.
    std::vector<uint8_t> sent(3000);
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = uint8_t(i * 31 + 7);
    pty.send(sent);
    std::vector<uint8_t> got;
    uint8_t b = 0;
    // The loop ends with the first read that times out, which returns 0.
    while (port->read(&b, 1) == 1)
        got.push_back(b);
    EXPECT_EQ(got, sent);

    QElapsedTimer t;
    t.start();
    // A known value shows whether a timed-out read writes to the buffer.
    b = 0x42;
    EXPECT_EQ(port->read(&b, 1), 0);
    // The wait is 20 ms; one less is accepted because the timer counts whole milliseconds.
    EXPECT_GE(t.elapsed(), 19);
    EXPECT_EQ(b, 0x42);                // untouched
    EXPECT_EQ(port->lastErrors(), 0u); // a pseudo-terminal has no line-error counters
    // A silent wait leaves no error behind: the next byte is read normally.
    pty.send({0x01});
    EXPECT_EQ(port->read(&b, 1), 1);
    EXPECT_EQ(b, 0x01);
}

TEST(ComPort, ACancelEndsAWaitEarly) {
    Pty pty;
    auto port = openPort(pty.device);
    // With the 10 ms for the one byte, the full wait would be 3010 ms, far above the 300 ms
    // allowed below.
    port->timeouts.readTotalConstant = 3000;
    // The flag is set before the read begins, so the wait has to look at it by itself; nothing
    // arrives on the line to wake it.
    std::atomic<bool> stop{true};
    port->device().stopWaiting = &stop;
    QElapsedTimer t;
    t.start();
    uint8_t b = 0;
    // A cancelled wait returns 0 just like a time-out, so a caller that must tell them apart has
    // to look at its own flag.
    EXPECT_EQ(port->read(&b, 1), 0);
    EXPECT_LT(t.elapsed(), 300);
    // The flag is declared after the port and is destroyed before it, so the port must not keep
    // the pointer.
    port->device().stopWaiting = nullptr;
}

TEST(ComPort, WritesClearsAndCountsOutput) {
    Pty pty;
    auto port = openPort(pty.device);
    const uint8_t bytes[] = {0x63, 0x1F, 0x0C, 0, 0};
    EXPECT_EQ(port->write(bytes, 5), 5);
    // Nothing may be left in the output queue once write() has returned.
    EXPECT_EQ(port->outputCount(), 0);
    EXPECT_EQ(pty.receive(5), std::vector<uint8_t>(bytes, bytes + 5));

    // The pause lets the three bytes reach the port's side of the line; only then does clearing
    // have something to throw away.
    pty.send({1, 2, 3});
    ::usleep(20000);
    port->clearBuffer(true, true);
    uint8_t b = 0;
    EXPECT_EQ(port->read(&b, 1), 0);
    // A byte sent after the clearing must come through: old input is dropped, but the port goes on
    // receiving.
    pty.send({9});
    EXPECT_EQ(port->read(&b, 1), 1);
    EXPECT_EQ(b, 9);
}

TEST(ComPort, ALineThatGoesAwayIsAnErrorNotSilence) {
    Pty pty;
    auto port = openPort(pty.device);
    pty.send({7});
    uint8_t b = 0;
    // Proves that the line worked, so that the error below comes from the hang-up alone.
    EXPECT_EQ(port->read(&b, 1), 1);
    EXPECT_EQ(b, 7);
    pty.hangup();
    // A plain time-out would now take 500 + 10 = 510 ms, so an end within 400 ms can only be the
    // hang-up being noticed.
    port->timeouts.readTotalConstant = 500;
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(port->read(&b, 1), PortError);
    EXPECT_LT(t.elapsed(), 400); // noticed at once, not after the time-out
}

TEST(ComPort, WarnsOnceWhenTheReceiveQueueCrosses80Percent) {
    Pty pty;
    auto port = openPort(pty.device);
    int warnings = 0;
    port->device().onRx80Full = [&] { ++warnings; };
    // The values repeat every 256 bytes and 1024 is four times that, so the pattern runs on across
    // the chunks without a break and can be checked by position alone.
    std::vector<uint8_t> chunk(1024);
    for (size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = uint8_t(i);
    QElapsedTimer t;
    t.start();
    // The mark lies at 26214 bytes: 25 chunks make 25600, 26 make 26624, so the 26th crosses it
    // and the other four must not warn again.
    for (int i = 0; i < 30; ++i) { // 30 KiB: past 80 % of 32 KiB
        pty.send(chunk);
        // Running the event loop lets the port move bytes from the system's small buffer into its
        // own queue; without it a later send could block with nobody reading.
        for (int k = 0; k < 20; ++k)
            QCoreApplication::processEvents();
    }
    // The warning may need a few more turns of the event loop; the limit of 3 s counts from the
    // first chunk.
    while (warnings == 0 && t.elapsed() < 3000)
        QCoreApplication::processEvents();
    EXPECT_EQ(warnings, 1);
    // The bytes stay queued, in order, for the reads.
    uint8_t b = 0;
    size_t n = 0;
    bool inOrder = true;
    while (port->read(&b, 1) == 1) {
        inOrder &= b == uint8_t(n % 1024);
        ++n;
    }
    EXPECT_EQ(n, 30u * 1024);
    EXPECT_TRUE(inOrder);
    // Emptying the queue passes the mark downwards, which must not count as another warning.
    EXPECT_EQ(warnings, 1);
}

TEST(ComPort, SettingsApplyWhileOpenAndANewPortNameReopens) {
    Pty pty, other;
    auto port = openPort(pty.device);
    ComSettings s = port->settings();
    s.baudRate = 115200;
    // The rate must reach the open device without a close and reopen by the caller.
    port->setSettings(s);
    EXPECT_EQ(outputSpeed(pty.device), speed_t(B115200));
    EXPECT_TRUE(port->connected());

    // Changed on the open port, the limits hold from the next read on: 1 + 1 * 1 = 2 ms for one
    // byte. The bound of 100 ms leaves room for a busy machine.
    port->timeouts.readTotalConstant = 1;
    port->timeouts.readTotalMultiplier = 1;
    QElapsedTimer e;
    e.start();
    uint8_t b = 0;
    EXPECT_EQ(port->read(&b, 1), 0);
    EXPECT_LT(e.elapsed(), 100);

    s.port = other.device;
    port->setSettings(s);
    EXPECT_TRUE(port->connected());
    port->timeouts.readTotalConstant = 200;
    // Both lines send, each its own byte. Reading 0x22 shows that the port listens to the new
    // device and took nothing from the old one.
    pty.send({0x11});
    other.send({0x22});
    EXPECT_EQ(port->read(&b, 1), 1);
    EXPECT_EQ(b, 0x22);
    // The rate set earlier is still in s and must be applied to the newly opened device too.
    EXPECT_EQ(outputSpeed(other.device), speed_t(B115200));

    port->close();
    EXPECT_FALSE(port->connected());
    // Settings made while closed take effect at the next open.
    s.baudRate = 19200;
    port->setSettings(s);
    // Changing settings on a closed port must not open it.
    EXPECT_FALSE(port->connected());
    port->open();
    EXPECT_EQ(outputSpeed(other.device), speed_t(B19200));
}
#endif
