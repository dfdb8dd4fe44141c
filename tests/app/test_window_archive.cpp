// Nothing is lost: every download that brought blocks goes to the archive as it ends, the
// toolbar says where (or why not), and a flight that is kept nowhere is never dropped without
// asking first.
#include "WindowSteps.h"

#include "flightdata/FlightFile.h"
#include "support/FileSystemFaults.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/mount.h>
#endif

using namespace windowtest;
using flighttest::blocks;
using flighttest::header;
using flighttest::sample;
using KeepFlight = WindowDialogs::KeepFlight;

namespace {
// The label is compared as this prefix plus the bare file name; the full path is expected in its
// tooltip.
const QString ArchivedPrefix = QStringLiteral("Archiviert: Flüge/");

// The export of blocks 0 to n - 1 of sample() at code 12, written apart from the program.
QByteArray flightCsv(int n) {
    // The first two fields repeat what the downloads send with header(0xFF, 12, ...), and the
    // third is the number of blocks: flightCsv(8) begins with "255;12;8;0;0;0;0;" and eight data
    // lines follow.
    QByteArray out = QStringLiteral("255;12;%1;0;0;0;0;\r\n").arg(n).toLatin1();
    for (int k = 0; k < n; ++k)
        out += flighttest::csvLine(sample(k));
    return out;
}

// Eight blocks of a download of twenty that ends after them.
const Bytes TwentyBlocks = header(0xFF, 12, 9 * 20) + blocks(20, 0xFF);

// A file where the archive folder should be: the folder cannot be made.
void putFileInPlaceOfTheArchive() {
    // Only the parent is made, which leaves the folder's own name free for the file below. A
    // failed ASSERT returns from this helper alone; the calling test runs on.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(archiveFolder()).path()));
    QFile f(archiveFolder());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

// What the save button writes of the whole flight.
QByteArray savedWhole(FormHarness& h, const QString& name) {
    // The save button writes the range marked on the chart, so this is the whole flight only while
    // no marker has been moved. The answer stays set afterwards: a later save without a new one
    // goes to the same name.
    h.boxes.saveAnswer = h.path(name);
    h.click(h.form->SaveButton);
    return readAll(h.path(name));
}

// A window that shows the eight blocks of a download the archive could not take.
struct Unkept : FormHarness {
    // The order matters: the archive is written as the download ends, so its folder must be
    // blocked before the download starts.
    Unkept() {
        putFileInPlaceOfTheArchive();
        download(*this, header(0xFF, 12, 9 * 8) + blocks(8, 0xFF));
        // gtest's ASSERT macros cannot be used in a constructor, so a failed check here is
        // recorded and the test goes on.
        EXPECT_TRUE(form->archiveLabel->text().startsWith(QStringLiteral("Nicht archiviert: ")));
        // The box that said so is taken: what follows is the test's own.
        EXPECT_EQ(boxes.errors.size(), 1);
        boxes.errors.clear();
        EXPECT_EQ(form->recording().lastBlock, 7);
    }
    // The flight is still shown as the download left it.
    void expectFlightShown() {
        // Called after an answer that keeps the window on the flight. Block 7 is the last of the
        // eight, and its data is compared as well as its index.
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(form->recording().lastBlock, 7);
        EXPECT_EQ(form->recording().block(7), sample(7));
        EXPECT_FALSE(form->Image1->isHidden());
        EXPECT_TRUE(form->SaveButton->isEnabled());
        EXPECT_FALSE(form->ResetButton1->isHidden());
        EXPECT_EQ(panel(1), doneText(7));
    }
};
} // namespace

// The three downloads end differently but each leaves blocks 0 to 7, so one set of expectations
// serves them: one archive file, the same bytes, the same chart. Only the panel text and the
// number of error boxes differ.
TEST(Archive, EveryDownloadWithBlocksIsArchivedAsItEnds) {
    const struct {
        const char* name;
        std::function<void(FormHarness&)> run;
        QString panel1;
        int errors;
    } cases[] = {
        {"a whole download",
         [](FormHarness& h) { download(h, header(0xFF, 12, 9 * 8) + blocks(8, 0xFF)); },
         doneText(7), 0},
        {"a download cancelled after eight blocks",
         [](FormHarness& h) {
             // Twenty blocks of nine bytes are 180; with 108 left, 72 have gone in, which is
             // blocks 0 to 7.
             ReadHold hold(*h.port, withBytesLeft(12 * 9));
             startDownload(h, TwentyBlocks);
             ASSERT_TRUE(hold.waitHeld());
             QTest::mouseClick(h.form->cancelButton, Qt::LeftButton);
             // The cancel is clicked while the read is still held. Let go first, the session could
             // take in more blocks before the click and the count of eight would not be certain.
             hold.stop();
             h.waitIdle();
         },
         QStringLiteral("8 Datenblöcke gelesen - Übertragung abgebrochen"), 0},
        {"a download cut by a line failure in block 8",
         [](FormHarness& h) {
             // With 104 of the 180 bytes left, 76 have been read: eight blocks and four bytes of
             // block 8. The read fails there, and the unfinished block must appear neither in the
             // count nor in the file.
             h.port->onRead = [](ScriptedPort& p) {
                 if (withBytesLeft(12 * 9 - 4)(p)) p.failReadAt = int(p.reads.size());
             };
             download(h, TwentyBlocks);
         },
         QStringLiteral("8 Datenblöcke gelesen - Übertragung abgebrochen"), 1},
    };
    QImage wholeChart; // the final chart of the eight blocks, from the first case
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FormHarness h;
        TForm1& f = *h.form;
        // Set up before the download, since the label is painted with the file name while the
        // command ends.
        PaintedTexts label(f.archiveLabel);
        // The file name carries whole seconds. A download started at 10:00:05.700 may be named
        // 10-00-05, which reads back as 10:00:05.000 and lies before the start; one second less,
        // 10:00:04.700, keeps it inside the bounds.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        c.run(h);
        const QDateTime after = QDateTime::currentDateTime();
        ASSERT_FALSE(f.busy());

        const QStringList names = FormHarness::archived();
        // One file in a fresh harness: the cases before this one must have left none behind, and
        // this one no second.
        ASSERT_EQ(names.size(), 1) << names.join(QLatin1Char('|')).toStdString();
        const QString& name = names[0];
        // Without ".csv" the rest must fit the pattern exactly; anything added to the name makes
        // the time invalid and fails the check below.
        const QDateTime named =
            QDateTime::fromString(name.chopped(4), QStringLiteral("yyyy-MM-dd HH-mm-ss"));
        EXPECT_TRUE(name.endsWith(QStringLiteral(".csv"))) << name.toStdString();
        EXPECT_TRUE(named.isValid() && named >= before && named <= after) << name.toStdString();
        EXPECT_EQ(readAll(FormHarness::archivePath(name)), flightCsv(8));
        EXPECT_EQ(f.archiveLabel->text(), ArchivedPrefix + name);
        EXPECT_EQ(f.archiveLabel->toolTip(), FormHarness::archivePath(name));
        EXPECT_TRUE(f.archiveLabel->isVisible());
        // A text wider than the label would lose the end of the file name on the screen, although
        // text() still returned it in full.
        EXPECT_LE(f.archiveLabel->fontMetrics().horizontalAdvance(f.archiveLabel->text()),
                  f.archiveLabel->width());
        // A changed text is painted only when the event loop gets to it, so the paint is waited
        // for.
        EXPECT_TRUE(shows([&] { return label.saw(ArchivedPrefix + name); }));

        // The archive holds what the save button writes of the whole flight.
        EXPECT_EQ(savedWhole(h, QStringLiteral("flug.csv")), flightCsv(8));
        // Checked after the save, so the text that tells how the download ended has to outlast it.
        EXPECT_EQ(h.panel(1), c.panel1);
        EXPECT_EQ(h.boxes.errors.size(), c.errors);
        EXPECT_TRUE(h.boxes.messages.isEmpty());
        EXPECT_TRUE(f.Image1->showHint);
        // The first case sets the picture for the other two, so the whole download has to stay
        // first. A flight cut short must end with the very same final chart, not with the live
        // one.
        if (wholeChart.isNull())
            wholeChart = f.Image1->bitmap().copy();
        else
            EXPECT_EQ(f.Image1->bitmap(), wholeChart);
    }
}

