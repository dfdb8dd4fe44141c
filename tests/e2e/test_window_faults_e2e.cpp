// Faults on the line end to end: the window on the system's serial port against the virtual
// logger over a pseudo-terminal. Each fault must end as the program promises (error box, no
// logger, or a complete download), and afterwards the window must still work: "zum Anfang" (or
// the port setup, where the reset is hidden), then a new read and a new download from a fresh
// logger.
#include "app/common/SessionTexts.h"
#include "e2e/E2eSupport.h"
#include "link/LoggerSession.h"
#include "support/PortMessages.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGroupBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
const QString NoLoggerText =
    QStringLiteral("kein Logger gefunden - bitte alles prüfen und noch mal versuchen");

// What the user does after a fault: points the port at a working logger (through the settings
// file and "zum Anfang", or through the setup dialog while the reset is hidden), reads and
// downloads. Nothing may be reported on the way. faulty is the logger of the fault while it
// still serves: the reset must close the port to it.
void expectWindowStillWorks(FormHarness& h, VirtualLogger* faulty = nullptr) {
    VirtualLogger next(loggerArgs({"--record", "15,12,0,3", "--flags", "0xFF", "--blocks", "40"}));
    ASSERT_TRUE(next.Started()) << next.Error();
    const QString device = QString::fromStdString(next.DevicePath());
    TForm1& f = *h.form;
    const qsizetype errors = h.boxes.errors.size();
    if (!f.ResetButton1->isHidden()) {
        h.writeIni(QStringLiteral("[ComPort1]\nPort=%1\nBaudRate=%2\n")
                       .arg(device)
                       .arg(SettingsBaud)
                       .toUtf8());
        h.click(f.ResetButton1);
        if (faulty) {
            EXPECT_TRUE(faulty->WaitEvent("disconnect", 2000)) << faulty->LogText();
        }
        EXPECT_FALSE(f.Startbutton->isHidden());
        EXPECT_TRUE(f.Startbutton->isEnabled());
        EXPECT_FALSE(f.LoggerButton->isHidden());
        EXPECT_TRUE(f.ResetButton1->isHidden());
        EXPECT_TRUE(f.Image1->isHidden());
    } else {
        h.boxes.setupAnswer = true;
        h.boxes.setupEdit = [&](ComSettings& s) {
            s.port = device;
            s.baudRate = SettingsBaud;
        };
        h.click(f.SetupButton);
        EXPECT_TRUE(readFile(h.path(QStringLiteral("loggerc.ini"))).contains(device.toUtf8()));
    }
    ASSERT_FALSE(f.LoggerButton->isHidden());
    h.boxes.messages.clear();
    h.click(f.LoggerButton);
    EXPECT_EQ(h.boxes.errors.size(), errors) << joined(h.boxes.errors);
    EXPECT_TRUE(h.boxes.messages.isEmpty()) << joined(h.boxes.messages);
    EXPECT_EQ(f.recording().lastBlock, 39) << next.LogText();
    EXPECT_EQ(h.panel(1), QStringLiteral("39 Datenblöcke gelesen - Datei nun speichern"));
    EXPECT_TRUE(f.SaveButton->isEnabled());
    EXPECT_FALSE(f.Image1->isHidden());
}
} // namespace

