// The settings file loggerc.ini: what a load takes from it, files a user may have edited badly,
// a store that keeps everything else in the file, and a port named there that is not a terminal.
#include "link/ComSettingsFile.h"
#include "link/LoggerSession.h"
#include "support/FileContents.h"
#include "support/PortMessages.h"
#include "support/Portable.h"
#include "support/SessionHarness.h"
#include "support/SystemNames.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// GoogleTest finds this overload by argument-dependent lookup and uses it when a comparison of two
// ComSettings fails; without it the message would show raw bytes. It has to stand outside the
// unnamed namespace below, because that lookup searches the namespace of ComSettings itself. The
// enums go out as their numbers.
inline void PrintTo(const ComSettings& s, std::ostream* os) {
    *os << s.port.toStdString() << ' ' << s.baudRate << (s.customBaud ? " custom " : " ")
        << int(s.stopBits) << ' ' << s.dataBits << ' ' << int(s.parity) << ' '
        << int(s.flowControl);
}

namespace {
// A settings file in a temporary folder of its own, which is deleted with the object. The member
// order matters: path is built from dir, so dir must be declared first. The file itself does not
// exist until write() or a store creates it.
struct IniFile {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("loggerc.ini"));
    // Replaces the whole content. The file is opened without the Text flag, so line ends reach the
    // disk exactly as given, which the byte-for-byte tests depend on. A failed ASSERT_TRUE leaves
    // just this function, not the test that called it.
    void write(const QByteArray& text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // A file that cannot be opened reads as empty, so a missing file and an empty one look the
    // same here.
    QByteArray read() const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The settings passed in are what missing or invalid keys keep. They are taken by value, so
    // the caller's copy stays as it was and can be compared with the result. The notes of the load
    // are dropped; a test that needs them calls loadComSettings itself.
    ComSettings load(ComSettings s = {}) const {
        loadComSettings(path, s);
        return s;
    }
};

// A linear congruential generator with a fixed seed, so each run gets the same bytes and a failure
// can be repeated. The unsigned product wraps modulo 2^32 by definition. The top eight bits are
// taken because the low bits of such a generator repeat after short periods. The first step gives
// x = 3554416254, so the first byte is 0xD3.
QByteArray garbage(int n) {
    QByteArray g;
    uint32_t x = 12345;
    for (int i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        g.append(char(x >> 24));
    }
    return g;
}

} // namespace

TEST(SettingsFile, StoreWritesTheKeysInOrderAndLoadsBack) {
    IniFile ini;
    ComSettings s;
    s.port = QStringLiteral("COM3");
    s.baudRate = 19200;
    s.stopBits = StopBits::Two;
    s.dataBits = 7;
    s.parity = Parity::Even;
    s.flowControl = FlowControl::Hardware;
    storeComSettings(ini.path, s);
    EXPECT_EQ(ini.read(),
              QByteArray("[ComPort1]\nPort=COM3\nBaudRate=19200\nStopBits=2\nDataBits=7\n"
                         "Parity=Even\nFlowControl=Hardware\n"));
    // The load starts from fresh settings, and s differs from those in all six stored values, so
    // equality shows that each one came out of the file.
    EXPECT_EQ(ini.load(), s);

    // The customBaud flag was never set on s, so the store must recognise a custom rate by its
    // value. The load then sets the flag, which is why the result is checked field by field and
    // not against s as a whole.
    s.baudRate = 31250; // not a listed rate: stored as a custom one
    storeComSettings(ini.path, s);
    EXPECT_TRUE(ini.read().contains("BaudRate=Custom\nCustomBaudRate=31250\n"));
    const ComSettings back = ini.load();
    EXPECT_EQ(back.baudRate, 31250);
    EXPECT_TRUE(back.customBaud);

    // Every value of the other settings goes there and back.
    s.baudRate = 57600;
    // A listed rate loads with the flag off, so the comparison below needs it off here too.
    // FlowControl::Custom is missing from the 3 * 5 * 3 = 45 combinations on purpose: a load
    // treats that word as invalid, so it could not come back.
    s.customBaud = false;
    for (StopBits b : {StopBits::One, StopBits::OneAndHalf, StopBits::Two})
        for (Parity p : {Parity::None, Parity::Odd, Parity::Even, Parity::Mark, Parity::Space})
            for (FlowControl f :
                 {FlowControl::Hardware, FlowControl::Software, FlowControl::None}) {
                s.stopBits = b;
                s.parity = p;
                s.flowControl = f;
                // The name comes from a helper because the systems differ: /dev/ttyUSB0 loads
                // unchanged on one and falls back to COM1 on the other, which would break the
                // round trip.
                s.port = usbPortName();
                storeComSettings(ini.path, s);
                EXPECT_EQ(ini.load(), s) << int(b) << " " << int(p) << " " << int(f);
            }
}