TEST(Archive, EachFlightGetsItsOwnFileAndADownloadWithoutBlocksNone) {
    FormHarness h;
    TForm1& f = *h.form;
    download(h, header(0xFF, 12, 9 * 8) + blocks(8, 0xFF));
    const QStringList first = FormHarness::archived();
    ASSERT_EQ(first.size(), 1);
    // This reset and the one before the silent download each leave an archived flight; the count
    // of 0 at the end shows that neither asked.
    h.click(f.ResetButton1);
    download(h, header(0xFF, 12, 9 * 6) + blocks(6, 0xFF));
    QStringList both = FormHarness::archived();
    // Both downloads can end within the same second, the finest unit in a file name, and still the
    // second must not replace the first.
    ASSERT_EQ(both.size(), 2);
    // Taking out the known name leaves the second flight's file at index 0, whatever order the two
    // are listed in.
    both.removeOne(first[0]);
    EXPECT_EQ(readAll(FormHarness::archivePath(first[0])), flightCsv(8));
    EXPECT_EQ(readAll(FormHarness::archivePath(both[0])), flightCsv(6));
    EXPECT_EQ(f.archiveLabel->text(), ArchivedPrefix + both[0]);

    // A silent logger: nothing to archive, and the label still names the last flight.
    h.click(f.ResetButton1);
    readRecord(h);
    // An empty reply to the request: no block comes in, and the command ends in the message that
    // there is no data.
    h.port->replyTo(DownloadRequest, {});
    h.click(f.LoggerButton);
    EXPECT_EQ(h.boxes.messages, QStringList{NoDataText});
    EXPECT_EQ(FormHarness::archived().size(), 2);
    EXPECT_EQ(f.archiveLabel->text(), ArchivedPrefix + both[0]);
    EXPECT_EQ(h.boxes.keepQuestions, 0);
}

