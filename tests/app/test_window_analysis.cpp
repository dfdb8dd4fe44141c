// The analysis window from the main window: the button and Ctrl+A open it on the flight shown;
// it follows the flights and ranges of the main window, whose pixels and markers it never
// touches; the motor settings changed in it are kept for the next window.
#include "WindowSteps.h"

#include "app/analysis/AnalysisWindow.h"
#include "app/analysis/FlightPlot.h"
#include "app/analysis/MotorPanel.h"
#include "app/common/ChannelUnits.h"
#include "app/common/MotorSettings.h"
#include "flightdata/FlightFile.h"
#include "logbook/Logbook.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSpinBox>
#include <gtest/gtest.h>

using namespace windowtest;
using flighttest::blocks;
using flighttest::header;

namespace {
void clickChart(TForm1& f, Qt::MouseButton button, int x) {
    QTest::mouseClick(f.Image1, button, Qt::NoModifier, QPoint(x, 70));
}

QString shownText(const AnalysisWindow& w) {
    return w.emptyLabel->isVisibleTo(&w) ? w.emptyLabel->text() : w.windowTitle();
}

// The user's motor default, set for a test and gone after it.
struct MotorDefault {
    explicit MotorDefault(std::optional<int> channel = {}) {
        clear();
        if (channel) userSettings()->setValue(QStringLiteral("motor/channel"), *channel);
    }
    ~MotorDefault() { clear(); }
    static void clear() { userSettings()->remove(QStringLiteral("motor")); }
};

// Opens a flight file with the open button, with the window showing none.
void openFile(FormHarness& h, const QString& path) {
    if (!h.form->ResetButton1->isHidden()) h.click(h.form->ResetButton1);
    h.boxes.openAnswer = path;
    h.click(h.form->openButton);
}

AnalysisWindow& openAnalysis(FormHarness& h) {
    h.click(h.form->analysisButton);
    AnalysisWindow* a = h.form->analysisWindow();
    EXPECT_TRUE(a);
    a->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(a));
    return *a;
}

// The threshold typed after its shortcut, as a user does.
void typeThreshold(AnalysisWindow& a, int threshold) {
    QTest::keyClick(&a, Qt::Key_S, Qt::AltModifier);
    ASSERT_EQ(QApplication::focusWidget(), a.motorPanel->threshold);
    QTest::keyClick(a.motorPanel->threshold, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(a.motorPanel->threshold, QString::number(threshold));
    QTest::keyClick(a.motorPanel->threshold, Qt::Key_Return);
}

std::optional<FlightRow> bookRow(const QString& path) {
    Logbook book;
    if (!book.open(archiveFolder()).usable()) return std::nullopt;
    return book.flightAt(path);
}
} // namespace

TEST(WindowAnalysis, OpensOnTheFlightShownAndFollowsIt) {
    const struct {
        const char* name;
        void (*open)(TForm1&);
    } ways[] = {
        {"analysis button", [](TForm1& f) { QTest::mouseClick(f.analysisButton, Qt::LeftButton); }},
        {"Ctrl+A",
         [](TForm1& f) {
             QTest::keyClick(f.focusWidget() ? f.focusWidget() : &f, Qt::Key_A,
                             Qt::ControlModifier);
         }},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.name);
        FormHarness h;
        TForm1& f = *h.form;
        f.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f));

        // Before any flight it opens, and says there is none.
        w.open(f);
        AnalysisWindow* a = f.analysisWindow();
        ASSERT_TRUE(a);
        EXPECT_TRUE(a->isVisible());
        EXPECT_EQ(shownText(*a), QStringLiteral("Kein Flug geladen."));

        download(h, header(0xFF, 29, 9 * 100) + blocks(100, 0xFF));
        const QString archived = FormHarness::archived().value(0);
        EXPECT_EQ(a->flight().lastBlock, 99);
        EXPECT_EQ(a->range(), (BlockRange{0, 99}));
        EXPECT_EQ(a->plot->trackCount(), 7);
        EXPECT_EQ(
            a->windowTitle(),
            QStringLiteral("Flugauswertung – %1 – Wolkenbuch").arg(QFileInfo(archived).fileName()));

        // The main window's markers set the range there; a range marked there stays there.
        const QImage chart = f.Image1->bitmap().copy();
        clickChart(f, Qt::LeftButton, 100);
        clickChart(f, Qt::RightButton, 400);
        EXPECT_EQ(a->range(), (BlockRange{f.range().selectionStart, f.range().selectionEnd}));
        const RangeSelection marked = f.range();
        const QImage markedChart = f.Image1->bitmap().copy();
        EXPECT_NE(markedChart, chart);
        emit a->rangeSelected(3, 7);
        a->setRange(3, 7);
        EXPECT_EQ(f.range(), marked);
        EXPECT_EQ(f.Image1->bitmap(), markedChart);

        // A second open brings the same window back.
        a->hide();
        QTest::mouseClick(f.analysisButton, Qt::LeftButton);
        EXPECT_EQ(f.analysisWindow(), a);
        EXPECT_TRUE(a->isVisible());

        // "zum Anfang" leaves no flight to look at.
        h.click(f.ResetButton1);
        EXPECT_EQ(shownText(*a), QStringLiteral("Kein Flug geladen."));
    }
}

