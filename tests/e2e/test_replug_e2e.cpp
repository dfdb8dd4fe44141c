// An adapter pulled out in the middle of a command and plugged back in: the program keeps what
// came and works again at the same name without a restart. A real adapter's
// /dev/serial/by-id name goes with it and comes back pointing at the new device; here each
// virtual logger makes such a link under /dev while it runs (--link).
#include "e2e/E2eSupport.h"
#include "support/PortMessages.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
using Bytes = std::vector<uint8_t>;

// What a logger receives when a download reads its configuration first.
const Bytes ReadThenRequest = [] {
    Bytes b(11, 0xFF);
    b.push_back(0x53);
    return b;
}();
} // namespace

TEST(ReplugE2E, TheWindowWorksAgainWithTheAdapterBackAtTheSameName) {
    std::string why;
    const QString link = deviceLinkPath(why);
    if (link.isEmpty()) GTEST_SKIP() << why;
    QTemporaryDir out;
    const QString first = out.filePath(QStringLiteral("first.csv"));
    const QString second = out.filePath(QStringLiteral("second.csv"));
    const struct {
        const char* name;
        Strings fault;
        int kept; // whole blocks of the cut download
    } cases[] = {
        {"pulled on the download request", {"--vanish-at", "request"}, 0},
        {"pulled inside a block", {"--vanish-after-blocks", "80", "--mid-block"}, 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Strings args = {"--flags", "0xFF", "--blocks", "300", "--dump-csv", first.toStdString()};
        args.insert(args.end(), c.fault.begin(), c.fault.end());
        VirtualLogger pulled(loggerArgs(withLink(link, args)));
        ASSERT_TRUE(pulled.Started()) << pulled.Error();
        FormHarness h(link, SettingsBaud);
        TForm1& f = *h.form;
        h.click(f.LoggerButton);
        ASSERT_EQ(h.boxes.errors.size(), 1) << pulled.LogText();
        EXPECT_TRUE(
            technicalLine(h.boxes.errors[0]).startsWith(QStringLiteral("ReadFile function failed")))
            << h.boxes.errors[0].toStdString();
        EXPECT_EQ(f.recording().lastBlock, std::max(c.kept - 1, 0));
        EXPECT_EQ(f.SaveButton->isEnabled(), c.kept > 0);
        if (c.kept > 0) {
            EXPECT_EQ(
                h.panel(1),
                QStringLiteral("%1 Datenblöcke gelesen - Übertragung abgebrochen").arg(c.kept));
            EXPECT_EQ(readFile(windowArchived(f)),
                      exportOf(readFile(first), 0, c.kept - 1, c.kept));
        }
        ASSERT_EQ(pulled.WaitExit(3000), 0) << pulled.LogText();

        VirtualLogger back(
            loggerArgs(withLink(link, {"--record", "255,12,0,3", "--flags", "0xFF", "--blocks",
                                       "40", "--seed", "7", "--dump-csv", second.toStdString()})));
        ASSERT_TRUE(back.Started()) << back.Error();
        // The download button where the window still offers it, else the way back to the start
        // and the read.
        if (f.LoggerButton->isHidden()) {
            ASSERT_FALSE(f.ResetButton1->isHidden());
            h.click(f.ResetButton1);
            h.click(f.Startbutton);
            EXPECT_EQ(h.panel(1), QStringLiteral("Konfiguration empfangen : 255 12 0 3"));
        }
        ASSERT_FALSE(f.LoggerButton->isHidden());
        h.click(f.LoggerButton);
        EXPECT_EQ(h.boxes.errors.size(), 1) << joined(h.boxes.errors);
        EXPECT_TRUE(h.boxes.messages.isEmpty()) << joined(h.boxes.messages);
        EXPECT_EQ(f.recording().lastBlock, 39) << back.LogText();
        EXPECT_EQ(h.panel(1), QStringLiteral("39 Datenblöcke gelesen - Datei nun speichern"));
        EXPECT_EQ(readFile(windowArchived(f)), readFile(second));
        // The port was opened afresh, on the new device, and the configuration read first.
        EXPECT_EQ(back.Received(), ReadThenRequest) << back.LogText();
    }
}

// The command line's download cut by the adapter pulled out: the whole blocks that came are
// archived and written, the error is printed, and the status is 1, also when the range asked for
// no longer fits. With the adapter back at the same name the next run downloads.
TEST(ReplugE2E, TheCommandLineKeepsACutDownloadAndDownloadsWithTheAdapterBack) {
    std::string why;
    const QString link = deviceLinkPath(why);
    QTemporaryDir out;
    const struct {
        const char* name;
        QStringList range;
        bool written;
    } cases[] = {
        {"the whole recording", {}, true},
        {"a range past the blocks that came",
         {QStringLiteral("--to"), QStringLiteral("200")},
         false},
    };
    std::vector<std::unique_ptr<VirtualLogger>> loggers;
    std::vector<std::unique_ptr<CommandLine>> runs;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Strings args = {"--flags",
                              "0x1F",
                              "--blocks",
                              "300",
                              "--vanish-after-blocks",
                              "100",
                              "--mid-block",
                              "--dump-csv",
                              out.filePath(QStringLiteral("recording%1.csv").arg(i)).toStdString()};
        // The first run goes through the link, where there can be one.
        const bool linked = i == 0 && !link.isEmpty();
        loggers.push_back(
            std::make_unique<VirtualLogger>(loggerArgs(linked ? withLink(link, args) : args)));
        ASSERT_TRUE(loggers.back()->Started()) << loggers.back()->Error();
        runs.push_back(std::make_unique<CommandLine>(
            linked ? link : QString::fromStdString(loggers.back()->DevicePath())));
        runs.back()->start(QStringList{QStringLiteral("download"), QStringLiteral("-o"),
                                       QStringLiteral("teil.csv")} +
                           cases[i].range);
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        CommandLine& cl = *runs[i];
        EXPECT_TRUE(cl.finish());
        EXPECT_EQ(cl.status, 1) << cl.report();
        const QString archived = commandLineArchived(cl.out);
        QString said = QStringLiteral("100 Blöcke empfangen, 300 angekündigt\n"
                                      "Die Übertragung endete vorzeitig.\n"
                                      "Archiviert: %1\n")
                           .arg(archived);
        if (c.written) said += QStringLiteral("Gespeichert: teil.csv (Blöcke 0 bis 99)\n");
        EXPECT_EQ(cl.out, said) << cl.report();
        const QStringList errLines = cl.err.trimmed().split(QLatin1Char('\n'));
        EXPECT_TRUE(
            technicalLine(errLines.last()).startsWith(QStringLiteral("ReadFile function failed")))
            << cl.report();
        const QByteArray expected =
            exportOf(readFile(out.filePath(QStringLiteral("recording%1.csv").arg(i))), 0, 99, 100);
        EXPECT_EQ(readFile(archived), expected);
        if (c.written) {
            EXPECT_EQ(readFile(cl.path(QStringLiteral("teil.csv"))), expected);
            EXPECT_TRUE(cl.leftOnly({QStringLiteral("teil.csv")}));
        } else {
            EXPECT_TRUE(cl.err.contains(QStringLiteral(
                "Der Bereich 0 bis 200 passt nicht zur Aufzeichnung (Blöcke 0 bis 99)")))
                << cl.report();
            EXPECT_TRUE(cl.leftOnly({}));
        }
        EXPECT_EQ(loggers[i]->WaitExit(3000), 0) << loggers[i]->LogText();
    }

    if (link.isEmpty()) GTEST_SKIP() << why << "; the run with the adapter back is left out";
    const QString recording = out.filePath(QStringLiteral("back.csv"));
    VirtualLogger back(loggerArgs(withLink(link, {"--flags", "0x1F", "--blocks", "60", "--seed",
                                                  "3", "--dump-csv", recording.toStdString()})));
    ASSERT_TRUE(back.Started()) << back.Error();
    CommandLine& cl = *runs[0];
    cl.run({QStringLiteral("download"), QStringLiteral("-o"), QStringLiteral("ganz.csv")});
    EXPECT_EQ(cl.status, 0) << cl.report();
    EXPECT_EQ(readFile(cl.path(QStringLiteral("ganz.csv"))), readFile(recording));
    EXPECT_EQ(readFile(commandLineArchived(cl.out)), readFile(recording));
}
