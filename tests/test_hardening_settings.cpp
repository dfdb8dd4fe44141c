// Settings files a user may have edited badly, through the window: they load without a crash,
// the window reaches its start state, what else the file holds survives a store, and the port
// named in them is opened only when it is a terminal.
#include "app/Dialogs.h"
#include "app/Form1.h"
#include "link/ComSetupDialog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The window on the system's serial port, in a folder holding the given settings file.
struct Window {
    QTemporaryDir Dir;
    QString OldCwd = QDir::currentPath();
    std::unique_ptr<TForm1> Form;
    QStringList Errors;
    std::vector<ComSettings> SetupShown; // the settings each setup dialog was opened with

    explicit Window(const QByteArray& ini) {
        QDir::setCurrent(Dir.path());
        QFile f(Ini());
        if (f.open(QIODevice::WriteOnly)) f.write(ini);
        f.close();
        Dialogs().ErrorBox = [this](QWidget*, const QString& t) { Errors << t; };
        Dialogs().ShowMessage = [](QWidget*, const QString&) {};
        SetupDialogRunner() = [this](QWidget*, ComSettings& s) {
            SetupShown.push_back(s);
            return false;
        };
        AppState = TAppState{};
        Form = std::make_unique<TForm1>();
        Form->show();
    }
    ~Window() {
        Form.reset();
        ResetDialogs();
        ResetSetupDialogRunner();
        QDir::setCurrent(OldCwd);
    }
    QString Ini() const { return Dir.filePath(QStringLiteral("loggerc.ini")); }
    void Click(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
    void ExpectStartState() const {
        EXPECT_FALSE(Form->Startbutton->isHidden());
        EXPECT_TRUE(Form->Startbutton->isEnabled());
        EXPECT_FALSE(Form->LoggerButton->isHidden());
        EXPECT_TRUE(Form->ResetButton1->isHidden());
        EXPECT_TRUE(Form->GroupBox1->isHidden());
        EXPECT_FALSE(Form->ComPort1->Connected());
    }
};

QByteArray Garbage(int n) {
    QByteArray g;
    uint32_t x = 12345;
    for (int i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        g.append(char(x >> 24));
    }
    return g;
}
} // namespace