TEST(WindowAnalysis, AnOpenedFlightAndANewDownloadReplaceTheOneShown) {
    FormHarness h;
    TForm1& f = *h.form;
    download(h, header(0x03, 12, 9 * 20) + blocks(20, 0x03));
    h.click(f.analysisButton);
    AnalysisWindow* a = f.analysisWindow();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->plot->trackCount(), 1); // Höhe alone
    const QString file = FormHarness::archivePath(FormHarness::archived().value(0));
    h.click(f.ResetButton1);

    h.boxes.openAnswer = file;
    h.click(f.openButton);
    const int last = f.recording().lastBlock;
    EXPECT_EQ(a->flight().lastBlock, last);
    EXPECT_EQ(a->range(), (BlockRange{0, last}));

    // A new download shows no flight while it runs and the new one when it ends.
    h.click(f.ResetButton1);
    download(h, header(0x07, 12, 9 * 30) + blocks(30, 0x07));
    EXPECT_EQ(a->flight().lastBlock, f.recording().lastBlock);
    EXPECT_GT(a->flight().lastBlock, last);
    EXPECT_EQ(a->plot->trackCount(), 2);
}

TEST(WindowAnalysis, ClosesWithTheMainWindow) {
    FormHarness h;
    TForm1& f = *h.form;
    h.click(f.analysisButton);
    QPointer<AnalysisWindow> a = f.analysisWindow();
    ASSERT_TRUE(a && a->isVisible());
    h.click(f.ExitButton);
    EXPECT_FALSE(f.isVisible());
    EXPECT_FALSE(a && a->isVisible());
    h.form.reset();
    EXPECT_FALSE(a);
}

