// The system serial port adapter over a pseudo-terminal: what the protocol relies on.
#include "link/ComPort.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {
// The far end of the line: the master side of a pseudo-terminal.
struct Pty {
    // -1 marks the master as closed, which Hangup() relies on.
    int master = -1;
    QString device;
    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ::grantpt(master);
        ::unlockpt(master);
        // ptsname returns a buffer that a later call may overwrite, so the name is copied at once.
        device = QString::fromLocal8Bit(::ptsname(master));
        // Raw mode keeps the terminal layer from echoing bytes, translating line ends or holding
        // input back until a newline.
        termios t{};
        ::tcgetattr(master, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(master, TCSANOW, &t);
    }
    ~Pty() { Hangup(); }
    // A failed ASSERT here leaves only Send, not the test that called it.
    void Send(const std::vector<uint8_t>& bytes) const {
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // Returns what has arrived once n bytes are there or the 2 s are found to be over, so the
    // result can be shorter than n. Each read asks only for the bytes still missing.
    std::vector<uint8_t> Receive(size_t n) const {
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
    // Called by a test to cut the line and again by the destructor; after the first call master is
    // -1 and the second does nothing.
    void Hangup() {
        if (master >= 0) ::close(master);
        master = -1;
    }
};

// The time-outs set here make a one-byte read wait 10 + 10 x 1 = 20 ms, which the silence checks
// below count on.
std::unique_ptr<TComPort> OpenPort(const QString& device) {
    auto port = std::make_unique<TComPort>();
    ComSettings s;
    s.Port = device;
    port->SetSettings(s);
    port->Timeouts.ReadTotalConstant = 10;
    port->Timeouts.ReadTotalMultiplier = 10;
    port->Open();
    return port;
}

// Gives the message of the failed open, or an empty string if the port opened. In that case the
// returned port is destroyed at once.
QString OpenError(const QString& device) {
    try {
        OpenPort(device);
    } catch (const EComPort& e) {
        return e.Message();
    }
    return {};
}
} // namespace

TEST(ComPort, OpensOnlyTerminalDevices) {
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain"));
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("untouched");
    f.close();
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);

    // On Linux error 2 is ENOENT and 25 is ENOTTY: a missing path is told apart from one that
    // exists but is no terminal.
    const std::pair<QString, const char*> cases[] = {
        {QStringLiteral("/dev/ttyDOESNOTEXIST"), "Unable to open com port (system error 2: "},
        {plain, "Unable to open com port (system error 25: "},
        {dir.path(), "Unable to open com port (system error 25: "},
        {fifo, "Unable to open com port (system error 25: "}, // would block forever if opened
        {QStringLiteral("/dev/null"), "Unable to open com port (system error 25: "},
    };
    for (const auto& [device, text] : cases) {
        EXPECT_TRUE(OpenError(device).startsWith(QString::fromLatin1(text)))
            << OpenError(device).toStdString();
    }
    // The refused open must neither truncate the plain file nor write to it.
    QFile back(plain);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll(), QByteArray("untouched"));
}

TEST(ComPort, ReadsQueuedBytesInOrderAndTimesOutOnSilence) {
    Pty pty;
    auto port = OpenPort(pty.device); // DTR/RTS are unsupported on a pseudo-terminal: no error
    EXPECT_TRUE(port->Connected());

    // Neighbouring values differ by 31 modulo 256, so a lost, doubled or swapped byte shows up in
    // the comparison.
    std::vector<uint8_t> sent(3000);
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = uint8_t(i * 31 + 7);
    pty.Send(sent);
    std::vector<uint8_t> got;
    uint8_t b = 0;
    // The first read that returns 0, after 20 ms without a byte, ends the loop.
    while (port->Read(&b, 1) == 1)
        got.push_back(b);
    EXPECT_EQ(got, sent);

    QElapsedTimer t;
    t.start();
    b = 0x42;
    EXPECT_EQ(port->Read(&b, 1), 0);
    // The wait is 20 ms; 19 leaves room for the rounding of the millisecond clock.
    EXPECT_GE(t.elapsed(), 19);
    EXPECT_EQ(b, 0x42);                // untouched
    EXPECT_EQ(port->LastErrors(), 0u); // a pseudo-terminal has no line-error counters
    // A silent wait leaves no error behind: the next byte is read normally.
    pty.Send({0x01});
    EXPECT_EQ(port->Read(&b, 1), 1);
    EXPECT_EQ(b, 0x01);
}