TEST(Archive, AnArchiveThatCannotBeWrittenIsNamedAndTheFlightCanStillBeSaved) {
    const struct {
        const char* name;
        // Called once the harness stands and before the download. A text that is not empty skips
        // the rest of the test, with that text as the reason.
        std::function<std::string()> breakIt; // empty, or why it cannot be done here
    } cases[] = {
        {"a file in place of the folder",
         [] {
             putFileInPlaceOfTheArchive();
             return std::string();
         }},
        // Last: where no file system of our own can be mounted, the test ends here.
        {"a read-only disk",
         [] {
             // The folder has to exist as the mount point. A read-only mount refuses writes to
             // root as well, which permissions on a folder would not.
             if (!QDir().mkpath(archiveFolder())) return std::string("no archive folder");
             return mountTmpfs(archiveFolder(), MS_RDONLY, "size=64k");
         }},
        // Filled in a folder of its own, so that no file beside the flights is one.
        {"a full disk",
         [] {
             if (!QDir().mkpath(archiveFolder())) return std::string("no archive folder");
             // The 4096 bytes of the filler use up the 4k of this file system, so no room is left
             // for the data of a flight.
             const std::string why = mountTmpfs(archiveFolder(), 0, "size=4k");
             if (!why.empty()) return why;
             QDir(archiveFolder()).mkdir(QStringLiteral("belegt"));
             QFile fill(archiveFolder() + QStringLiteral("/belegt/voll"));
             if (!fill.open(QIODevice::WriteOnly) || fill.write(QByteArray(4096, 'x')) != 4096)
                 return std::string("the disk does not fill");
             return std::string();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FormHarness h;
        TForm1& f = *h.form;
        const std::string why = c.breakIt();
        if (!why.empty()) GTEST_SKIP() << "the archive cannot be made read-only here: " << why;
        download(h, header(0xFF, 12, 9 * 8) + blocks(8, 0xFF));
        // The tooltip names the folder or file that failed and why (the words are the
        // archive's); the label says why in short.
        const QString tip = f.archiveLabel->toolTip();
        // Two forms are allowed: the path, some words and a reason in brackets, or a sentence
        // ending in "ist kein Ordner." The path is escaped because dots and the like in it would
        // count as pattern signs, and the anchoring holds for both forms, so no part of a longer
        // text passes.
        const QRegularExpression says(QRegularExpression::anchoredPattern(
            QRegularExpression::escape(archiveFolder()) +
            QStringLiteral("(/[^/]+\\.csv)? .+ \\((.+)\\)\\.|.+ ist kein Ordner\\.")));
        const QRegularExpressionMatch m = says.match(tip);
        EXPECT_TRUE(m.hasMatch()) << tip.toStdString();
        // Group 2 belongs to the first form only. A tooltip ending in "(X)." asks for the label
        // "Nicht archiviert: X"; the other form leaves the group empty and asks for "Nicht
        // archiviert: kein Ordner".
        const QString reason =
            m.captured(2).isEmpty() ? QStringLiteral("kein Ordner") : m.captured(2);
        EXPECT_EQ(f.archiveLabel->text(), QStringLiteral("Nicht archiviert: ") + reason);
        EXPECT_TRUE(FormHarness::archived().isEmpty()); // nothing half-written is left
        // The flight is shown as after any download; one box says what happened and what to do.
        EXPECT_EQ(h.panel(1), doneText(7));
        EXPECT_TRUE(f.Image1->showHint);
        ASSERT_EQ(h.boxes.errors.size(), 1);
        // The box repeats the tooltip word for word, so box, tooltip and label give the same
        // reason.
        EXPECT_TRUE(h.boxes.errors[0].startsWith(
            QStringLiteral("Der Flug wurde nicht archiviert: ") + tip));
        EXPECT_TRUE(h.boxes.errors[0].contains(
            QStringLiteral("Platz schaffen oder die Schreibrechte des Ordners ") +
            archiveFolder()));
        EXPECT_TRUE(h.boxes.messages.isEmpty());
        ASSERT_TRUE(f.SaveButton->isEnabled());
        // The save goes to the harness's own folder, which the broken archive does not touch.
        EXPECT_EQ(savedWhole(h, QStringLiteral("flug.csv")), flightCsv(8));
        // Saved whole, it may go without a question.
        h.click(f.ResetButton1);
        expectStartState(f);
        EXPECT_EQ(h.boxes.keepQuestions, 0);
        ::umount2(QFile::encodeName(archiveFolder()).constData(), MNT_DETACH);
    }
}

// The error boxes but the one each unarchived flight gets.
QStringList besidesTheArchiveBox(const QStringList& errors) {
    // Compared by the start alone, since the rest of that box names the folder and the reason. The
    // other errors keep their order.
    QStringList out;
    for (const QString& e : errors)
        if (!e.startsWith(QStringLiteral("Der Flug wurde nicht archiviert: "))) out << e;
    return out;
}

// Each way out is taken four times from one window, with Cancel, a cancelled save dialog, a failed
// write and Discard, and once more from a fresh window with a save that works. The first three
// must change nothing; the last two must let it go on.
TEST(KeepQuestion, EveryWayOutAsksAndEachAnswerDoesWhatItSays) {
    const struct {
        const char* name;
        std::function<void(FormHarness&)> leave;
        std::function<bool(FormHarness&)> wentOn;
    } ways[] = {
        {"zum Anfang", [](FormHarness& h) { h.click(h.form->ResetButton1); },
         [](FormHarness& h) { return h.panel(1) == StartText && h.form->Image1->isHidden(); }},
        {"close box", [](FormHarness& h) { h.form->close(); },
         [](FormHarness& h) { return !h.form->isVisible(); }},
        {"exit button",
         [](FormHarness& h) { QTest::mouseClick(h.form->ExitButton, Qt::LeftButton); },
         [](FormHarness& h) { return !h.form->isVisible(); }},
        {"opening a file", [](FormHarness& h) { h.click(h.form->openButton); },
         [](FormHarness& h) {
             // One request over the whole run: the answers that stayed must not have reached the
             // open dialog.
             return h.boxes.openRequests.size() == 1 &&
                    h.panel(1) == QStringLiteral("drei.csv geöffnet - 3 Datenblöcke");
         }},
    };
    // Three blocks, so that the panel text tells this file from the eight blocks on show.
    const QByteArray three = "255;29;3;0;0;0;0;\r\n1;1;1;1;1;1;1;\r\n2;2;2;2;2;2;2;\r\n"
                             "3;3;3;3;3;3;3;\r\n";
    for (const auto& w : ways) {
        SCOPED_TRACE(w.name);
        {
            SCOPED_TRACE("answers that stay, then Discard");
            Unkept h;
            QFile file(h.path(QStringLiteral("drei.csv")));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(three) == three.size());
            // Closing writes out what QFile still buffers; the object lives on to the end of the
            // block, so the window would otherwise open a file that may be empty.
            file.close();
            h.boxes.openAnswer = file.fileName();
            const QImage chart = h.form->Image1->bitmap().copy();

            h.boxes.keepAnswer = KeepFlight::Cancel;
            w.leave(h);
            // The harness's counts run on through the block, so four attempts give 1, 2, 3 and 4
            // questions.
            EXPECT_EQ(h.boxes.keepQuestions, 1);
            h.expectFlightShown();
            EXPECT_EQ(h.form->Image1->bitmap(), chart);
            EXPECT_TRUE(h.boxes.saveRequests.isEmpty());
            EXPECT_TRUE(h.boxes.openRequests.isEmpty());

            // Choosing Save is not enough: as long as no file has been written the flight is kept
            // nowhere, and the window must stay as it does after Cancel.
            h.boxes.keepAnswer = KeepFlight::Save;
            h.boxes.saveAnswer.clear(); // the save dialog is cancelled
            w.leave(h);
            EXPECT_EQ(h.boxes.keepQuestions, 2);
            EXPECT_EQ(h.boxes.saveRequests, QStringList{QStringLiteral("*.csv")});
            h.expectFlightShown();

            h.boxes.saveAnswer = h.path(QStringLiteral("fehlt/flug.csv")); // the write fails
            w.leave(h);
            EXPECT_EQ(h.boxes.keepQuestions, 3);
            // The whole list can be compared because Unkept has already taken out the box about
            // the archive.
            EXPECT_EQ(h.boxes.errors,
                      QStringList{QStringLiteral("Pfad nicht gefunden\n") + h.boxes.saveAnswer});
            h.expectFlightShown();
            EXPECT_TRUE(h.boxes.openRequests.isEmpty());

            h.boxes.keepAnswer = KeepFlight::Discard;
            w.leave(h);
            EXPECT_EQ(h.boxes.keepQuestions, 4);
            EXPECT_TRUE(w.wentOn(h));
            // The two requests are those of the cancelled dialog and of the failed write; Discard
            // opens none.
            EXPECT_EQ(h.boxes.saveRequests.size(), 2);
            // Neither the failed write nor Discard may leave a flight file. entryList sorts by
            // name, so the order of the two is fixed.
            EXPECT_EQ(QDir(h.dir.path()).entryList(QDir::Files),
                      (QStringList{QStringLiteral("drei.csv"), QStringLiteral("loggerc.ini")}));
        }
        {
            SCOPED_TRACE("Save");
            Unkept h;
            QFile file(h.path(QStringLiteral("drei.csv")));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(three) == three.size());
            file.close();
            h.boxes.openAnswer = file.fileName();
            // A range marked on the chart does not narrow what the question saves.
            QTest::mouseClick(h.form->Image1, Qt::LeftButton, Qt::NoModifier, QPoint(100, 60));
            QTest::mouseClick(h.form->Image1, Qt::RightButton, Qt::NoModifier, QPoint(300, 60));
            // Markers at 0 and 473 and blocks 0 to 7 are the whole flight. Were this still the
            // range, the clicks would have marked nothing and the comparison with flightCsv(8)
            // would prove nothing.
            ASSERT_NE(h.form->range(), (RangeSelection{0, 473, 0, 7}));
            h.boxes.keepAnswer = KeepFlight::Save;
            h.boxes.saveAnswer = h.path(QStringLiteral("flug.csv"));
            w.leave(h);
            EXPECT_EQ(h.boxes.keepQuestions, 1);
            EXPECT_EQ(h.boxes.saveRequests, QStringList{QStringLiteral("*.csv")});
            EXPECT_EQ(readAll(h.boxes.saveAnswer), flightCsv(8));
            EXPECT_TRUE(w.wentOn(h));
            EXPECT_TRUE(h.boxes.errors.isEmpty());
        }
    }
}

