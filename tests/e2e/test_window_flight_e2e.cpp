// A whole flight end to end: the window downloads a generated recording from the virtual logger
// over a pseudo-terminal, and what its save button writes must equal the recording as the
// emulator exports it.
#include "e2e/E2eSupport.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

TEST(WindowFlightE2E, DownloadedAndSavedFlightEqualsTheRecording) {
    const struct {
        const char* model;
        const char* flags;
        const char* rate;
        int blocks;
        const char* record; // bit 0 set, or telemetry mode hides the download button
    } cases[] = {
        {"current", "0xFF", "29", 700, "255,29,0,7"},
        {"current", "0x06", "4", 1200, "7,4,0,1"}, // no HighNibbles: no curve, low bytes only
        {"palm", "0x1F", "12", 300, "0,255,0,0"},  // sends its data unasked
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.flags);
        const bool palm = std::string(c.model) == "palm";
        QTemporaryDir out;
        const QString recording = out.filePath(QStringLiteral("recording.csv"));
        const QString saved = out.filePath(QStringLiteral("saved.csv"));
        // Paced slowly enough that the text of the running download is painted.
        WindowOnLogger w(
            loggerArgs({"--baud", "115200", "--model", c.model, "--flags", c.flags, "--rate",
                        c.rate, "--blocks", std::to_string(c.blocks), "--seed", "5", "--extra",
                        "1,2,3,4", "--record", c.record, "--dump-csv", recording.toStdString()}));
        ASSERT_WINDOW_ON_LOGGER(w);
        FormHarness& h = *w.h;
        TForm1& f = w.form();
        PaintedTexts status(f.StatusBar1->panels[1]);

        h.click(palm ? f.Startbutton : f.LoggerButton);
        ASSERT_TRUE(h.boxes.errors.isEmpty()) << joined(h.boxes.errors);
        EXPECT_TRUE(h.boxes.messages.isEmpty()) << joined(h.boxes.messages);
        EXPECT_TRUE(status.saw(palm ? QStringLiteral("Datenübertragung vom Palm-Pilot läuft")
                                    : QStringLiteral("Beenden der Datenübertragung durch "
                                                     "Ausschalten des Loggers")))
            << joined(status.texts);
        EXPECT_EQ(f.recording().lastBlock, c.blocks - 1);
        EXPECT_EQ(h.panel(0), QString::number(c.blocks));
        EXPECT_EQ(h.panel(1), QString::number(c.blocks - 1) +
                                  QStringLiteral(" Datenblöcke gelesen - Datei nun speichern"));
        EXPECT_TRUE(f.Image1->showHint);
        EXPECT_TRUE(f.LoggerButton->isHidden());
        // The Palm-Pilot is neither answered nor asked.
        if (palm) {
            EXPECT_TRUE(w.vl.Received().empty());
        }

        ASSERT_TRUE(f.SaveButton->isEnabled());
        h.boxes.saveAnswer = saved;
        h.click(f.SaveButton);
        EXPECT_TRUE(h.boxes.errors.isEmpty()) << joined(h.boxes.errors);
        const QByteArray expected = readFile(recording);
        ASSERT_GT(expected.count('\n'), c.blocks);
        EXPECT_EQ(readFile(saved), expected);
    }
}

TEST(WindowFlightE2E, LoggerSwitchedOffMidwayKeepsTheWholeBlocksAndDropsTheCutOne) {
    WindowOnLogger w(loggerArgs(
        {"--flags", "0xFF", "--blocks", "500", "--switch-off-after-blocks", "120", "--mid-block"}));
    ASSERT_WINDOW_ON_LOGGER(w);
    FormHarness& h = *w.h;
    h.click(w.form().LoggerButton);
    EXPECT_NO_BOXES(h);
    EXPECT_TRUE(w.vl.WaitEvent("switch off", 2000));
    // 120 whole blocks; the one cut in half is dropped, and the status says so.
    EXPECT_EQ(w.form().recording().lastBlock, 119);
    EXPECT_EQ(h.panel(0), QStringLiteral("120"));
    EXPECT_EQ(h.panel(1), QStringLiteral("120 Datenblöcke gelesen (letzter Block unvollständig, "
                                         "verworfen) - Datei nun speichern"));
    EXPECT_TRUE(w.form().SaveButton->isEnabled());
}
