// What the window shows of a download: the ends of the block loop, short and failed
// downloads, the status texts while the line waits, and when the download button runs one.
#include "WindowSteps.h"
#include "support/BlockLayouts.h"
#include "support/PortMessages.h"

#include <gtest/gtest.h>

using namespace windowtest;
using flighttest::blocks;
using flighttest::header;
using flighttest::sample;
using flighttest::visible;

namespace {
// The state a finished download leaves, with the final chart drawn.
void expectChartState(const FormHarness& h) {
    const TForm1& f = *h.form;
    EXPECT_TRUE(f.SaveButton->isEnabled());
    // Neither a read nor a download can start over a finished flight; only "zum Anfang" is left,
    // so the flight cannot be overwritten by a stray click.
    EXPECT_TRUE(f.Startbutton->isHidden());
    EXPECT_TRUE(f.LoggerButton->isHidden());
    EXPECT_TRUE(f.GroupBox1->isHidden());
    EXPECT_FALSE(f.ResetButton1->isHidden());
    EXPECT_FALSE(f.Image1->isHidden());
    EXPECT_TRUE(f.Image1->showHint); // the final chart is drawn
    EXPECT_TRUE(h.boxes.messages.isEmpty());
    EXPECT_TRUE(h.boxes.errors.isEmpty()) << h.boxes.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(f.busy());
    EXPECT_FALSE(f.cancelButton->isEnabled());
}
} // namespace

TEST(Download, BlockLayoutsAndTheEndsOfTheLoop) {
    for (const flighttest::BlockLayout& c : flighttest::BlockLayouts) {
        SCOPED_TRACE(c.name);
        if (c.blocksCounted < 5) continue; // too short for a chart: a test of its own
        FormHarness h;
        download(h, header(c.flags, 12, c.count, {1, 2, 3, 4}) + blocks(c.blocksSent, c.flags));
        const Recording& r = h.form->recording();
        expectChartState(h);
        // The answer to the configuration read comes first, then a single request. The window
        // writes nothing more while the blocks arrive.
        EXPECT_EQ(h.port->written(), Bytes(11, 0xFF) + Bytes{DownloadRequest});
        // The count travels with its high byte first: 270 would be 1 and 14.
        EXPECT_EQ(r.header,
                  (DownloadHeader{
                      c.flags, 12, uint8_t(c.count >> 8), uint8_t(c.count & 0xFF), {1, 2, 3, 4}}));
        EXPECT_EQ(r.lastBlock, c.blocksCounted - 1);
        EXPECT_EQ(h.form->range(), (RangeSelection{0, 473, 0, c.blocksCounted - 1}));
        // The logger may send fewer blocks than are counted, or more. Only those both sent and
        // counted are compared: the first two, the middle one and the last.
        const int whole = std::min(c.blocksSent, c.blocksCounted);
        for (int k : {0, 1, whole / 2, whole - 1})
            if (k >= 0) {
                // The stream was built with these flags, so the expected sample passes through
                // visible() with the same flags before the comparison.
                EXPECT_EQ(r.block(k), visible(sample(k), c.flags)) << k;
            }
        EXPECT_EQ(h.panel(0), QString::number(c.blocksCounted));
        // When silence ends the loop the text names the number of blocks, and when the announced
        // count ends it the index of the last one: for 20 blocks, 20 or 19.
        EXPECT_EQ(h.panel(1), doneText(c.endedBySilence ? c.blocksCounted : c.blocksCounted - 1));
    }
}

