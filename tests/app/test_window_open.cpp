// Opening a flight from a file in the export format: the open button and Ctrl+O, a flight that
// then looks and saves as after its download, and files that are no flight, which change nothing.
#include "WindowSteps.h"

#include "flightdata/FlightFile.h"
#include "support/FileSystemFaults.h"

#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace windowtest;
using flighttest::blocks;
using flighttest::header;
using flighttest::sample;

namespace {

// The ASSERTs leave this helper on failure but not the calling test, which goes on with a file
// missing or cut short. The file is closed when f goes out of scope, so its bytes are written
// before the test opens it. WriteOnly truncates, so one name can serve several cases.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The export of blocks first to last of sample() at code 29, with this count in its header.
QByteArray flightCsv(int first, int last, int count) {
    // The count is a parameter of its own because it may differ from the lines that follow: a part
    // saved from a longer flight still counts the whole flight.
    QByteArray out = QStringLiteral("255;29;%1;0;0;0;0;\r\n").arg(count).toLatin1();
    for (int k = first; k <= last; ++k)
        out += flighttest::csvLine(sample(k));
    return out;
}

// The answer must be set before the click, since the save dialog takes it during the click.
QByteArray saved(FormHarness& h, const QString& name) {
    h.boxes.saveAnswer = h.path(name);
    h.click(h.form->SaveButton);
    return readAll(h.path(name));
}

// A left click sets the start of the range, a right click its end. The column decides the block;
// row 70 just has to lie within the chart.
void clickChart(TForm1& f, Qt::MouseButton button, int x) {
    QTest::mouseClick(f.Image1, button, Qt::NoModifier, QPoint(x, 70));
}

// The key goes to the widget with the focus, as a real key press would, and to the form when none
// has it. The shortcut needs the window active, so callers activate it first.
void pressCtrlO(TForm1& f) {
    QTest::keyClick(f.focusWidget() ? f.focusWidget() : &f, Qt::Key_O, Qt::ControlModifier);
}

// Columns in which the chart's row y has the colour c.
std::vector<int> columnsOf(const QImage& chart, QRgb c, int y) {
    std::vector<int> xs;
    for (int x = 0; x < chart.width(); ++x)
        if (chart.pixel(x, y) == c) xs.push_back(x);
    return xs;
}

// Counts from fromRow itself to the last row; each comparison adds 0 or 1.
int blackBelow(const QImage& chart, int fromRow) {
    int n = 0;
    for (int y = fromRow; y < chart.height(); ++y)
        for (int x = 0; x < chart.width(); ++x)
            n += chart.pixel(x, y) == Black;
    return n;
}

// The state an opened flight leaves: as a download's, with the file named.
void expectOpenedState(const FormHarness& h, const QString& name, int blockCount) {
    const TForm1& f = *h.form;
    EXPECT_EQ(h.panel(1), QStringLiteral("%1 geöffnet - %2 Datenblöcke").arg(name).arg(blockCount));
    EXPECT_EQ(f.recording().lastBlock, blockCount - 1);
    // 473 is one past the last chart column, 472: the right marker where no click has set it yet,
    // so the range runs to the last block.
    EXPECT_EQ(f.range(), (RangeSelection{0, 473, 0, blockCount - 1}));
    EXPECT_TRUE(f.SaveButton->isEnabled());
    EXPECT_FALSE(f.Image1->isHidden());
    EXPECT_TRUE(f.Startbutton->isHidden());
    EXPECT_TRUE(f.LoggerButton->isHidden());
    EXPECT_TRUE(f.GroupBox1->isHidden());
    EXPECT_FALSE(f.ResetButton1->isHidden());
    EXPECT_TRUE(shows([&] { return onScreen(f.Image1) == f.Image1->bitmap(); }));
    EXPECT_TRUE(h.boxes.errors.isEmpty()) << h.boxes.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(h.boxes.messages.isEmpty());
    EXPECT_EQ(h.boxes.keepQuestions, 0);
    EXPECT_FALSE(f.busy());
}
} // namespace