TEST(SettingsFile, StoreKeepsOtherSections) {
    IniFile ini;
    // Our section is written here in lower case and between two foreign ones. The store must find
    // it regardless of case and replace it where it stands, with its header in the usual spelling.
    // COM1 becoming COM2, the port of fresh settings, shows that the old value is gone.
    ini.write("[Other]\nKey=1\n\n[comport1]\nPort=COM1\nJunk=x\n[Last]\nA=b\n");
    storeComSettings(ini.path, ComSettings{});
    const QByteArray text = ini.read();
    EXPECT_TRUE(text.startsWith("[Other]\nKey=1\n\n[ComPort1]\nPort=COM2\n")) << text.constData();
    EXPECT_TRUE(text.endsWith("[Last]\nA=b\n")) << text.constData();
    // An unknown key inside our own section is not preserved, unlike foreign sections: the section
    // is written anew as a whole.
    EXPECT_FALSE(text.contains("Junk"));
}

// Whatever else a user keeps in the file stays byte for byte, in another encoding or with other
// line ends too. A file larger than a load reads is not rewritten at all: its end would be lost.
TEST(SettingsFile, StoringKeepsTheRestOfTheFileByteForByte) {
    // Just two of the six keys, the ones a store writes first. Storing adds the other four behind
    // them, so before + ours must remain a prefix of the result and after must remain its end.
    const QByteArray ours = "[ComPort1]\nPort=COM3\nBaudRate=38400\n";
    const struct {
        const char* name;
        // Bytes such as 0xFC or 0xE4 in these rows are Latin-1 and not valid UTF-8 where they
        // stand. A store that decoded the file as UTF-8 and encoded it again would replace them.
        QByteArray before; // foreign lines before our section
        QByteArray after;  // and after it
        bool refused;      // the store fails with its error and leaves the file alone
    } cases[] = {
        {"a comment in Latin-1", "; Schnittstelle f\xFCr den H\xF6henlogger\n", "", false},
        {"Windows line ends", "; Kommentar\r\n[Andere]\r\nA=1\r\n\r\n", "", false},
        {"after our section", "", "[Andere]\r\nB=\xE4\r\n", false},
        {"another program's big section", "",
         "\n[Andere]\n" + QByteArray(100 * 1024, 'x') + "\nEnde=1\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IniFile ini;
        ini.write(c.before + ours + c.after);
        // The load must succeed in the refused case too. Our section stands at the front there,
        // followed by a line of 100 * 1024 = 102400 bytes, so the settings are still found
        // although the file is too large to be stored to.
        const ComSettings loaded = ini.load();
        ASSERT_EQ(loaded.baudRate, 38400);
        ASSERT_EQ(loaded.port, QStringLiteral("COM3"));
        QString error;
        try {
            storeComSettings(ini.path, loaded);
        } catch (const Failure& e) {
            error = e.message();
        }
        const QByteArray text = ini.read();
        if (c.refused) {
            EXPECT_EQ(error, QStringLiteral("Die Einstellungen können nicht in %1 gespeichert "
                                            "werden: Die Datei ist zu groß, um sie ganz zu "
                                            "lesen.\nFailed to store settings")
                                 .arg(shown(ini.path)));
            // Compared inside EXPECT_TRUE so that a failure does not print 100 KB of text; the
            // left(200) and right(200) below limit the output in the same way.
            EXPECT_TRUE(text == c.before + ours + c.after);
            continue;
        }
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_TRUE(text.startsWith(c.before + ours)) << text.left(200).toStdString();
        EXPECT_TRUE(text.endsWith(c.after)) << text.right(200).toStdString();
        EXPECT_EQ(ini.load(), loaded);
    }
}

TEST(SettingsFile, ReadingIgnoresCaseAndMissingKeysKeepTheSetting) {
    IniFile ini;
    ini.write(
        "[COMPORT1]\r\nport = com5\r\nbaudrate=115200\r\nPARITY=odd\r\nflowcontrol=SOFTWARE\r\n");
    // Both values differ from those of fresh settings, so a load that reset missing keys to their
    // defaults would be noticed. The file above also has blanks around one equals sign and Windows
    // line ends: a carriage return left on a value would keep "odd" or "SOFTWARE" from matching.
    ComSettings start;
    start.dataBits = 7;
    start.stopBits = StopBits::OneAndHalf;
    const ComSettings s = ini.load(start);
    EXPECT_EQ(s.port, QStringLiteral("COM5"));
    EXPECT_EQ(s.baudRate, 115200);
    EXPECT_EQ(s.parity, Parity::Odd);
    EXPECT_EQ(s.flowControl, FlowControl::Software);
    EXPECT_EQ(s.dataBits, 7);                    // missing: kept
    EXPECT_EQ(s.stopBits, StopBits::OneAndHalf); // missing: kept
}

TEST(SettingsFile, InvalidValuesAreTreatedAsMissing) {
    // 9601 is a number but not a listed rate, and without BaudRate=Custom it does not count as a
    // custom one. FlowControl=Custom names an existing enum value that a file may still not
    // choose. The last rate exceeds 64 bits and must neither wrap nor be clipped to something
    // usable.
    const char* cases[] = {"BaudRate=0",         "BaudRate=-5",
                           "BaudRate=abc",       "BaudRate=9601",
                           "DataBits=9",         "DataBits=4",
                           "Parity=Sometimes",   "StopBits=3",
                           "FlowControl=Custom", "BaudRate=99999999999999999999"};
    for (const char* line : cases) {
        IniFile ini;
        ini.write(QByteArray("[ComPort1]\n") + line + "\n");
        ComSettings start;
        // Not the default of 9600, so a load that answered a bad value by resetting the rate would
        // fail the comparison.
        start.baudRate = 110;
        EXPECT_EQ(ini.load(start), start) << line;
    }
}

// A start takes the file over the settings it has: a file without a baud rate, one that gives 110,
// and no file at all are no settings yet, with 9600 to start the setup from. The rest of the
// settings, and what the read had to make of the port, come along either way.
TEST(SettingsFile, AStartWithoutABaudRateNeedsTheSetup) {
    // These values make leftovers visible. With no file the result is 9600 with the flag off, so
    // neither 38400 nor the custom flag may survive from here, while COM4 and the 7 data bits
    // must.
    ComSettings from;
    from.port = QStringLiteral("COM4");
    from.baudRate = 38400;
    from.customBaud = true; // what a reset finds from before
    from.dataBits = 7;
    const struct {
        const char* name;
        const char* file; // none: no settings file
        // Set when no usable rate came from the file. An invalid rate counts as a missing one, so
        // BaudRate=0 ends here as well. In the "custom 110" row the file's custom flag stays on
        // while the rate itself is replaced by 9600.
        bool needsSetup;
        int baudRate;
        bool customBaud;
        const char* port;
        // The port text as the file gave it when it names no port; the port field then holds the
        // fallback COM1, not the COM4 passed in. Empty when there is nothing to tell.
        const char* unknownPort;
    } cases[] = {
        {"no file", nullptr, true, 9600, false, "COM4", ""},
        {"no baud rate", "[ComPort1]\nPort=COM1\n", true, 9600, false, "COM1", ""},
        {"110 baud", "[ComPort1]\nBaudRate=110\n", true, 9600, false, "COM4", ""},
        {"a baud rate that is none", "[ComPort1]\nBaudRate=0\n", true, 9600, false, "COM4", ""},
        {"a custom 110", "[ComPort1]\nBaudRate=Custom\nCustomBaudRate=110\n", true, 9600, true,
         "COM4", ""},
        {"a baud rate", "[ComPort1]\nBaudRate=19200\n", false, 19200, false, "COM4", ""},
        {"a custom one", "[ComPort1]\nBaudRate=Custom\nCustomBaudRate=31250\n", false, 31250, true,
         "COM4", ""},
        {"a port that is none", "[ComPort1]\nPort=../../etc/passwd\nBaudRate=4800\n", false, 4800,
         false, "COM1", "../../etc/passwd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IniFile ini;
        if (c.file) ini.write(c.file);
        const StartSettings start = loadStartSettings(c.file ? ini.path : QString(), from);
        EXPECT_EQ(start.needsSetup, c.needsSetup);
        EXPECT_EQ(start.settings.baudRate, c.baudRate);
        EXPECT_EQ(start.settings.customBaud, c.customBaud);
        EXPECT_EQ(start.settings.port, QString::fromLatin1(c.port));
        // No row has a DataBits key, so the 7 must come through from the settings passed in, with
        // or without a setup.
        EXPECT_EQ(start.settings.dataBits, 7);
        EXPECT_EQ(start.notes.unknownPort, QString::fromLatin1(c.unknownPort));
    }
    // Without settings to start from, those of a new port.
    EXPECT_EQ(loadStartSettings(QString()).settings, ComSettings{});
}

// Each system's own port names load as they are; anything else falls back to COM1 with a note.
TEST(SettingsFile, PortNames) {
#ifdef _WIN32
    // Windows opens any COM port up to COM255, and a device of its namespace by a plain name.
    const std::pair<const char*, const char*> cases[] = {{"COM1", "COM1"},
                                                         {"com16", "COM16"},
                                                         {"7", "COM7"},
                                                         {"COM5", "COM5"},
                                                         {"COM17", "COM17"},
                                                         {"COM255", "COM255"},
                                                         {"COM256", "COM1"},
                                                         {"COM0", "COM1"},
                                                         {"com0016", "COM1"},
                                                         {"", "COM1"},
                                                         {"\\\\.\\COM17", "COM17"},
                                                         {"\\\\.\\CNCA0", "\\\\.\\CNCA0"},
                                                         {"/dev/ttyUSB0", "COM1"},
                                                         {"ttyACM0", "COM1"},
                                                         {"..\\..\\Windows\\win.ini", "COM1"},
                                                         {"C:\\Windows\\win.ini", "COM1"},
                                                         {"\\\\.\\C:", "COM1"},
                                                         {"\\\\.\\pipe\\x", "COM1"},
                                                         {"rm -rf /", "COM1"}};
#else
    // Here COM names end at COM16, so COM17 falls back although Windows accepts it, and leading
    // zeros are refused. A bare number counts as a COM number. Device names are kept as written,
    // whether bare or below /dev, but a path that leaves /dev through ".." is not.
    const std::pair<const char*, const char*> cases[] = {
        {"COM1", "COM1"},
        {"com16", "COM16"},
        {"7", "COM7"},
        {"COM17", "COM1"},
        {"COM0", "COM1"},
        {"COM123", "COM1"},
        {"com0016", "COM1"},
        {"", "COM1"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/pts/7", "/dev/pts/7"},
        {"/dev/serial/by-id/usb-Ab_C#1=x@2-if00", "/dev/serial/by-id/usb-Ab_C#1=x@2-if00"},
        {"ttyACM0", "ttyACM0"},
        {"../../etc/passwd", "COM1"},
        {"/etc/passwd", "COM1"},
        {"/dev/../etc/passwd", "COM1"},
        {"rm -rf /", "COM1"}};
#endif
    for (auto [value, port] : cases) {
        IniFile ini;
        ini.write(QByteArray("[ComPort1]\nPort=") + value + "\n");
        ComSettings s;
        const SettingsLoadNotes notes = loadComSettings(ini.path, s);
        EXPECT_EQ(s.port, QString::fromLatin1(port)) << value;
        // A value that names no port is told, as it stands in the file.
        const bool named = parsePortName(QString::fromLatin1(value)) == s.port;
        // The port alone cannot tell a real COM1 from the fallback, so the value is parsed again.
        // "COM1" parses to the port in effect and gives no note; "COM17" here does not, so the
        // port is COM1 and the note holds "COM17".
        EXPECT_EQ(notes.unknownPort, named ? QString() : QString::fromLatin1(value).trimmed())
            << value;
    }
    // The file is named as the system shows it, absolute.
    struct Note {
        const char* file;
        const char* value;
        const char* shownFile;
    };
    // OnWindows is an ordinary condition and not a preprocessor branch, so both notes are compiled
    // on either system.
    const Note note = OnWindows ? Note{"C:/x/loggerc.ini", "COM256", "C:\\x\\loggerc.ini"}
                                : Note{"/x/loggerc.ini", "COM17", "/x/loggerc.ini"};
    EXPECT_EQ(unknownPortText(QString::fromLatin1(note.file), QString::fromLatin1(note.value)),
              QStringLiteral("„Port=%1“ in %2 nennt keine Schnittstelle; es gilt COM1. Die "
                             "Schnittstelle des Loggers wählen (im Fenster mit der Setup-Taste, "
                             "auf der Befehlszeile mit --port).")
                  .arg(QString::fromLatin1(note.value), QString::fromLatin1(note.shownFile)));
#ifdef _WIN32
    // The device opens a COM name as \\.\COMn itself.
    EXPECT_EQ(systemPortName(QStringLiteral("COM1")), QStringLiteral("COM1"));
    EXPECT_EQ(systemPortName(QStringLiteral("COM17")), QStringLiteral("COM17"));
    EXPECT_EQ(systemPortName(QStringLiteral("\\\\.\\CNCA0")), QStringLiteral("\\\\.\\CNCA0"));
#else
    // COM names count from 1 and the ttyS devices from 0, so COMn becomes ttyS(n-1): COM1 is ttyS0
    // and COM16 is ttyS15. A bare device name gets /dev/ in front, and a full path stays as it is.
    EXPECT_EQ(systemPortName(QStringLiteral("COM1")), QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(systemPortName(QStringLiteral("COM16")), QStringLiteral("/dev/ttyS15"));
    EXPECT_EQ(systemPortName(QStringLiteral("ttyUSB0")), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(systemPortName(QStringLiteral("/dev/pts/3")), QStringLiteral("/dev/pts/3"));
#endif
}

TEST(SettingsFile, BadFilesLoadWithoutHarm) {
    const struct {
        const char* name;
        // Some numbers are chosen for how they would wrap: 4294967296 is 2^32 and becomes 0 in 32
        // bits, 18446744073709551617 is 2^64 + 1 and becomes 1 in 64 bits. 2147483647 does fit an
        // int and must still be refused as a rate. The megabyte line comes after BaudRate, which
        // must still count.
        QByteArray ini;
        QString port; // in effect afterwards
        int baud;
        // Follows the word Custom in BaudRate, not the rate: a missing or refused CustomBaudRate
        // leaves 9600 in effect with the flag on. A CustomBaudRate key without that word does not
        // turn it on.
        bool custom;
    } cases[] = {
        {"binary garbage", garbage(20000), QStringLiteral("COM2"), 9600, false},
        {"garbage inside the section", "[ComPort1]\n" + garbage(3000) + "\nBaudRate=19200\n",
         QStringLiteral("COM2"), 19200, false},
        {"huge values",
         "[ComPort1]\nPort=99999999999999999999\nBaudRate=99999999999999999999\nCustomBaudRate="
         "4294967296\nDataBits=18446744073709551617\nStopBits=1e308\n",
         QStringLiteral("COM1"), 9600, false},
        {"a huge custom rate", "[ComPort1]\nBaudRate=Custom\nCustomBaudRate=2147483647\n",
         QStringLiteral("COM2"), 9600, true},
        {"custom without a rate", "[ComPort1]\nBaudRate=Custom\n", QStringLiteral("COM2"), 9600,
         true},
        {"unknown keys", "[ComPort1]\nPort=COM3\nFoo=bar\nBaudRate=38400\n=x\nZ\n",
         QStringLiteral("COM3"), 38400, false},
        {"no section: nothing is ours", "Port=COM3\nBaudRate=38400\n", QStringLiteral("COM2"), 9600,
         false},
        {"section without a name", "[]\nPort=COM3\n[\nBaudRate=38400\n", QStringLiteral("COM2"),
         9600, false},
        {"a line of a megabyte", "[ComPort1]\nBaudRate=38400\nNotiz=" + QByteArray(1 << 20, 'A'),
         QStringLiteral("COM2"), 38400, false},
        {"empty file", "", QStringLiteral("COM2"), 9600, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IniFile ini;
        ini.write(c.ini);
        // Starts from fresh settings, so the fields a row does not name are checked as well: the
        // oversized DataBits and StopBits must leave their defaults in place.
        ComSettings expected;
        expected.port = c.port;
        expected.baudRate = c.baud;
        expected.customBaud = c.custom;
        EXPECT_EQ(ini.load(), expected);
    }
    ComSettings s;
    // A file that cannot be opened is no error for a load: it does not throw and leaves the
    // settings as they were.
    loadComSettings(QStringLiteral("/nonexistent/loggerc.ini"), s);
    EXPECT_EQ(s, ComSettings{});
}

// A failed store names the file and why; a missing folder (the user's configuration folder
// before the first start) is made.
TEST(SettingsFile, StoreFailuresNameTheFileAndTheReason) {
    QTemporaryDir dir;
    // Three obstacles are prepared: a plain file where the path needs a folder, a folder that
    // already has the name loggerc.ini, and a folder that may be entered but not written to.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("folder/loggerc.ini")));
    const QString readOnly = dir.filePath(QStringLiteral("readonly"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("readonly")));
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner);
    const bool root = !modesStopWrites(); // writes where the mode says no

    const struct {
        QString file;
        QString reason; // empty: stored
    } cases[] = {
        {dir.filePath(QStringLiteral("file/loggerc.ini")), QStringLiteral("Pfad nicht gefunden")},
        {dir.filePath(QStringLiteral("folder/loggerc.ini")),
         QStringLiteral("Der Name gehört zu einem Ordner, nicht zu einer Datei")},
        {readOnly + QStringLiteral("/loggerc.ini"),
         root ? QString() : QStringLiteral("Dateizugriff verweigert")},
        {dir.filePath(QStringLiteral("new/config/wolkenbuch/loggerc.ini")), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        QString error;
        try {
            storeComSettings(c.file, ComSettings{});
        } catch (const Failure& e) {
            error = e.message();
        }
        if (c.reason.isEmpty()) {
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            ComSettings back;
            // A load from a missing file changes nothing, so with a fresh ComSettings this check
            // would pass even if the store had written no file. COM9 must be replaced by the
            // stored COM2.
            back.port = QStringLiteral("COM9");
            loadComSettings(c.file, back);
            EXPECT_EQ(back, ComSettings{});
            continue;
        }
        // Both texts go in through one call of arg, which fills the places in a single pass, so a
        // percent sign in the path is not taken for another place marker.
        EXPECT_EQ(error, QStringLiteral("Die Einstellungen können nicht in %1 gespeichert werden: "
                                        "%2.\nFailed to store settings")
                             .arg(shown(c.file), c.reason));
    }
    // Deleting files from a folder needs write permission on it, so the permission is restored
    // before dir cleans up.
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Only a terminal is ever opened: a settings file naming anything else ends the read in the
// open error, with the thing named left alone.
TEST(SettingsFile, APortNamingAnythingButATerminalIsNotOpened) {
    SKIP_IN_PORTABLE_BUILD("check that a device is a terminal");
#ifndef _WIN32
    // The port name has to lie below /dev, or the load would replace it with COM1 and no open
    // would be tried. /dev/shm is a place there where ordinary files, pipes and links can be
    // created.
    QTemporaryDir shm(QStringLiteral("/dev/shm/wolkenbuch-XXXXXX"));
    if (!shm.isValid()) GTEST_SKIP() << "no /dev/shm to name a non-terminal below /dev";
    const QString plain = shm.filePath(QStringLiteral("plain"));
    const QString fifo = shm.filePath(QStringLiteral("fifo"));
    const QString link = shm.filePath(QStringLiteral("link"));
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("outside"));
    for (const QString& file : {plain, outside}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("unberührt");
    }
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The link has a name below /dev but leads to a file outside it, so a check of the name alone
    // would not stop it.
    ASSERT_TRUE(QFile::link(outside, link));
    // A reader of the FIFO sees whatever anyone writes into it.
    const int fifoReader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    // With O_NONBLOCK the open returns at once although nobody writes yet. Keeping this end open
    // also matters later: a writer would not block or fail for lack of a reader, and its bytes
    // would be found here.
    ASSERT_GE(fifoReader, 0);

    for (const QString& port : {plain, shm.path(), fifo, link, QStringLiteral("/dev/null")}) {
        SCOPED_TRACE(port.toStdString());
        const QDateTime modified = QFileInfo(port).lastModified();
        IniFile ini;
        ini.write("[ComPort1]\nPort=" + port.toUtf8() + "\nBaudRate=9600\n");
        ComSettings settings;
        loadComSettings(ini.path, settings);
        // Makes sure that the load kept the name, so that the refusal tested below comes from
        // opening the port and not from the fallback to COM1.
        ASSERT_EQ(settings.port, port);

        EventLog log;
        LoggerSession session(nullptr, log); // the system's serial port
        session.applySettings(settings);
        try {
            session.readConfiguration();
            ADD_FAILURE() << "opened";
        } catch (const PortError& e) {
            // Error 25 is ENOTTY on Linux. It is expected for all five names, the folder included,
            // so the reported cause does not depend on what kind of thing was named. The system's
            // own wording after the colon is left unchecked.
            EXPECT_TRUE(
                technicalLine(e.message())
                    .startsWith(QStringLiteral("Unable to open com port (system error 25: ")))
                << e.message().toStdString();
        }
        // The status line is the one event: the failed open must end the read before anything else
        // is reported.
        EXPECT_EQ(log.events, QStringList{QStringLiteral("status 1 starte init.")});
        EXPECT_FALSE(session.port().connected());
        if (port.startsWith(shm.path())) { // the system's own devices are written by others
            EXPECT_EQ(QFileInfo(port).lastModified(), modified);
        }
    }
    EXPECT_EQ(readAll(plain), QByteArray("unberührt"));
    EXPECT_EQ(readAll(outside), QByteArray("unberührt"));
    char b = 0;
    // With no writer a read returns 0, and -1 if one still holds the pipe open without having
    // written. A result of 1 would mean that a byte had been sent into it.
    EXPECT_LE(::read(fifoReader, &b, 1), 0);
    ::close(fifoReader);
#endif
}