TEST(ComPort, WritesClearsAndCountsOutput) {
    Pty pty;
    auto port = OpenPort(pty.device);
    const uint8_t bytes[] = {0x63, 0x1F, 0x0C, 0, 0};
    EXPECT_EQ(port->Write(bytes, 5), 5);
    EXPECT_EQ(port->OutputCount(), 0);
    EXPECT_EQ(pty.Receive(5), std::vector<uint8_t>(bytes, bytes + 5));

    // The pause gives the three bytes time to arrive before the clear. If they came after it, the
    // read below would see them and fail the test.
    pty.Send({1, 2, 3});
    ::usleep(20000);
    port->ClearBuffer(true, true);
    uint8_t b = 0;
    EXPECT_EQ(port->Read(&b, 1), 0);
    pty.Send({9});
    EXPECT_EQ(port->Read(&b, 1), 1);
    EXPECT_EQ(b, 9);
}

TEST(ComPort, ALineThatGoesAwayIsAnErrorNotSilence) {
    Pty pty;
    auto port = OpenPort(pty.device);
    pty.Send({7});
    uint8_t b = 0;
    EXPECT_EQ(port->Read(&b, 1), 1);
    EXPECT_EQ(b, 7);
    pty.Hangup();
    // A one-byte read may now wait 510 ms, so an error within 400 ms cannot have come from the
    // time-out running out.
    port->Timeouts.ReadTotalConstant = 500;
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(port->Read(&b, 1), EComPort);
    EXPECT_LT(t.elapsed(), 400); // noticed at once, not after the time-out
}

TEST(ComPort, WarnsOnceWhenTheReceiveQueueCrosses80Percent) {
    Pty pty;
    auto port = OpenPort(pty.device);
    int warnings = 0;
    port->OnRx80Full = [&] { ++warnings; };
    std::vector<uint8_t> chunk(1024);
    for (size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = uint8_t(i);
    QElapsedTimer t;
    t.start();
    // 80 % of 32 KiB is about 26214 bytes. 25 chunks make 25600 and 26 make 26624, so the mark is
    // crossed with the 26th chunk and four more follow that must not warn again. Events are
    // processed between the chunks so that the port can react while data is still coming in.
    for (int i = 0; i < 30; ++i) { // 30 KiB: past 80 % of 32 KiB
        pty.Send(chunk);
        for (int k = 0; k < 20; ++k)
            QCoreApplication::processEvents();
    }
    while (warnings == 0 && t.elapsed() < 3000)
        QCoreApplication::processEvents();
    EXPECT_EQ(warnings, 1);
    // The bytes stay queued, in order, for the reads.
    uint8_t b = 0;
    size_t n = 0;
    bool inOrder = true;
    while (port->Read(&b, 1) == 1) {
        // The chunk repeats every 1024 bytes, so the position within it gives the expected value.
        inOrder &= b == uint8_t(n % 1024);
        ++n;
    }
    EXPECT_EQ(n, 30u * 1024);
    EXPECT_TRUE(inOrder);
    // Draining the queue below the mark raises no further warning.
    EXPECT_EQ(warnings, 1);
}

TEST(ComPort, BaudRateAndTimeoutsApplyWhileOpen) {
    Pty pty;
    auto port = OpenPort(pty.device);
    port->SetBaudRate(115200);
    termios t{};
    // Terminal settings belong to the device, not to a descriptor, so a second open sees the rate
    // the port has set. O_NOCTTY keeps the device from becoming the controlling terminal.
    const int fd = ::open(pty.device.toLocal8Bit().constData(), O_RDONLY | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ::tcgetattr(fd, &t);
    ::close(fd);
    EXPECT_EQ(::cfgetospeed(&t), speed_t(B115200));

    // Set after Open, these must count for the very next read: 1 + 1 x 1 = 2 ms.
    port->Timeouts.ReadTotalConstant = 1;
    port->Timeouts.ReadTotalMultiplier = 1;
    QElapsedTimer e;
    e.start();
    uint8_t b = 0;
    EXPECT_EQ(port->Read(&b, 1), 0);
    EXPECT_LT(e.elapsed(), 100);
    port->Close();
    EXPECT_FALSE(port->Connected());
}