TEST(OpenFlight, AnArchivedFlightLooksAndSavesAsAfterItsDownload) {
    const struct {
        const char* name;
        void (*open)(FormHarness&);
    } ways[] = {
        {"open button", [](FormHarness& h) { h.click(h.form->openButton); }},
        {"Ctrl+O",
         [](FormHarness& h) {
             // The opening may still run when the key press returns, and expectOpenedState demands
             // an idle window, so this way waits explicitly.
             pressCtrlO(*h.form);
             h.waitIdle();
         }},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.name);
        FormHarness h;
        TForm1& f = *h.form;
        f.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
        download(h, header(0xFF, 29, 9 * 100) + blocks(100, 0xFF));
        // A deep copy, independent of the bitmap the window goes on painting. The chart drawn from
        // the file is compared with it below.
        const QImage chart = f.Image1->bitmap().copy();
        ASSERT_EQ(FormHarness::archived().size(), 1);
        const QString name = FormHarness::archived()[0];
        const QString file = FormHarness::archivePath(name);
        // The archive holds the export format, byte for byte, with the whole flight in it. The
        // later comparisons with the file rest on this.
        ASSERT_EQ(readAll(file), flightCsv(0, 99, 100));
        // Clears the download from the window, so that what shows after the opening comes from the
        // file and is no leftover.
        h.click(f.ResetButton1);
        ASSERT_TRUE(f.Image1->isHidden());

        h.boxes.openAnswer = file;
        w.open(h);
        // Exactly one dialog was asked for, and it started in the archive folder.
        EXPECT_EQ(h.boxes.openRequests, QStringList{archiveFolder()});
        expectOpenedState(h, name, 100);
        EXPECT_EQ(f.Image1->bitmap(), chart);
        EXPECT_EQ(f.recording().header.flags, 0xFF);
        EXPECT_EQ(f.recording().header.rate, 29);
        // The first two blocks, a middle one and the last. A high byte 0xFF of AD2 with low byte
        // 0xFF is written as 4095 and so comes back as 0x0F, hence the mask on the expected block.
        for (int k : {0, 1, 50, 99}) {
            DataBlock inFile = sample(k);
            inFile.ad2High &= 0x0F; // a file holds the 12 bits of AD2
            EXPECT_EQ(f.recording().block(k), inFile) << k;
        }

        EXPECT_EQ(saved(h, QStringLiteral("ganz.csv")), readAll(file));
        // A narrower range keeps the file's count in the header.
        clickChart(f, Qt::LeftButton, 100);
        clickChart(f, Qt::RightButton, 400);
        // The block is column * lastBlock / 473, rounded: 100 * 99 / 473 = 20.9 gives 21, and 400
        // * 99 / 473 = 83.7 gives 84.
        ASSERT_EQ(f.range(), (RangeSelection{100, 400, 21, 84}));
        EXPECT_EQ(saved(h, QStringLiteral("teil.csv")), flightCsv(21, 84, 100));
        // It came from a file: nothing is lost when it goes.
        h.click(f.ResetButton1);
        expectStartState(f);
        EXPECT_EQ(h.boxes.keepQuestions, 0);
    }
}

