/*
 * Checks how serial-port settings are stored to and loaded from an ini file. Each case writes raw
 * text or stores a ComSettings, then compares the file's bytes or the loaded structure. Loading
 * works on top of the settings passed in: a missing or invalid value leaves the old one, except
 * for an unusable port name, which becomes COM1. Storing replaces the [ComPort1] section and
 * leaves the rest of the file alone. A failed store throws, while a missing or garbled file loads
 * without an error.
 */
#include "link/ComSettingsFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Owns a temporary directory that is removed with the object, so cases do not see each other's
// files. dir must stay declared before path, whose initializer uses it.
struct IniFile {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("loggerc.ini"));
    void Write(const QByteArray& text) {
        QFile f(path);
        // Inside this helper the assertion returns from Write only; the test is marked as failed
        // but goes on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QByteArray Read() const {
        QFile f(path);
        // A file that cannot be opened reads as empty, so a store that wrote nothing shows up in
        // the comparison.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // s is taken by value: the caller's copy stays as it was and can serve as the expected result.
    ComSettings Load(ComSettings s = {}) const {
        LoadComSettings(path, s);
        return s;
    }
};
} // namespace

TEST(SettingsFile, StoreWritesTheKeysInOrderAndLoadsBack) {
    IniFile ini;
    ComSettings s;
    s.Port = QStringLiteral("COM3");
    s.BaudRate = 19200;
    s.StopBits = TStopBits::sbTwoStopBits;
    s.DataBits = 7;
    s.Parity = TParityBits::prEven;
    s.FlowControl = TFlowControl::fcHardware;
    StoreComSettings(ini.path, s);
    // The whole file is compared, so the order of the keys, the spelling of the values and the
    // line ends are all fixed by this test.
    EXPECT_EQ(ini.Read(),
              QByteArray("[ComPort1]\nPort=COM3\nBaudRate=19200\nStopBits=2\nDataBits=7\n"
                         "Parity=Even\nFlowControl=Hardware\n"));
    EXPECT_EQ(ini.Load(), s);

    s.BaudRate = 31250; // not a listed rate: stored as a custom one
    StoreComSettings(ini.path, s);
    EXPECT_TRUE(ini.Read().contains("BaudRate=Custom\nCustomBaudRate=31250\n"));
    const ComSettings back = ini.Load();
    // The fields are checked one by one because loading sets CustomBaud, which this test does not
    // set on s.
    EXPECT_EQ(back.BaudRate, 31250);
    EXPECT_TRUE(back.CustomBaud);
}

TEST(SettingsFile, StoreKeepsOtherSections) {
    IniFile ini;
    // The section is recognised in lower case and rewritten in place as [ComPort1], between its
    // neighbours. Its old content goes as a whole, including the unknown key Junk.
    ini.Write("[Other]\nKey=1\n\n[comport1]\nPort=COM1\nJunk=x\n[Last]\nA=b\n");
    StoreComSettings(ini.path, ComSettings{});
    const QByteArray text = ini.Read();
    EXPECT_TRUE(text.startsWith("[Other]\nKey=1\n\n[ComPort1]\nPort=COM2\n")) << text.constData();
    EXPECT_TRUE(text.endsWith("[Last]\nA=b\n")) << text.constData();
    EXPECT_FALSE(text.contains("Junk"));
}

TEST(SettingsFile, ReadingIgnoresCaseAndMissingKeysKeepTheSetting) {
    IniFile ini;
    // Also covers CRLF line ends, blanks around the equals sign, and a port name that is turned
    // into capitals.
    ini.Write(
        "[COMPORT1]\r\nport = com5\r\nbaudrate=115200\r\nPARITY=odd\r\nflowcontrol=SOFTWARE\r\n");
    ComSettings start;
    start.DataBits = 7;
    start.StopBits = TStopBits::sbOne5StopBits;
    const ComSettings s = ini.Load(start);
    EXPECT_EQ(s.Port, QStringLiteral("COM5"));
    EXPECT_EQ(s.BaudRate, 115200);
    EXPECT_EQ(s.Parity, TParityBits::prOdd);
    EXPECT_EQ(s.FlowControl, TFlowControl::fcSoftware);
    EXPECT_EQ(s.DataBits, 7);                         // missing: kept
    EXPECT_EQ(s.StopBits, TStopBits::sbOne5StopBits); // missing: kept
}