TEST(WindowAnalysis, TheFlightIsNamedByItsDownloadNotByWhenTheWindowOpened) {
    struct Case {
        const char* what;
        bool archived;
    };
    for (const Case c : {Case{"archived", true}, Case{"not archived", false}}) {
        SCOPED_TRACE(c.what);
        FormHarness h;
        TForm1& f = *h.form;
        if (!c.archived) {
            // A file where the archive's folder should be: the flight cannot be archived.
            ASSERT_TRUE(QDir().mkpath(QFileInfo(archiveFolder()).path()));
            QFile blocker(archiveFolder());
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        const QDateTime before = QDateTime::currentDateTime();
        download(h, header(0x03, 12, 9 * 20) + blocks(20, 0x03));
        const QDateTime after = QDateTime::currentDateTime();
        EXPECT_EQ(f.archiveLabel->text().startsWith(QStringLiteral("Archiviert: ")), c.archived);
        h.click(f.analysisButton);
        AnalysisWindow* a = f.analysisWindow();
        ASSERT_TRUE(a);
        h.boxes.saveAnswer.clear();
        a->pdfAction->trigger();
        if (c.archived) {
            // The archive's name is the time the download ended.
            ASSERT_EQ(FormHarness::archived().size(), 1);
            const QString stem = QFileInfo(FormHarness::archived().value(0)).completeBaseName();
            EXPECT_EQ(a->flightTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")), stem);
            EXPECT_EQ(h.boxes.saveRequests, QStringList{"Flug " + stem + ".pdf"});
        } else {
            // The download's end names it, not the time the window opened.
            EXPECT_TRUE(a->flightTime() >= before && a->flightTime() <= after)
                << a->flightTime().toString().toStdString();
            const QString when = a->flightTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
            EXPECT_EQ(a->windowTitle(),
                      QStringLiteral("Flugauswertung – Flug vom %1 – Wolkenbuch").arg(when));
            EXPECT_EQ(h.boxes.saveRequests,
                      QStringList{"Flug " +
                                  a->flightTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")) +
                                  ".pdf"});
        }
    }
}

TEST(WindowAnalysis, MotorSettingsWithoutAModelAreTheUsersDefaultInTheNextWindow) {
    const MotorDefault none;
    FormHarness h;
    download(h, header(0xFF, 12, 9 * 100) + blocks(100, 0xFF));
    const QString file = FormHarness::archivePath(FormHarness::archived().value(0));
    AnalysisWindow* a = &openAnalysis(h);
    ASSERT_EQ(a->motorPanel->channel->currentText(), QStringLiteral("kein"));
    QTest::keyClick(a, Qt::Key_K, Qt::AltModifier);
    ASSERT_EQ(QApplication::focusWidget(), a->motorPanel->channel);
    QTest::keyClick(a->motorPanel->channel, Qt::Key_Down);
    ASSERT_EQ(a->motorPanel->channel->currentText(), QStringLiteral("RC1"));
    typeThreshold(*a, 77);
    EXPECT_EQ(loadUserLaunchDefault(), (LaunchSettings{Channel::Rc1, 77, {}}));

    // The next program's window shows the flight with them.
    h.create();
    openFile(h, file);
    a = &openAnalysis(h);
    EXPECT_EQ(a->motorPanel->channel->currentText(), QStringLiteral("RC1"));
    EXPECT_EQ(a->motorPanel->threshold->value(), 77);
    EXPECT_EQ(a->motorPanel->thresholdSource->text(), QStringLiteral("eigene Vorgabe"));
    EXPECT_EQ(a->launch().threshold, 77);
}

TEST(WindowAnalysis, MotorSettingsOfAFlightWithAModelAreKeptWithTheModelInTheBook) {
    const MotorDefault rc1(1);
    FormHarness h;
    TForm1& f = *h.form;
    // The window is asked about a flight before there is an archive (and a book).
    std::vector<DataBlock> outside;
    for (int k = 0; k < 50; ++k)
        outside.push_back(flighttest::sample(k));
    const QString outsideFile = archiveRecording(flighttest::recordingOf(0xFF, 12, outside),
                                                 QDateTime::currentDateTime(), h.path("aussen"));
    AnalysisWindow* a = &openAnalysis(h);
    openFile(h, outsideFile);
    ASSERT_EQ(a->flight().lastBlock, 49);
    ASSERT_FALSE(QFileInfo::exists(archiveFolder()));

    // Two downloads; the book gives the first a model.
    download(h, header(0xFF, 12, 9 * 100) + blocks(100, 0xFF));
    const QString withModel = FormHarness::archivePath(FormHarness::archived().value(0));
    h.click(f.ResetButton1);
    download(h, header(0xFF, 12, 9 * 120) + blocks(120, 0xFF, 7));
    ASSERT_EQ(FormHarness::archived().size(), 2);
    QString other = FormHarness::archivePath(FormHarness::archived().value(0));
    if (other == withModel) other = FormHarness::archivePath(FormHarness::archived().value(1));
    {
        Logbook book;
        ASSERT_TRUE(book.open(archiveFolder()).usable());
        book.setLaunchDefault(loadUserLaunchDefault());
        book.editAt(withModel, {QStringLiteral("Ava")});
    }
    ASSERT_TRUE(bookRow(other) && bookRow(other)->motorRuns);

    openFile(h, withModel);
    a->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(a));
    EXPECT_EQ(a->motorPanel->channel->currentText(), QStringLiteral("RC1"));
    typeThreshold(*a, 77);
    EXPECT_EQ(a->motorPanel->thresholdSource->text(), QStringLiteral("Vorgabe des Modells Ava"));
    {
        Logbook book;
        ASSERT_TRUE(book.open(archiveFolder()).usable());
        EXPECT_EQ(book.modelSettings(QStringLiteral("Ava")), (ModelSettings{{}, 77, {}}));
    }
    EXPECT_EQ(loadUserLaunchDefault(), (LaunchSettings{Channel::Rc1, {}, {}}));
    // The book's launch figures still follow the user's channel, for both flights.
    for (const QString& path : {withModel, other}) {
        SCOPED_TRACE(path.toStdString());
        const std::optional<FlightRow> row = bookRow(path);
        ASSERT_TRUE(row);
        EXPECT_TRUE(row->motorRuns);
    }

    // In the next program's window the model's flight has the model's threshold, the other one
    // the middle of the channel.
    h.create();
    openFile(h, withModel);
    a = &openAnalysis(h);
    EXPECT_EQ(a->motorPanel->threshold->value(), 77);
    EXPECT_EQ(a->motorPanel->thresholdSource->text(), QStringLiteral("Vorgabe des Modells Ava"));
    openFile(h, other);
    EXPECT_NE(a->motorPanel->threshold->value(), 77);
    EXPECT_EQ(a->motorPanel->thresholdSource->text(), QStringLiteral("Mitte des Kanals"));
}

// The report names the model and the place the pilot noted in the flight book, and nothing for a
// flight without them.
TEST(WindowAnalysis, TheReportNamesTheModelAndThePlaceFromTheBook) {
    const MotorDefault none;
    FormHarness h;
    download(h, header(0xFF, 12, 9 * 100) + blocks(100, 0xFF));
    AnalysisWindow& a = openAnalysis(h);
    const auto labels = [&a] {
        QStringList out;
        for (const ReportLine& l : a.report().heading)
            out << l.label + u'=' + l.value;
        return out.mid(0, 3);
    };
    EXPECT_TRUE(labels()[1].startsWith(QStringLiteral("Datei=")));

    const QString file = FormHarness::archivePath(FormHarness::archived().value(0));
    {
        Logbook book;
        ASSERT_TRUE(book.open(archiveFolder()).usable());
        book.editAt(file, {QStringLiteral("Ava"), QStringLiteral("Heide")});
    }
    EXPECT_EQ(labels().mid(1), QStringList({"Modell=Ava", "Ort=Heide"}));
}