// A logger that pauses keeps its flight as it came; one that falls silent inside a block ends
// the download, and the block it cut is neither shown, nor kept, nor counted for the chart.
TEST(Download, PausesAndABlockCutBySilence) {
    // A pause of 900 ms inside a block is waited out, while 1500 ms ends the download. The header
    // promises 20 blocks in every row, so only the silence can end it early.
    const struct {
        const char* name;
        int wholeBefore; // blocks before the pause
        int bytesBefore; // of the next block
        int pauseMs;
        int kept;
        QString panel1;
        bool chart;
    } cases[] = {
        {"pause inside a block", 10, 3, 900, 20, doneText(19), true},
        {"pause between blocks", 10, 0, 300, 20, doneText(19), true},
        {"silence inside a block", 10, 3, 1500, 10,
         QStringLiteral("10 Datenblöcke gelesen (letzter Block unvollständig, verworfen) - "
                        "Datei nun speichern"),
         true},
        // Five whole blocks drew the chart before the cut block was dropped, and still do.
        {"five whole blocks and a cut one", 5, 8, 1500, 5,
         QStringLiteral("5 Datenblöcke gelesen (letzter Block unvollständig, verworfen) - "
                        "Datei nun speichern"),
         true},
        {"four whole blocks", 4, 0, 1500, 4, doneText(4), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FormHarness h;
        readRecord(h);
        const Bytes all = blocks(20, 0xFF);
        // Ten whole blocks and three bytes cut the stream after 10 * 9 + 3 = 93 bytes.
        const auto cut = all.begin() + c.wholeBefore * 9 + c.bytesBefore;
        const Bytes first = header(0xFF, 12, 20 * 9) + Bytes(all.begin(), cut);
        const Bytes rest(cut, all.end());
        h.port->onWrite = [&](ScriptedPort& p, uint8_t b) {
            if (b != DownloadRequest) return;
            p.reply(first, 10);
            // The rest is sent in every row. Where the silence has already ended the download,
            // these late bytes must not add a block.
            p.then(rest, c.pauseMs);
        };
        h.click(h.form->LoggerButton);
        const TForm1& f = *h.form;
        // The size is checked as well as the last index, so a partly filled block cannot remain
        // stored behind the valid ones.
        ASSERT_EQ(f.recording().blocks.size(), size_t(c.kept));
        for (int k = 0; k < c.kept; ++k)
            EXPECT_EQ(f.recording().block(k), sample(k)) << k;
        EXPECT_EQ(f.recording().lastBlock, c.kept - 1);
        EXPECT_EQ(f.range(), (RangeSelection{0, 473, 0, c.kept - 1}));
        EXPECT_EQ(h.panel(0), QString::number(c.kept));
        EXPECT_EQ(h.panel(1), c.panel1);
        // Without a final chart the window has to say so, which is why the message is expected
        // exactly where the chart is not.
        EXPECT_EQ(f.Image1->showHint, c.chart);
        EXPECT_EQ(h.boxes.messages, c.chart ? QStringList{} : QStringList{NoDataText});
        EXPECT_TRUE(f.SaveButton->isEnabled());
    }
}

TEST(Download, FewerThanSixBlocksEndWithTheNoDataMessageAndKeepTheLiveChart) {
    FormHarness h;
    // 18 bytes are two blocks of nine, which gives a last index of 1.
    download(h, header(0xFF, 29, 18) + blocks(2, 0xFF));
    TForm1& f = *h.form;
    EXPECT_EQ(f.recording().lastBlock, 1);
    EXPECT_EQ(f.recording().block(1), sample(1));
    EXPECT_EQ(h.panel(1), doneText(1));
    EXPECT_EQ(h.boxes.messages, QStringList{NoDataText});
    EXPECT_TRUE(f.SaveButton->isEnabled());
    EXPECT_FALSE(f.Image1->isHidden());
    EXPECT_FALSE(f.Image1->showHint); // no final chart: the frame stays
    EXPECT_TRUE(f.Startbutton->isHidden());
    EXPECT_TRUE(f.LoggerButton->isHidden());
    EXPECT_FALSE(f.busy());
}

TEST(Download, WithoutTheStartMarkerNothingIsKept) {
    const struct {
        const char* name;
        Bytes answer;
        // Milliseconds between two bytes. 30000 bytes at 1 ms keep the line busy for 30 seconds,
        // so the search for the marker needs a limit that data alone does not extend.
        int64_t gapMs;
    } cases[] = {
        {"silent line", {}, 0},
        {"a line that streams bytes without a start marker", Bytes(30000, 0x55), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FormHarness h;
        readRecord(h);
        h.port->onWrite = [&c](ScriptedPort& p, uint8_t b) {
            if (b == DownloadRequest) p.spaced(c.answer, c.gapMs, 10);
        };
        h.click(h.form->LoggerButton);
        TForm1& f = *h.form;
        EXPECT_EQ(h.boxes.messages, QStringList{NoDataText});
        // The status texts of the failed attempt are gone, and the configuration read before it is
        // shown again.
        EXPECT_EQ(h.panel(1), QStringLiteral("Konfiguration empfangen : 15 12 0 3"));
        EXPECT_EQ(f.recording().header, DownloadHeader{});
        EXPECT_FALSE(f.SaveButton->isEnabled());
        EXPECT_TRUE(f.Startbutton->isHidden());
        EXPECT_TRUE(f.LoggerButton->isHidden());
        EXPECT_TRUE(f.GroupBox1->isHidden());
        EXPECT_TRUE(f.Image1->isHidden());
        EXPECT_FALSE(f.ResetButton1->isHidden());
        EXPECT_TRUE(h.boxes.errors.isEmpty());
        EXPECT_FALSE(f.busy());
    }
    {
        SCOPED_TRACE("a long lead-in within the bound still synchronises");
        FormHarness h;
        readRecord(h);
        h.port->onWrite = [](ScriptedPort& p, uint8_t b) {
            // 9000 bytes at 1 ms are 9 seconds of noise before the marker, which the search must
            // still sit through.
            if (b == DownloadRequest)
                p.spaced(Bytes(9000, 0x55), 1, 10).then(header(0xFF, 12, 9 * 6) + blocks(6, 0xFF));
        };
        h.click(h.form->LoggerButton);
        EXPECT_EQ(h.form->recording().lastBlock, 5);
        expectChartState(h);
    }
}

TEST(Download, StatusTextsArePaintedWhileTheLineWaits) {
    FormHarness h;
    PaintedTexts panel0(h.form->StatusBar1->panels[0]);
    PaintedTexts panel1(h.form->StatusBar1->panels[1]);
    constexpr int n = 8;
    // Held before the header and before every block.
    ReadHold hold(*h.port, [](const ScriptedPort& p) {
        // 8 header bytes and 8 blocks of 9 leave 80 bytes. At that point the marker has been read
        // and the header has not. The later stops are at 72, 63 and so on down to 9 bytes.
        if (withBytesLeft(8 + n * 9)(p)) return true;
        for (int k = 0; k < n; ++k)
            if (withBytesLeft(size_t(n - k) * 9)(p)) return true;
        return false;
    });
    startDownload(h, header(0xFF, 12, 9 * n) + blocks(n, 0xFF));
    ASSERT_TRUE(hold.waitHeld());
    // The text is awaited while the read is held, so it must be painted during the wait and not
    // only once data comes.
    EXPECT_TRUE(shows([&] { return panel1.saw(QStringLiteral("synchronisiert")); }));
    hold.release();
    ASSERT_TRUE(hold.waitHeld());
    EXPECT_TRUE(shows([&] { return panel1.saw(SwitchOffText); }));
    // At stop k, 72 - 9k bytes are left, so k blocks have been read and the left panel must show
    // k. The last block has no stop behind it and is checked after the hold ends.
    for (int k = 1; k < n; ++k) {
        hold.release();
        ASSERT_TRUE(hold.waitHeld());
        EXPECT_TRUE(shows([&] { return panel0.saw(QString::number(k)); })) << k;
        EXPECT_TRUE(h.form->busy());
    }
    hold.stop();
    h.waitIdle();
    EXPECT_TRUE(
        shows([&] { return panel1.saw(doneText(n - 1)) && panel0.saw(QString::number(n)); }));
    EXPECT_EQ(h.panel(0), QString::number(n));
    for (QLabel* panel : h.form->StatusBar1->panels)
        EXPECT_TRUE(shows([&] {
            return onScreen(panel) == panel->grab().toImage().convertToFormat(QImage::Format_RGB32);
        }));
    expectChartState(h);
}

TEST(Download, ALineErrorKeepsTheWholeBlocksAndClosesThePort) {
    FormHarness h;
    const Bytes stream = header(0xFF, 12, 9 * 20) + blocks(20, 0xFF);
    // The read of the fifth byte of block 3 fails, as when the adapter is pulled out.
    h.port->onRead = [](ScriptedPort& p) {
        // Of the 180 block bytes 17 * 9 - 4 = 149 are left, so 31 have been read: three blocks and
        // four bytes. The read about to start is the one marked to fail.
        if (withBytesLeft(17 * 9 - 4)(p)) p.failReadAt = int(p.reads.size());
    };
    download(h, stream);
    TForm1& f = *h.form;
    ASSERT_EQ(h.boxes.errors.size(), 1);
    EXPECT_TRUE(
        technicalLine(h.boxes.errors[0]).startsWith(QStringLiteral("ReadFile function failed")))
        << h.boxes.errors[0].toStdString();
    EXPECT_EQ(h.panel(0), QStringLiteral("3"));
    EXPECT_EQ(h.panel(1), QStringLiteral("3 Datenblöcke gelesen - Übertragung abgebrochen"));
    EXPECT_TRUE(h.boxes.messages.isEmpty()); // the failure has its own box
    // The three whole blocks stay on the live chart and can be saved.
    EXPECT_EQ(f.recording().lastBlock, 2);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(f.recording().block(k), sample(k)) << k;
    EXPECT_EQ(f.range(), (RangeSelection{0, 473, 0, 2}));
    EXPECT_FALSE(f.Image1->isHidden());
    EXPECT_FALSE(f.Image1->showHint);
    EXPECT_TRUE(f.SaveButton->isEnabled());
    EXPECT_TRUE(f.Startbutton->isHidden());
    EXPECT_TRUE(f.LoggerButton->isHidden());
    EXPECT_FALSE(f.ResetButton1->isHidden());
    EXPECT_FALSE(h.port->isOpen());
    // Closed once by the failure itself. A port whose adapter has gone cannot serve the next
    // download.
    EXPECT_EQ(h.port->closeCount, 1);
    EXPECT_FALSE(f.busy());
    h.boxes.saveAnswer = h.path(QStringLiteral("flug.csv"));
    h.click(f.SaveButton);
    // The third field is 3, the number of blocks kept, although the logger's header announced 20.
    QByteArray expected = "255;12;3;0;0;0;0;\r\n";
    for (int k = 0; k < 3; ++k)
        expected += flighttest::csvLine(sample(k));
    EXPECT_EQ(readAll(h.boxes.saveAnswer), expected);

    // The window goes on: "zum Anfang" (the flight is archived: no question) and a download
    // on a port opened afresh, with the configuration read first.
    h.port->onRead = nullptr;
    // Both the hook and the mark have to go, or a read on the newly opened port could fail as
    // well.
    h.port->failReadAt = -1;
    h.click(f.ResetButton1);
    expectStartState(f);
    EXPECT_EQ(h.boxes.keepQuestions, 0);
    download(h, header(0xFF, 12, 9 * 6) + blocks(6, 0xFF));
    EXPECT_EQ(f.recording().lastBlock, 5);
    EXPECT_EQ(h.port->openCount, 2);
    const Bytes request = Bytes(11, 0xFF) + Bytes{DownloadRequest};
    // The bytes written add up over both openings. The second opening repeats the configuration
    // answer before its request, because what was read before the failure no longer counts.
    EXPECT_EQ(h.port->written(), request + request);
    EXPECT_EQ(h.boxes.errors.size(), 1);
}

TEST(Download, ALineErrorBeforeTheFirstWholeBlockKeepsNothingAndTheNextDownloadReadsFirst) {
    FormHarness h;
    TForm1& f = *h.form;
    h.port->onRead = [](ScriptedPort& p) {
        // 176 of 180 bytes are left, so the failure comes in the very first block, after four of
        // its bytes.
        if (withBytesLeft(20 * 9 - 4)(p)) p.failReadAt = int(p.reads.size());
    };
    download(h, header(0xFF, 12, 9 * 20) + blocks(20, 0xFF));
    ASSERT_EQ(h.boxes.errors.size(), 1);
    // No block count has replaced the text shown after the header, since no block was completed.
    EXPECT_EQ(h.panel(1), SwitchOffText);
    EXPECT_TRUE(h.boxes.messages.isEmpty());
    EXPECT_FALSE(f.SaveButton->isEnabled());
    EXPECT_TRUE(FormHarness::archived().isEmpty());
    EXPECT_TRUE(f.archiveLabel->text().isEmpty());
    EXPECT_FALSE(h.port->isOpen());

    // The download button is still there; the port it opens again needs a read first.
    h.port->onRead = nullptr;
    h.port->failReadAt = -1;
    // With nothing kept there is no flight to protect, so the download button stays, unlike after
    // a failure with whole blocks.
    ASSERT_FALSE(f.LoggerButton->isHidden());
    download(h, header(0xFF, 12, 9 * 6) + blocks(6, 0xFF));
    EXPECT_EQ(h.port->openCount, 2);
    const Bytes request = Bytes(11, 0xFF) + Bytes{DownloadRequest};
    EXPECT_EQ(h.port->written(), request + request);
    EXPECT_EQ(f.recording().lastBlock, 5);
    EXPECT_EQ(h.boxes.errors.size(), 1);
    EXPECT_EQ(h.boxes.keepQuestions, 0);
}

TEST(LoggerButton, WithoutConfigurationTheReadRunsFirst) {
    {
        SCOPED_TRACE("no logger: no download");
        FormHarness h;
        h.click(h.form->LoggerButton);
        EXPECT_TRUE(h.port->written().empty());
        EXPECT_TRUE(h.boxes.messages.isEmpty());
        expectNoLoggerState(h);
    }
    {
        SCOPED_TRACE("telemetry: the configuration only");
        FormHarness h;
        h.port->at(300, {14, 29, 0, 0});
        h.click(h.form->LoggerButton);
        // The record is answered, but no download request follows, because telemetry offers no
        // download.
        EXPECT_EQ(h.port->written(), Bytes(11, 0xFF));
        EXPECT_TRUE(h.boxes.messages.isEmpty());
        EXPECT_FALSE(h.form->GroupBox1->isHidden());
        EXPECT_TRUE(h.form->LoggerButton->isHidden());
        EXPECT_EQ(boxes(*h.form), "....###+");
    }
    {
        SCOPED_TRACE("a logger: read and download in one");
        FormHarness h;
        download(h, header(0xFF, 12, 9 * 6) + blocks(6, 0xFF));
        EXPECT_EQ(h.port->openCount, 1);
        expectChartState(h);
    }
}

TEST(LoggerButton, AHiddenButtonTakesNoClick) {
    FormHarness h;
    readRecord(h, {14, 29, 0, 0}); // telemetry hides it
    TForm1& f = *h.form;
    ASSERT_TRUE(f.LoggerButton->isHidden());
    // Aimed at the window, at the point where the button lies. QTest delivers a click straight to
    // the widget it is given, so this one takes the position and not the button itself.
    QTest::mouseClick(&f, Qt::LeftButton, Qt::NoModifier, f.LoggerButton->geometry().center());
    h.waitIdle();
    EXPECT_EQ(h.port->written(), Bytes(11, 0xFF));
    EXPECT_TRUE(h.boxes.messages.isEmpty());
    EXPECT_FALSE(f.GroupBox1->isHidden());
}