// 9601 is refused because a plain BaudRate must be a listed rate; others need the Custom form. The
// last value is above the 64-bit range and must not wrap into something that looks usable.
TEST(SettingsFile, InvalidValuesAreTreatedAsMissing) {
    struct Case {
        const char* line;
    } cases[] = {{"BaudRate=0"},         {"BaudRate=-5"},
                 {"BaudRate=abc"},       {"BaudRate=9601"},
                 {"DataBits=9"},         {"DataBits=4"},
                 {"Parity=Sometimes"},   {"StopBits=3"},
                 {"FlowControl=Custom"}, {"BaudRate=99999999999999999999"}};
    for (const auto& c : cases) {
        IniFile ini;
        ini.Write(QByteArray("[ComPort1]\n") + c.line + "\n");
        ComSettings start;
        // An unusual start value, so that a load falling back to 9600 instead of keeping the
        // setting would be noticed.
        start.BaudRate = 110;
        EXPECT_EQ(ini.Load(start), start) << c.line;
    }
}

TEST(SettingsFile, PortNames) {
    // COM1 to COM16 are accepted in any case, and a bare number gets the prefix. Leading zeros,
    // numbers outside the range and paths that are not below /dev give COM1. That is a fixed
    // fallback and not the setting passed in: the default port is COM2, as the store test above
    // shows.
    const std::pair<const char*, const char*> cases[] = {{"COM1", "COM1"},
                                                         {"com16", "COM16"},
                                                         {"7", "COM7"},
                                                         {"COM17", "COM1"},
                                                         {"COM0", "COM1"},
                                                         {"COM123", "COM1"},
                                                         {"com0016", "COM1"},
                                                         {"", "COM1"},
                                                         {"/dev/ttyUSB0", "/dev/ttyUSB0"},
                                                         {"/dev/pts/7", "/dev/pts/7"},
                                                         {"ttyACM0", "ttyACM0"},
                                                         {"../../etc/passwd", "COM1"},
                                                         {"/etc/passwd", "COM1"},
                                                         {"/dev/../etc/passwd", "COM1"},
                                                         {"rm -rf /", "COM1"}};
    for (auto [value, port] : cases) {
        IniFile ini;
        ini.Write(QByteArray("[ComPort1]\nPort=") + value + "\n");
        EXPECT_EQ(ini.Load().Port, QString::fromLatin1(port)) << value;
    }
#ifndef Q_OS_WIN
    // The COM numbers start at 1 and the ttyS devices at 0, so COMn maps to ttyS(n-1). Bare device
    // names get /dev/ in front, and full paths pass unchanged.
    EXPECT_EQ(SystemPortName(QStringLiteral("COM1")), QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(SystemPortName(QStringLiteral("COM16")), QStringLiteral("/dev/ttyS15"));
    EXPECT_EQ(SystemPortName(QStringLiteral("ttyUSB0")), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(SystemPortName(QStringLiteral("/dev/pts/3")), QStringLiteral("/dev/pts/3"));
#endif
}

TEST(SettingsFile, GarbageAndOddFilesLoadWithoutHarm) {
    IniFile ini;
    // Repeatable noise: 7919 is odd, so each run of 256 steps yields every byte value once,
    // including zero bytes and line breaks.
    QByteArray garbage;
    for (int i = 0; i < 5000; ++i)
        garbage.append(char((i * 7919) % 256));
    ini.Write(garbage);
    EXPECT_EQ(ini.Load(), ComSettings{});

    ini.Write("Port=COM9\nBaudRate=300\n"); // no section: nothing is ours
    EXPECT_EQ(ini.Load(), ComSettings{});

    ini.Write("[ComPort1]\nBaudRate=Custom\n"); // custom without a rate: 9600
    EXPECT_EQ(ini.Load().BaudRate, 9600);

    // A missing file is no error: the load returns normally and leaves the settings untouched.
    EXPECT_EQ(ComSettings{}, [] {
        ComSettings s;
        LoadComSettings(QStringLiteral("/nonexistent/loggerc.ini"), s);
        return s;
    }());
}

TEST(SettingsFile, StoreFailureRaisesTheComponentError) {
    QTemporaryDir dir;
    // A path below a regular file cannot be created, not even by root.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    try {
        StoreComSettings(dir.filePath(QStringLiteral("file/loggerc.ini")), ComSettings{});
        // Without this line the test would pass when no exception is thrown.
        FAIL() << "no error";
    } catch (const EComPort& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Failed to store settings"));
    }
}