TEST(HardeningSettings, BadFilesLoadAndTheWindowStarts) {
    const struct {
        const char* name;
        QByteArray ini;
        QString port; // in effect afterwards
        int baud;
        bool setup; // no usable baud rate: the setup dialog opens at start
    } cases[] = {
        {"binary garbage", Garbage(20000), QStringLiteral("COM2"), 9600, true},
        {"garbage inside the section", "[ComPort1]\n" + Garbage(3000) + "\nBaudRate=19200\n",
         QStringLiteral("COM2"), 19200, false},
        {"huge values",
         "[ComPort1]\nPort=99999999999999999999\nBaudRate=99999999999999999999\nCustomBaudRate="
         "4294967296\nDataBits=18446744073709551617\nStopBits=1e308\n",
         QStringLiteral("COM1"), 9600, true},
        {"a huge custom rate", "[ComPort1]\nBaudRate=Custom\nCustomBaudRate=2147483647\n",
         QStringLiteral("COM2"), 9600, false},
        {"unknown keys", "[ComPort1]\nPort=COM3\nFoo=bar\nBaudRate=38400\n=x\nZ\n",
         QStringLiteral("COM3"), 38400, false},
        {"missing section", "Port=COM3\nBaudRate=38400\n", QStringLiteral("COM2"), 9600, true},
        {"section without a name", "[]\nPort=COM3\n[\nBaudRate=38400\n", QStringLiteral("COM2"),
         9600, true},
        {"a line of a megabyte", "[ComPort1]\nBaudRate=38400\nNotiz=" + QByteArray(1 << 20, 'A'),
         QStringLiteral("COM2"), 38400, false},
        {"empty file", "", QStringLiteral("COM2"), 9600, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Window w(c.ini);
        EXPECT_TRUE(w.Errors.isEmpty()) << w.Errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(w.SetupShown.size(), c.setup ? 1u : 0u);
        EXPECT_EQ(w.Form->ComPort1->GetSettings().Port.toStdString(), c.port.toStdString());
        EXPECT_EQ(w.Form->ComPort1->BaudRate(), c.baud);
        w.ExpectStartState();
    }
}

// The store rewrites only its own section; whatever else a user keeps in the file stays byte for
// byte, in another encoding or with other line ends too. A file larger than the loader reads is
// not rewritten at all: its end would be lost.
TEST(HardeningSettings, StoringKeepsTheRestOfTheFile) {
    const QByteArray ours = "[ComPort1]\nPort=COM3\nBaudRate=38400\n";
    const struct {
        const char* name;
        QByteArray before; // foreign lines before our section
        QByteArray after;  // and after it
        bool refused;      // the store fails with its error and leaves the file alone
    } cases[] = {
        {"a comment in Latin-1", "; Schnittstelle f\xFCr den H\xF6henlogger\n", "", false},
        {"Windows line ends", "; Kommentar\r\n[Andere]\r\nA=1\r\n\r\n", "", false},
        {"another program's big section", "",
         "\n[Andere]\n" + QByteArray(100 * 1024, 'x') + "\nEnde=1\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Window w(c.before + ours + c.after);
        ASSERT_EQ(w.Form->ComPort1->BaudRate(), 38400);
        w.Click(w.Form->SetupButton); // cancelled: stores the settings as they are
        const QByteArray text = ReadAll(w.Ini());
        if (c.refused) {
            EXPECT_EQ(w.Errors, QStringList{QStringLiteral("Failed to store settings")});
            EXPECT_TRUE(text == c.before + ours + c.after);
            continue;
        }
        EXPECT_TRUE(w.Errors.isEmpty()) << w.Errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(text.startsWith(c.before + ours)) << text.left(200).toStdString();
        EXPECT_TRUE(text.endsWith(c.after)) << text.right(200).toStdString();
    }
}

// Only a terminal is ever opened: a settings file naming anything else ends "Konfiguration
// lesen" in the open error box, with the thing named left alone.
TEST(HardeningSettings, APortNamingAnythingButATerminalIsNotOpened) {
    QTemporaryDir shm(QStringLiteral("/dev/shm/wolkenbuch-XXXXXX"));
    if (!shm.isValid()) GTEST_SKIP() << "no /dev/shm to name a non-terminal below /dev";
    const QString plain = shm.filePath(QStringLiteral("plain"));
    const QString fifo = shm.filePath(QStringLiteral("fifo"));
    const QString link = shm.filePath(QStringLiteral("link"));
    const QString outside = QDir(QDir::tempPath()).filePath(QStringLiteral("wolkenbuch-outside"));
    for (const QString& file : {plain, outside}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("unberührt");
    }
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(outside, link));
    // A reader of the FIFO sees whatever anyone writes into it.
    const int fifoReader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fifoReader, 0);

    for (const QString& port : {plain, shm.path(), fifo, link, QStringLiteral("/dev/null")}) {
        SCOPED_TRACE(port.toStdString());
        const QDateTime modified = QFileInfo(port).lastModified();
        Window w("[ComPort1]\nPort=" + port.toUtf8() + "\nBaudRate=9600\n");
        ASSERT_EQ(w.Form->ComPort1->GetSettings().Port, port);
        w.Click(w.Form->Startbutton);
        ASSERT_EQ(w.Errors.size(), 1);
        EXPECT_TRUE(
            w.Errors[0].startsWith(QStringLiteral("Unable to open com port (system error ")))
            << w.Errors[0].toStdString();
        EXPECT_EQ(w.Form->StatusBar1->Text(1), QStringLiteral("starte init."));
        EXPECT_FALSE(w.Form->ComPort1->Connected());
        EXPECT_TRUE(w.Form->ResetButton1->isHidden());
        if (port.startsWith(shm.path())) { // the system's own devices are written by others
            EXPECT_EQ(QFileInfo(port).lastModified(), modified);
        }
    }
    EXPECT_EQ(ReadAll(plain), QByteArray("unberührt"));
    EXPECT_EQ(ReadAll(outside), QByteArray("unberührt"));
    char b = 0;
    EXPECT_LE(::read(fifoReader, &b, 1), 0);
    ::close(fifoReader);
    QFile::remove(outside);
}