// An adapter pulled out: the command ends with the error box where it was, and what it had not
// reached stays as it was. A download keeps its whole blocks: charted, archived and ready to be
// saved. The device is gone for good: a new read cannot open it and says so. The window goes
// through a link, as to an adapter's /dev/serial/by-id name: the number of the logger's
// pseudo-terminal is free once it is gone and may be taken by a test running beside this one.
TEST(WindowFaultsE2E, DeviceVanishingEndsTheCommandWithTheErrorBox) {
    std::string why;
    const QString link = deviceLinkPath(why);
    QTemporaryDir out;
    const QString recording = out.filePath(QStringLiteral("recording.csv"));
    const struct {
        const char* name;
        Strings args;
        bool write;        // the fault hits the configuration write, not the download
        const char* count; // status panel 0 afterwards: the blocks counted until the fault
        const char* where; // status panel 1 afterwards starts so
        int kept;          // whole blocks kept of the download
    } cases[] = {
        {"during the power-on wait",
         {"--vanish-at", "poweron"},
         false,
         "verbunden",
         "Logger einschalten ",
         0},
        {"during the configuration write",
         {"--vanish-at", "write", "--record", "15,12,0,3"},
         true,
         "verbunden",
         "Konfiguration empfangen : 15 12 0 3",
         0},
        {"between two blocks",
         {"--flags", "0xFF", "--blocks", "300", "--vanish-after-blocks", "120"},
         false,
         "120",
         "120 Datenblöcke gelesen - Übertragung abgebrochen",
         120},
        {"inside a block",
         {"--flags", "0xFF", "--blocks", "300", "--vanish-after-blocks", "120", "--mid-block"},
         false,
         "120",
         "120 Datenblöcke gelesen - Übertragung abgebrochen",
         120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Strings args = c.args;
        args.insert(args.end(), {"--dump-csv", recording.toStdString()});
        WindowOnLogger w(loggerArgs(args), link);
        ASSERT_WINDOW_ON_LOGGER(w);
        FormHarness& h = *w.h;
        TForm1& f = w.form();
        const QString device = link.isEmpty() ? QString::fromStdString(w.vl.DevicePath()) : link;
        if (c.write) {
            h.click(f.Startbutton);
            ASSERT_EQ(h.panel(1), QStringLiteral("Konfiguration empfangen : 15 12 0 3"));
            h.click(f.CheckBox1);
            ASSERT_FALSE(f.SchreibButton1->isHidden());
            h.click(f.SchreibButton1);
        } else {
            h.click(f.LoggerButton);
        }
        ASSERT_EQ(h.boxes.errors.size(), 1) << joined(h.boxes.errors) << w.vl.LogText();
        EXPECT_TRUE(technicalLine(h.boxes.errors[0])
                        .startsWith(QStringLiteral("ReadFile function failed")) ||
                    technicalLine(h.boxes.errors[0])
                        .startsWith(QStringLiteral("WriteFile function failed")))
            << h.boxes.errors[0].toStdString();
        EXPECT_TRUE(w.vl.WaitEvent("vanish", 2000));
        EXPECT_EQ(h.panel(0), QString::fromLatin1(c.count));
        EXPECT_TRUE(h.panel(1).startsWith(QString::fromUtf8(c.where))) << h.panel(1).toStdString();
        EXPECT_FALSE(f.busy());
        EXPECT_TRUE(h.boxes.messages.isEmpty()) << joined(h.boxes.messages);
        if (c.kept > 0) {
            // The whole blocks before the failure, shown, archived and saved as a download's.
            EXPECT_EQ(f.recording().lastBlock, c.kept - 1);
            EXPECT_FALSE(f.Image1->isHidden());
            EXPECT_TRUE(f.Image1->showHint);
            const QByteArray expected = exportOf(readFile(recording), 0, c.kept - 1, c.kept);
            EXPECT_EQ(readFile(windowArchived(f)), expected)
                << f.archiveLabel->text().toStdString();
            ASSERT_TRUE(f.SaveButton->isEnabled());
            h.boxes.saveAnswer = out.filePath(QStringLiteral("gerettet.csv"));
            h.click(f.SaveButton);
            EXPECT_EQ(readFile(h.boxes.saveAnswer), expected);
            EXPECT_EQ(h.boxes.errors.size(), 1) << joined(h.boxes.errors);
        } else {
            // Nothing came: nothing to save or archive.
            EXPECT_EQ(f.recording().lastBlock, 0);
            EXPECT_FALSE(f.SaveButton->isEnabled());
            EXPECT_TRUE(f.archiveLabel->text().isEmpty()) << f.archiveLabel->text().toStdString();
        }
        if (c.write) { // the write did not get there
            EXPECT_FALSE(f.SchreibButton1->isHidden());
        }

        ASSERT_FALSE(f.ResetButton1->isHidden());
        h.click(f.ResetButton1);
        EXPECT_FALSE(f.Startbutton->isHidden());
        EXPECT_TRUE(f.ResetButton1->isHidden());
        if (QFileInfo::exists(device)) {
            // Without a link the number was taken again: the new read is left out.
            ASSERT_TRUE(link.isEmpty()) << why;
            expectWindowStillWorks(h);
            continue;
        }
        h.click(f.Startbutton);
        ASSERT_EQ(h.boxes.errors.size(), 2);
        EXPECT_TRUE(
            technicalLine(h.boxes.errors[1]).startsWith(QStringLiteral("Unable to open com port")))
            << h.boxes.errors[1].toStdString();
        EXPECT_EQ(h.panel(1), QStringLiteral("starte init."));
        EXPECT_TRUE(f.Startbutton->isEnabled());
        expectWindowStillWorks(h);
    }
}

// A line that never falls silent is no logger, nor is one never switched on. The window's drain
// gives up after its time limit without sending a byte; the reset is hidden then, and the user
// turns to the port setup. The command line ends with "no logger" and writes nothing; its runs
// go meanwhile, as they wait as long.
TEST(NoLoggerE2E, BabblingLineOrLoggerNeverSwitchedOn) {
    const struct {
        Strings logger;
        QStringList args;
    } commandLines[] = {
        {{"--babble"}, {"read-config"}},
        {{"--power-on", "key"}, {"read-config"}},
        {{"--power-on", "key"}, {"download", "--output", "flug.csv"}},
    };
    std::vector<std::unique_ptr<VirtualLogger>> loggers;
    std::vector<std::unique_ptr<CommandLine>> runs;
    for (const auto& c : commandLines) {
        loggers.push_back(std::make_unique<VirtualLogger>(loggerArgs(c.logger)));
        ASSERT_TRUE(loggers.back()->Started()) << loggers.back()->Error();
        runs.push_back(
            std::make_unique<CommandLine>(QString::fromStdString(loggers.back()->DevicePath())));
        runs.back()->start(c.args);
    }

    WindowOnLogger w(loggerArgs({"--babble"}));
    ASSERT_WINDOW_ON_LOGGER(w);
    FormHarness& h = *w.h;
    TForm1& f = w.form();
    QElapsedTimer t;
    t.start();
    h.click(f.Startbutton);
    const qint64 took = t.elapsed();
    // The panel says what it always said; a box says why and what to check.
    EXPECT_TRUE(h.boxes.errors.isEmpty()) << joined(h.boxes.errors);
    EXPECT_EQ(h.boxes.messages, QStringList{lineNeverSilentText(
                                    QString::fromStdString(w.vl.DevicePath()), SettingsBaud)});
    EXPECT_EQ(h.panel(1), NoLoggerText);
    EXPECT_TRUE(f.ResetButton1->isHidden());
    EXPECT_TRUE(f.Startbutton->isEnabled());
    EXPECT_TRUE(w.vl.Received().empty());
    EXPECT_GE(took, DrainLimitMs - 500);
    EXPECT_LT(took, DrainLimitMs + 5000);
    expectWindowStillWorks(h);

    for (size_t i = 0; i < runs.size(); ++i) {
        CommandLine& cl = *runs[i];
        SCOPED_TRACE(cl.report());
        EXPECT_TRUE(cl.finish());
        EXPECT_EQ(cl.status, 2);
        EXPECT_TRUE(cl.out.isEmpty());
        const QString device = QString::fromStdString(loggers[i]->DevicePath());
        EXPECT_TRUE(cl.err.endsWith(
            (i == 0 ? lineNeverSilentText(device, SettingsBaud)
                    : QStringLiteral("Kein Logger gefunden: Ist er angeschlossen und wurde er nach "
                                     "dem Aufruf eingeschaltet? Stimmt die Schnittstelle (%1)?")
                          .arg(device)) +
            QLatin1Char('\n')));
        EXPECT_TRUE(cl.leftOnly({}));
        EXPECT_TRUE(loggers[i]->Received().empty());
    }
}

TEST(WindowFaultsE2E, NoiseAndStrayBytesBeforeTheRecord) {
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
        WindowOnLogger w(loggerArgs(args));
        ASSERT_WINDOW_ON_LOGGER(w);
        FormHarness& h = *w.h;
        TForm1& f = w.form();
        h.click(f.Startbutton);
        EXPECT_TRUE(h.boxes.errors.isEmpty()) << joined(h.boxes.errors);
        if (c.shown) {
            EXPECT_EQ(h.panel(1), QString::fromUtf8(c.shown)) << w.vl.LogText();
            ASSERT_FALSE(f.LoggerButton->isHidden());
            h.click(f.LoggerButton);
            EXPECT_TRUE(h.boxes.errors.isEmpty()) << joined(h.boxes.errors);
            EXPECT_EQ(f.recording().lastBlock, 29);
        } else {
            EXPECT_TRUE(h.panel(1).startsWith(QStringLiteral("Konfiguration empfangen : ")))
                << h.panel(1).toStdString();
            EXPECT_FALSE(f.GroupBox1->isHidden());
        }
        expectWindowStillWorks(h, &w.vl);
    }
}