TEST(OpenFlight, FilesInTheExportFormat) {
    const struct {
        const char* name;
        QByteArray bytes;
        int blocks;
        // Three blocks: column 200 gives 200 * 2 / 473 = 0.85, so block 1, and column 472, the
        // last, stands for the last block. Seven blocks: 236 * 6 / 473 = 2.99 gives block 3 and
        // 400 * 6 / 473 = 5.07 gives block 5, which are samples 1003 and 1005.
        int left, right;     // columns clicked to narrow the range
        QByteArray narrowed; // what the narrowed range saves
        Bytes download;      // a download of the same flight, for its final chart
    } cases[] = {
        // Fewer than six blocks: the frame alone, as a short download leaves no final chart.
        {"drei.csv", flightCsv(0, 2, 3), 3, 200, 472, flightCsv(1, 2, 3), {}},
        // A part saved from a longer flight: its header still counts the whole flight.
        {"teil.csv", flightCsv(1000, 1006, 4731), 7, 236, 400, flightCsv(1003, 1005, 4731),
         header(0xFF, 29, 9 * 7) + blocks(7, 0xFF, 1000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage downloaded;
        if (!c.download.empty()) {
            // The reference window lives just for this block, so its chart is copied out before it
            // goes.
            FormHarness reference;
            download(reference, c.download);
            downloaded = reference.form->Image1->bitmap().copy();
        }
        FormHarness h;
        TForm1& f = *h.form;
        // Over the final chart of an archived download, which goes without a question.
        download(h, header(0xFF, 12, 9 * 100) + blocks(100, 0xFF));
        const QString path = h.path(QString::fromLatin1(c.name));
        writeFile(path, c.bytes);
        h.boxes.openAnswer = path;
        h.click(f.openButton);
        expectOpenedState(h, QString::fromLatin1(c.name), c.blocks);
        EXPECT_TRUE(f.archiveLabel->text().isEmpty()); // the archived flight is no longer shown
        const QImage& chart = f.Image1->bitmap();
        // The download has 7 blocks while the file's header counts 4731. Equal charts show that
        // the drawing follows the data lines present, not the header's count.
        if (!downloaded.isNull()) {
            EXPECT_EQ(chart, downloaded);
        } else {
            // The live grid of seven minutes and the base line, no curve.
            EXPECT_EQ(columnsOf(chart, Blue, 100),
                      (std::vector<int>{60, 120, 180, 240, 300, 360, 420}));
            // The base line covers the full width, columns 0 to 472.
            EXPECT_EQ(columnsOf(chart, Blue, 128).size(), 473u);
            EXPECT_EQ(blackBelow(chart, 36), 0);
        }
        // The whole range must be saved before the clicks below narrow it.
        EXPECT_EQ(saved(h, QStringLiteral("ganz.csv")), c.bytes);
        clickChart(f, Qt::LeftButton, c.left);
        clickChart(f, Qt::RightButton, c.right);
        EXPECT_EQ(saved(h, QStringLiteral("enger.csv")), c.narrowed);
    }
}

TEST(OpenFlight, AFileThatIsNoFlightChangesNothing) {
    // The case of the unreadable file at the end depends on file modes, so the whole test is
    // skipped where they have no effect.
    SKIP_WITHOUT_FILE_MODES();
    // Counts three blocks. Fewer data lines are allowed, so the cases built on it with one or two
    // lines fail for the fault they name and not for their length.
    const QByteArray head = "255;29;3;0;0;0;0;\r\n";
    const struct {
        const char* name;
        QByteArray bytes;
        int line; // 0: the file as a whole
        const char* says;
    } cases[] = {
        {"a header of six values", "255;29;3;0;0;0;\r\n1;1;1;1;1;1;1;\r\n", 1, "6 Werte"},
        {"a word on line 3", head + "1;1;1;1;1;1;1;\r\n2;abc;2;2;2;2;2;\r\n", 3, "„abc“"},
        {"an altitude past 4095 on line 4",
         head + "1;1;1;1;1;1;1;\r\n2;2;2;2;2;2;2;\r\n4096;0;0;0;0;0;0;\r\n", 4, "4096"},
        {"an empty line 2", head + "\r\n1;1;1;1;1;1;1;\r\n", 2, "leer"},
        {"more data lines than the header counts",
         "255;29;2;0;0;0;0;\r\n1;1;1;1;1;1;1;\r\n2;2;2;2;2;2;2;\r\n3;3;3;3;3;3;3;\r\n", 1,
         "2 Datenblöcke"},
        {"a letter", "Lieber Otto,\r\nanbei der Flug.\r\n", 1, "Werte"},
        {"an empty file", "", 0, "leer"},
        {"a header alone", head, 0, "keine Datenzeilen"},
    };
    // One window serves all cases: each bad file meets the state the previous one left, so a
    // change made by any of them would show in the checks that follow.
    FormHarness h;
    TForm1& f = *h.form;
    download(h, header(0xFF, 12, 9 * 100) + blocks(100, 0xFF));
    // The range is narrowed first, so that the markers and the bands in the chart are part of what
    // must stay untouched.
    clickChart(f, Qt::LeftButton, 100);
    clickChart(f, Qt::RightButton, 400);
    const Recording flight = f.recording();
    const RangeSelection range = f.range();
    const QImage chart = f.Image1->bitmap().copy();
    const QString panel0 = h.panel(0), panel1 = h.panel(1), label = f.archiveLabel->text();
    const auto expectUntouched = [&] {
        EXPECT_EQ(f.recording().lastBlock, flight.lastBlock);
        EXPECT_TRUE(f.recording().blocks == flight.blocks);
        EXPECT_EQ(f.recording().header, flight.header);
        EXPECT_EQ(f.range(), range);
        EXPECT_EQ(f.Image1->bitmap(), chart);
        EXPECT_EQ(h.panel(0), panel0);
        EXPECT_EQ(h.panel(1), panel1);
        EXPECT_EQ(f.archiveLabel->text(), label);
        EXPECT_TRUE(f.SaveButton->isEnabled());
        EXPECT_FALSE(f.busy());
    };
    // The error boxes add up over the cases; each case must bring exactly one more.
    int errors = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = h.path(QStringLiteral("kaputt.csv"));
        writeFile(path, c.bytes);
        h.boxes.openAnswer = path;
        h.click(f.openButton);
        ASSERT_EQ(h.boxes.errors.size(), ++errors);
        const QString text = h.boxes.errors.back();
        const QString first =
            QStringLiteral("kaputt.csv ist keine Flugaufzeichnung von Wolkenbuch.\n");
        EXPECT_TRUE(text.startsWith(first)) << text.toStdString();
        // What follows the fixed first line is the reason. It names a line when one is at fault,
        // and no line when the file as a whole is.
        const QString reason = text.mid(first.size());
        if (c.line > 0) {
            EXPECT_TRUE(reason.startsWith(QStringLiteral("Zeile %1: ").arg(c.line)))
                << text.toStdString();
        } else {
            EXPECT_FALSE(reason.contains(QStringLiteral("Zeile"))) << text.toStdString();
        }
        EXPECT_TRUE(reason.contains(QString::fromUtf8(c.says))) << text.toStdString();
        expectUntouched();
    }
    {
        SCOPED_TRACE("a file that cannot be read");
        const QString path = h.path(QStringLiteral("gesperrt.csv"));
        // A valid flight of ten blocks, so the missing read permission is the one thing that can
        // stop it. The folder is opened to other users below, so that the failure comes from the
        // file itself.
        writeFile(path, flightCsv(0, 9, 10));
        ::chmod(QFile::encodeName(h.dir.path()).constData(), 0755);
        ::chmod(QFile::encodeName(path).constData(), 0);
        h.boxes.openAnswer = path;
        // File modes do not hold back root, so the click runs with an ordinary user's rights.
        asOrdinaryUser([&] { h.click(f.openButton); });
        ASSERT_EQ(h.boxes.errors.size(), ++errors);
        EXPECT_TRUE(h.boxes.errors.back().startsWith(
            QStringLiteral("gesperrt.csv ist keine Flugaufzeichnung von Wolkenbuch.\nDie Datei "
                           "kann nicht gelesen werden")))
            << h.boxes.errors.back().toStdString();
        expectUntouched();
    }
    // The dialog cancelled changes nothing either, and the saves still write the flight shown.
    h.boxes.openAnswer.clear();
    h.click(f.openButton);
    EXPECT_EQ(h.boxes.errors.size(), errors);
    expectUntouched();
    EXPECT_EQ(h.boxes.keepQuestions, 0);
    // The header has the download's code 12 and its 100 blocks, though the range of blocks 21 to
    // 84 gives 64 lines.
    QByteArray part = "255;12;100;0;0;0;0;\r\n";
    for (int k = range.selectionStart; k <= range.selectionEnd; ++k)
        part += flighttest::csvLine(sample(k));
    EXPECT_EQ(saved(h, QStringLiteral("flug.csv")), part);
}

TEST(OpenFlight, NotWhileACommandRuns) {
    FormHarness h;
    TForm1& f = *h.form;
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    const QString path = h.path(QStringLiteral("flug.csv"));
    // The file is a valid flight and the dialog's answer is ready, so an opening that got through
    // during the command would show.
    writeFile(path, flightCsv(0, 9, 10));
    h.boxes.openAnswer = path;
    EXPECT_TRUE(f.openButton->isEnabled());
    {
        ReadHold hold(*h.port, afterSilentWaits(0, 3));
        // The reply is scheduled before the click that asks for it. Its four bytes are those the
        // status panel shows at the end.
        h.port->at(h.port->now + 200 * 6 + 100, {15, 12, 0, 3});
        // The command stays held until hold.stop(), so this click must not wait for its end.
        FormHarness::clickOnly(f.Startbutton);
        ASSERT_TRUE(hold.waitHeld());
        ASSERT_TRUE(shows([&] { return f.busy(); }));
        EXPECT_FALSE(f.openButton->isEnabled());
        pressCtrlO(f);
        FormHarness::clickOnly(f.openButton);
        // Lets queued events run first; otherwise a request still waiting in the queue would be
        // missed by the check below.
        QCoreApplication::processEvents();
        EXPECT_TRUE(h.boxes.openRequests.isEmpty());
        // The read must be let go before waitIdle, which would otherwise wait for a command that
        // cannot end.
        hold.stop();
        h.waitIdle();
    }
    EXPECT_EQ(h.panel(1), QStringLiteral("Konfiguration empfangen : 15 12 0 3"));
    EXPECT_TRUE(h.boxes.openRequests.isEmpty());
    EXPECT_TRUE(f.openButton->isEnabled());
    // Once the read has ended, Ctrl+O opens, over the configuration shown.
    pressCtrlO(f);
    h.waitIdle();
    // One request in total: the key press and the click refused during the command were not kept
    // for later.
    EXPECT_EQ(h.boxes.openRequests, QStringList{archiveFolder()});
    expectOpenedState(h, QStringLiteral("flug.csv"), 10);
}