// Each case brings the window to a flight that is shown and either kept or not; the common part
// then resets and closes it and counts the questions.
TEST(KeepQuestion, NotAskedForAFlightKeptSomewhere) {
    const struct {
        const char* name;
        std::function<void(FormHarness&)> keep;
        int questions; // asked on the way out
    } cases[] = {
        {"archived", [](FormHarness& h) { download(h, header(0xFF, 12, 9 * 8) + blocks(8, 0xFF)); },
         0},
        {"saved whole with the save button",
         [](FormHarness& h) {
             putFileInPlaceOfTheArchive();
             download(h, header(0xFF, 12, 9 * 8) + blocks(8, 0xFF));
             savedWhole(h, QStringLiteral("flug.csv"));
         },
         0},
        {"saved whole through the question of an open that was then cancelled",
         [](FormHarness& h) {
             putFileInPlaceOfTheArchive();
             download(h, header(0xFF, 12, 9 * 8) + blocks(8, 0xFF));
             h.boxes.keepAnswer = KeepFlight::Save;
             h.boxes.saveAnswer = h.path(QStringLiteral("flug.csv"));
             // No open answer is set, so the dialog comes up after the save and is cancelled. The
             // flight stays on show, now kept in flug.csv.
             h.click(h.form->openButton);
             EXPECT_EQ(h.boxes.openRequests.size(), 1);
             EXPECT_EQ(h.form->recording().lastBlock, 7); // still shown
             // Should a question come after all, Cancel would hold the window on the flight and
             // the check for the start state would fail too.
             h.boxes.keepAnswer = KeepFlight::Cancel;
         },
         0},
        {"opened from a file",
         [](FormHarness& h) {
             // With the archive blocked, the file it was opened from is the only place that keeps
             // this flight.
             putFileInPlaceOfTheArchive();
             QFile file(h.path(QStringLiteral("flug.csv")));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(flightCsv(8));
             file.close();
             h.boxes.openAnswer = file.fileName();
             h.click(h.form->openButton);
             EXPECT_EQ(h.form->recording().lastBlock, 7);
         },
         0},
        // The archive folder cleared while the window shows the flight: it is kept nowhere now.
        {"archived, and the archive's file removed since: asked",
         [](FormHarness& h) {
             download(h, header(0xFF, 12, 9 * 8) + blocks(8, 0xFF));
             // The tooltip holds the full path of the archive file. Once that is gone the question
             // must come, so having archived the flight earlier does not settle it.
             const QString file = h.form->archiveLabel->toolTip();
             ASSERT_TRUE(QFile::remove(file)) << file.toStdString();
             h.boxes.keepAnswer = KeepFlight::Discard;
         },
         1},
        {"only a part saved: asked",
         [](FormHarness& h) {
             putFileInPlaceOfTheArchive();
             download(h, header(0xFF, 12, 9 * 8) + blocks(8, 0xFF));
             // One left click moves the left marker, so the save that follows writes only part of
             // the flight, and that does not count as keeping it.
             QTest::mouseClick(h.form->Image1, Qt::LeftButton, Qt::NoModifier, QPoint(100, 60));
             savedWhole(h, QStringLiteral("teil.csv"));
             h.boxes.keepAnswer = KeepFlight::Discard;
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FormHarness h;
        c.keep(h);
        ASSERT_TRUE(h.form->SaveButton->isEnabled());
        // Taken after the flight has been kept, because one of the cases answers a question on the
        // way there.
        const int before = h.boxes.keepQuestions;
        h.click(h.form->ResetButton1);
        expectStartState(*h.form);
        EXPECT_EQ(h.boxes.keepQuestions - before, c.questions);
        h.form->close();
        EXPECT_FALSE(h.form->isVisible());
        // The reset has dropped the flight, so closing finds nothing to ask about and the count
        // stays where it was.
        EXPECT_EQ(h.boxes.keepQuestions - before, c.questions);
        EXPECT_TRUE(besidesTheArchiveBox(h.boxes.errors).isEmpty());
    }
}

// Two questions come one after the other: whether to stop the command, while it runs, and what to
// do with the flight, once the blocks before the stop are in.
TEST(KeepQuestion, ClosingDuringADownloadAsksOnceItHasEnded) {
    for (const KeepFlight answer : {KeepFlight::Cancel, KeepFlight::Save}) {
        SCOPED_TRACE(answer == KeepFlight::Save ? "Save" : "Cancel");
        FormHarness h;
        TForm1& f = *h.form;
        putFileInPlaceOfTheArchive();
        h.boxes.stopAnswer = true;
        h.boxes.keepAnswer = answer;
        h.boxes.saveAnswer = h.path(QStringLiteral("flug.csv"));
        ReadHold hold(*h.port, withBytesLeft(12 * 9));
        startDownload(h, TwentyBlocks);
        ASSERT_TRUE(hold.waitHeld());
        ASSERT_TRUE(shows([&] { return f.busy(); }));
        // The session is still held here, so the window cannot close yet; the close is taken up
        // again when the command has ended.
        f.close();
        hold.stop();
        h.waitIdle();
        EXPECT_EQ(h.boxes.stopQuestions, 1);
        EXPECT_EQ(h.boxes.keepQuestions, 1);
        if (answer == KeepFlight::Save) {
            EXPECT_EQ(readAll(h.boxes.saveAnswer), flightCsv(8));
            EXPECT_FALSE(f.isVisible());
            continue;
        }
        // Cancel: the window stays, with the blocks before the stop, and works on as before.
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(f.recording().lastBlock, 7);
        EXPECT_TRUE(f.SaveButton->isEnabled());
        EXPECT_FALSE(f.busy());
        h.boxes.keepAnswer = KeepFlight::Discard;
        h.click(f.ResetButton1);
        expectStartState(f);
        // A wish to close left over from the refused one would shut the window when a later
        // command ends. A read and a download are run to the end to show that it stays.
        readRecord(h);
        EXPECT_EQ(h.panel(1), QStringLiteral("Konfiguration empfangen : 15 12 0 3"));
        EXPECT_TRUE(f.isVisible());
        h.port->replyTo(DownloadRequest, {});
        h.click(f.LoggerButton);
        EXPECT_EQ(h.boxes.messages, QStringList{NoDataText});
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(h.boxes.errors.size(), 1); // the flight before was not archived
        EXPECT_TRUE(besidesTheArchiveBox(h.boxes.errors).isEmpty());
    }
}