// More blocks than the buffer holds: the download stops at 16384 blocks, complete, and the rest
// of the stream is left unread.
TEST(WindowFaultsE2E, StreamPast16384BlocksEndsWithAFullBuffer) {
    QTemporaryDir out;
    const QString recording = out.filePath(QStringLiteral("recording.csv"));
    WindowOnLogger w(loggerArgs({"--record", "15,12,0,3", "--flags", "0x03", "--blocks", "17000",
                                 "--dump-csv", recording.toStdString()}));
    ASSERT_WINDOW_ON_LOGGER(w);
    FormHarness& h = *w.h;
    TForm1& f = w.form();
    h.click(f.LoggerButton);
    EXPECT_NO_BOXES(h);
    EXPECT_EQ(f.recording().lastBlock, MaxBlocks - 1);
    EXPECT_EQ(h.panel(0), QString::number(MaxBlocks));
    EXPECT_EQ(h.panel(1), QStringLiteral("16383 Datenblöcke gelesen - Datei nun speichern"));
    EXPECT_FALSE(f.Image1->isHidden());
    EXPECT_TRUE(f.Image1->showHint);

    const QString saved = out.filePath(QStringLiteral("voll.csv"));
    h.boxes.saveAnswer = saved;
    h.click(f.SaveButton);
    EXPECT_TRUE(h.boxes.errors.isEmpty()) << joined(h.boxes.errors);
    // The first 16384 samples of the recording, under a header that counts them.
    const QByteArray all = readFile(recording);
    ASSERT_TRUE(all.startsWith("3;12;17000;0;0;0;0;\r\n")) << all.left(40).constData();
    qsizetype end = all.indexOf('\n');
    for (int i = 0; i < MaxBlocks && end >= 0; ++i)
        end = all.indexOf('\n', end + 1);
    ASSERT_GT(end, 0);
    const QByteArray expected =
        "3;12;16384;0;0;0;0;\r\n" + all.mid(all.indexOf('\n') + 1, end - all.indexOf('\n'));
    EXPECT_EQ(readFile(saved), expected);
    expectWindowStillWorks(h, &w.vl);
}
