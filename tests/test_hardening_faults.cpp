// Faults on the line end to end: the window on the system's serial port against the virtual
// logger over a pseudo-terminal. Each fault must end as the program promises (error box, no
// logger, or a complete download), and afterwards the window must still work: "zum Anfang" (or
// the port setup, where the reset is hidden), then a new read and a new download from a fresh
// logger.
#include "app/Dialogs.h"
#include "link/ComSetupDialog.h"
#include "link/LinkProtocol.h"
#include "support/LinkHarness.h"
#include "support/VirtualLogger.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
using Strings = std::vector<std::string>;
constexpr int Baud = 115200;
const QString NoLoggerText =
    QStringLiteral("kein Logger gefunden - bitte alles prüfen und noch mal versuchen");

// The logger switches itself on after the drain, inside the power-on wait.
Strings Args(Strings more) {
    Strings a = {"--power-on", "delay", "--power-on-delay", "600", "--baud", std::to_string(Baud)};
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

std::string Joined(const QStringList& l) {
    return l.join(QLatin1Char('\n')).toStdString();
}

struct Line {
    VirtualLogger vl;
    std::unique_ptr<LinkHarness> h;
    explicit Line(const Strings& args) : vl(Args(args)) {
        if (vl.Started())
            h = std::make_unique<LinkHarness>(QString::fromStdString(vl.DevicePath()), Baud);
    }
};

#define START(line)                                                                                \
    ASSERT_TRUE((line).vl.Started()) << (line).vl.Error();                                         \
    ASSERT_TRUE((line).h)

// What the user does after a fault: points the port at a working logger (through the settings
// file and "zum Anfang", or through the setup dialog while the reset is hidden), reads and
// downloads. Nothing may be reported on the way.
void ExpectWindowStillWorks(LinkHarness& h) {
    VirtualLogger next(Args({"--record", "15,12,0,3", "--flags", "0xFF", "--blocks", "40"}));
    ASSERT_TRUE(next.Started()) << next.Error();
    const QString device = QString::fromStdString(next.DevicePath());
    TForm1& f = *h.Form;
    const qsizetype errors = h.Errors.size();
    if (!f.ResetButton1->isHidden()) {
        QFile ini(h.Dir.filePath(QStringLiteral("loggerc.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(
            QStringLiteral("[ComPort1]\nPort=%1\nBaudRate=%2\n").arg(device).arg(Baud).toUtf8());
        ini.close();
        LinkHarness::Click(f.ResetButton1);
        EXPECT_FALSE(f.ComPort1->Connected());
        EXPECT_FALSE(f.Startbutton->isHidden());
        EXPECT_TRUE(f.Startbutton->isEnabled());
        EXPECT_FALSE(f.LoggerButton->isHidden());
        EXPECT_TRUE(f.ResetButton1->isHidden());
        EXPECT_TRUE(f.Image1->isHidden());
    } else {
        SetupDialogRunner() = [&](QWidget*, ComSettings& s) {
            s.Port = device;
            s.BaudRate = Baud;
            return true;
        };
        LinkHarness::Click(f.SetupButton);
    }
    ASSERT_FALSE(f.LoggerButton->isHidden());
    h.Messages.clear();
    LinkHarness::Click(f.LoggerButton);
    EXPECT_EQ(h.Errors.size(), errors) << Joined(h.Errors);
    EXPECT_TRUE(h.Messages.isEmpty()) << Joined(h.Messages);
    EXPECT_EQ(AppState.LastBlock, 39) << next.LogText();
    EXPECT_EQ(h.Panel(1), QStringLiteral("39 Datenblöcke gelesen - Datei nun speichern"));
    EXPECT_TRUE(f.SaveButton->isEnabled());
    EXPECT_FALSE(f.Image1->isHidden());
}

void ExpectNormalProfile(const TForm1& f) {
    EXPECT_EQ(f.ComPort1->Timeouts.ReadTotalConstant, NormalReadConstant);
    EXPECT_EQ(f.ComPort1->Timeouts.ReadTotalMultiplier, NormalReadMultiplier);
}
} // namespace

// An adapter pulled out: the command ends with the error box where it was, and what it had not
// reached stays as it was.
TEST(HardeningE2E, DeviceVanishingEndsTheCommandWithTheErrorBox) {
    const struct {
        const char* name;
        Strings args;
        bool write;        // the fault hits the configuration write, not the download
        const char* count; // status panel 0 afterwards: the blocks counted until the fault
    } cases[] = {
        {"during the power-on wait", {"--vanish-at", "poweron"}, false, "verbunden"},
        {"during the configuration write",
         {"--vanish-at", "write", "--record", "15,12,0,3"},
         true,
         "verbunden"},
        {"between two blocks",
         {"--flags", "0xFF", "--blocks", "300", "--vanish-after-blocks", "120"},
         false,
         "120"},
        {"inside a block",
         {"--flags", "0xFF", "--blocks", "300", "--vanish-after-blocks", "120", "--mid-block"},
         false,
         "120"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Line line(c.args);
        START(line);
        LinkHarness& h = *line.h;
        TForm1& f = *h.Form;
        if (c.write) {
            LinkHarness::Click(f.Startbutton);
            ASSERT_EQ(h.Panel(1), QStringLiteral("Konfiguration empfangen : 15 12 0 3"));
            LinkHarness::Click(f.CheckBox1);
            ASSERT_FALSE(f.SchreibButton1->isHidden());
            LinkHarness::Click(f.SchreibButton1);
        } else {
            LinkHarness::Click(f.LoggerButton);
        }
        ASSERT_EQ(h.Errors.size(), 1) << Joined(h.Errors) << line.vl.LogText();
        EXPECT_TRUE(h.Errors[0].startsWith(QStringLiteral("ReadFile function failed")) ||
                    h.Errors[0].startsWith(QStringLiteral("WriteFile function failed")))
            << h.Errors[0].toStdString();
        EXPECT_TRUE(line.vl.WaitEvent("vanish", 2000));
        EXPECT_EQ(h.Panel(0), QString::fromLatin1(c.count));
        EXPECT_FALSE(f.Busy());
        ExpectNormalProfile(f);
        // A cut download is not taken for a complete one: nothing to save, no block count.
        EXPECT_EQ(AppState.LastBlock, 0);
        EXPECT_FALSE(f.SaveButton->isEnabled());
        EXPECT_TRUE(h.Messages.isEmpty()) << Joined(h.Messages);
        if (c.write) { // the write did not get there
            EXPECT_FALSE(f.SchreibButton1->isHidden());
        }
        ExpectWindowStillWorks(h);
    }
}

// A line that never falls silent is no logger; the reset is hidden then, and the user turns to
// the port setup.
TEST(HardeningE2E, BabblingLineLeavesAWindowThatStillWorks) {
    Line line({"--babble"});
    START(line);
    LinkHarness& h = *line.h;
    LinkHarness::Click(h.Form->Startbutton);
    EXPECT_TRUE(h.Errors.isEmpty()) << Joined(h.Errors);
    EXPECT_EQ(h.Panel(1), NoLoggerText);
    EXPECT_TRUE(AppState.DetectFailed);
    EXPECT_TRUE(h.Form->ResetButton1->isHidden());
    ExpectWindowStillWorks(h);
}

TEST(HardeningE2E, NoiseAndStrayBytesBeforeTheRecord) {
    const struct {
        const char* name;
        Strings args;
        const char* shown; // status panel 1 after the read
    } cases[] = {
        // Noise while the logger is still off is drained before the prompt.
        {"noise on opening", {"--noise", "200"}, "Konfiguration empfangen : 15 12 0 3"},
        // A single stray byte is taken out by the realignment.
        {"a stray 0", {"--stray-byte", "0"}, "Konfiguration empfangen : 15 12 0 3"},
        // Noise right before the record is taken for the record: the protocol has no checksum.
        {"noise at power-on", {"--noise", "6", "--noise-at", "poweron", "--seed", "3"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Strings args = c.args;
        for (const char* a : {"--record", "15,12,0,3", "--flags", "0xFF", "--blocks", "30"})
            args.emplace_back(a);
        Line line(args);
        START(line);
        LinkHarness& h = *line.h;
        TForm1& f = *h.Form;
        LinkHarness::Click(f.Startbutton);
        EXPECT_TRUE(h.Errors.isEmpty()) << Joined(h.Errors);
        if (c.shown) {
            EXPECT_EQ(h.Panel(1), QString::fromUtf8(c.shown)) << line.vl.LogText();
            ASSERT_FALSE(f.LoggerButton->isHidden());
            LinkHarness::Click(f.LoggerButton);
            EXPECT_TRUE(h.Errors.isEmpty()) << Joined(h.Errors);
            EXPECT_EQ(AppState.LastBlock, 29);
        } else {
            EXPECT_TRUE(h.Panel(1).startsWith(QStringLiteral("Konfiguration empfangen : ")))
                << h.Panel(1).toStdString();
            EXPECT_FALSE(f.GroupBox1->isHidden());
        }
        ExpectWindowStillWorks(h);
    }
}

// More blocks than the buffer holds: the download stops at 16384 blocks, complete, and the rest
// of the stream is left unread.
TEST(HardeningE2E, StreamPast16384BlocksEndsWithAFullBuffer) {
    Line line({"--record", "15,12,0,3", "--flags", "0x03", "--blocks", "17000"});
    START(line);
    LinkHarness& h = *line.h;
    TForm1& f = *h.Form;
    LinkHarness::Click(f.LoggerButton);
    EXPECT_TRUE(h.Errors.isEmpty()) << Joined(h.Errors);
    EXPECT_EQ(AppState.LastBlock, MaxBlocks - 1);
    EXPECT_EQ(h.Panel(0), QString::number(MaxBlocks));
    EXPECT_EQ(h.Panel(1), QStringLiteral("16383 Datenblöcke gelesen - Datei nun speichern"));
    EXPECT_FALSE(f.Image1->isHidden());
    EXPECT_TRUE(f.Image1->ShowHint);

    const QString path = h.Dir.filePath(QStringLiteral("voll.csv"));
    Dialogs().SaveFileName = [&](QWidget*, const QString&, const QString&) { return path; };
    LinkHarness::Click(f.SaveButton);
    EXPECT_TRUE(h.Errors.isEmpty()) << Joined(h.Errors);
    QFile csv(path);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QByteArray text = csv.readAll();
    EXPECT_EQ(text.count("\r\n"), MaxBlocks + 1);
    EXPECT_TRUE(text.startsWith("3;12;16384;0;0;0;0;\r\n")) << text.left(40).constData();
    ExpectWindowStillWorks(h);
}
