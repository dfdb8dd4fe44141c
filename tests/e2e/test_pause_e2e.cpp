// A logger that pauses in the middle of its stream, over a pseudo-terminal: a pause up to a
// second is waited out and the flight is kept byte for byte as the logger recorded it; a longer
// silence ends the download with the whole blocks, and a block it cut is not kept.
#include "e2e/E2eSupport.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
Strings concat(Strings a, const Strings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Pauses of 0.3 s and 0.9 s in turn before every byte of the blocks from `first` on, one byte
// position per block.
Strings keptPauses(int blockSize, int first) {
    Strings args;
    for (int position = 0; position < blockSize; ++position) {
        args.push_back("--pause");
        args.push_back(std::to_string(first + position) + ":" + std::to_string(position) + ":" +
                       (position % 2 ? "900" : "300"));
    }
    return args;
}

} // namespace

// Every byte position of a block, for the layouts of one to nine bytes a block: a pause there
// changes nothing in the flight. The issue's own case: a logger stopped for 0.3 s 1.6 s into the
// download of 400 blocks (seed 402) must give the emulator's exact file.
TEST(PauseE2E, CommandLineKeepsTheFlightThroughPausesAtEveryBytePosition) {
    const struct {
        const char* flags;
        int blockSize;
        int blocks;
        Strings more;
        size_t pauses;
    } cases[] = {
        // Bit 0 of the record set, or telemetry mode would forbid the download.
        {"0x02", 1, 200, concat(keptPauses(1, 100), {"--record", "255,12,0,1"}), 1},
        {"0x03", 2, 200, keptPauses(2, 100), 2},
        {"0x1F", 6, 200, keptPauses(6, 100), 6},
        {"0xFF", 9, 200, keptPauses(9, 100), 9},
        {"0x1F", 6, 400, {"--pause", "162:3:300", "--seed", "402"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        QTemporaryDir out;
        const QString recording = out.filePath(QStringLiteral("recording.csv"));
        VirtualLogger vl(
            loggerArgs(concat({"--flags", c.flags, "--blocks", std::to_string(c.blocks),
                               "--dump-csv", recording.toStdString()},
                              c.more)));
        ASSERT_TRUE(vl.Started()) << vl.Error();
        CommandLine cl(QString::fromStdString(vl.DevicePath()));
        cl.run({QStringLiteral("download"), QStringLiteral("-o"), QStringLiteral("flug.csv"),
                QStringLiteral("--no-archive")});
        EXPECT_EQ(cl.status, 0) << cl.report() << vl.LogText();
        EXPECT_EQ(cl.out, QStringLiteral("%1 Blöcke empfangen, %1 angekündigt\n"
                                         "Gespeichert: flug.csv (Blöcke 0 bis %2)\n")
                              .arg(c.blocks)
                              .arg(c.blocks - 1))
            << cl.report();
        EXPECT_EQ(readFile(cl.path(QStringLiteral("flug.csv"))), readFile(recording));
        EXPECT_EQ(vl.CountEvents("pause at"), c.pauses);
    }
}

// A silence of 1.5 s before each byte position of a block ends the download there: the whole
// blocks before it are saved and archived, exactly as recorded, and the cut block is named.
TEST(PauseE2E, CommandLineEndsOnASilenceAndDropsTheBlockItCut) {
    constexpr int Before = 40;
    QTemporaryDir out;
    const QString recording = out.filePath(QStringLiteral("recording.csv"));
    std::vector<std::unique_ptr<VirtualLogger>> loggers;
    // The same flight each time; the first logger writes it down.
    std::vector<std::unique_ptr<CommandLine>> runs;
    // The positions run side by side: each waits out its own silence.
    for (int position = 0; position < 9; ++position) {
        Strings args = {
            "--flags",  "0xFF",
            "--blocks", "100",
            "--pause",  std::to_string(Before) + ":" + std::to_string(position) + ":1500"};
        if (position == 0) args = concat(args, {"--dump-csv", recording.toStdString()});
        loggers.push_back(std::make_unique<VirtualLogger>(loggerArgs(args)));
        ASSERT_TRUE(loggers.back()->Started()) << loggers.back()->Error();
        runs.push_back(
            std::make_unique<CommandLine>(QString::fromStdString(loggers.back()->DevicePath())));
        runs.back()->start(
            {QStringLiteral("download"), QStringLiteral("-o"), QStringLiteral("teil.csv")});
    }
    for (int position = 0; position < 9; ++position) {
        SCOPED_TRACE(position);
        CommandLine& cl = *runs[size_t(position)];
        ASSERT_TRUE(cl.finish());
        EXPECT_EQ(cl.status, 0) << cl.report() << loggers[size_t(position)]->LogText();
        const QString archived = commandLineArchived(cl.out);
        const QString cut = position == 0 ? QString()
                                          : QStringLiteral("Der letzte Block kam unvollständig "
                                                           "(%1 von 9 Bytes) und ist nicht "
                                                           "gespeichert.\n")
                                                .arg(position);
        EXPECT_EQ(cl.out, QStringLiteral("40 Blöcke empfangen, 100 angekündigt\n") + cut +
                              QStringLiteral("Die Übertragung endete vorzeitig.\n"
                                             "Archiviert: %1\n"
                                             "Gespeichert: teil.csv (Blöcke 0 bis 39)\n")
                                  .arg(archived))
            << cl.report();
        const QByteArray expected = exportOf(readFile(recording), 0, Before - 1, Before);
        EXPECT_EQ(readFile(cl.path(QStringLiteral("teil.csv"))), expected);
        EXPECT_EQ(readFile(archived), expected);
    }
}

// The window: pauses at every byte position of a block leave the saved flight as recorded; a
// silence inside a block ends the download with the status that says the block was dropped.
TEST(PauseE2E, TheWindowKeepsTheFlightThroughPausesAndDropsACutBlock) {
    QTemporaryDir out;
    const QString recording = out.filePath(QStringLiteral("recording.csv"));
    const QString saved = out.filePath(QStringLiteral("saved.csv"));
    {
        WindowOnLogger w(loggerArgs(
            concat({"--flags", "0x1F", "--blocks", "300", "--dump-csv", recording.toStdString()},
                   keptPauses(6, 100))));
        ASSERT_WINDOW_ON_LOGGER(w);
        FormHarness& h = *w.h;
        h.click(w.form().LoggerButton);
        EXPECT_NO_BOXES(h);
        EXPECT_EQ(h.panel(1), QStringLiteral("299 Datenblöcke gelesen - Datei nun speichern"));
        h.boxes.saveAnswer = saved;
        h.click(w.form().SaveButton);
        EXPECT_EQ(readFile(saved), readFile(recording));
        EXPECT_EQ(readFile(windowArchived(w.form())), readFile(recording));
    }
    {
        WindowOnLogger w(loggerArgs({"--flags", "0x1F", "--blocks", "300", "--dump-csv",
                                     recording.toStdString(), "--pause", "120:4:1500"}));
        ASSERT_WINDOW_ON_LOGGER(w);
        FormHarness& h = *w.h;
        h.click(w.form().LoggerButton);
        EXPECT_NO_BOXES(h);
        EXPECT_EQ(h.panel(0), QStringLiteral("120"));
        EXPECT_EQ(h.panel(1), QStringLiteral("120 Datenblöcke gelesen (letzter Block "
                                             "unvollständig, verworfen) - Datei nun speichern"));
        EXPECT_EQ(w.form().recording().lastBlock, 119);
        EXPECT_TRUE(w.form().Image1->showHint);
        h.boxes.saveAnswer = saved;
        h.click(w.form().SaveButton);
        EXPECT_EQ(readFile(saved), exportOf(readFile(recording), 0, 119, 120));
    }
}
