// Flights compared from the main window: chosen in the flight book, they open in the analysis
// window after the main window's flight, whose pixels, markers and flight never change through
// the comparison; a new flight in the main window replaces only the first.
#include "WindowSteps.h"

#include "app/analysis/AnalysisWindow.h"
#include "app/analysis/FlightPlot.h"
#include "app/book/LogbookWindow.h"
#include "app/common/ChannelUnits.h"
#include "flightdata/FlightFile.h"
#include "logbook/Logbook.h"
#include "support/FlightBuilder.h"

#include <QRadioButton>
#include <QSettings>
#include <QTableView>
#include <QTableWidget>
#include <gtest/gtest.h>

using namespace windowtest;

namespace {
// Code 12, Höhe and the motor on RC2: on from block on to off, climbing, then a glide.
Recording bookGlider(int on, int off, int count) {
    return flighttest::MotorGlider{
        .blocks = count, .motorRuns = {{on, off}}, .climbs = {{on, off, 4}}, .glideFrom = off}
        .recording();
}

// RC2 as the user's motor channel for the test's flights, gone after it.
struct MotorOnRc2 {
    MotorOnRc2() { userSettings()->setValue(QStringLiteral("motor/channel"), 2); }
    ~MotorOnRc2() { userSettings()->remove(QStringLiteral("motor")); }
};
} // namespace

TEST(WindowCompare, FlightsChosenInTheBookAreComparedAndTheMainWindowNeverChanges) {
    const MotorOnRc2 motor;
    FormHarness h;
    TForm1& f = *h.form;
    const int stops[] = {40, 70, 25};
    QStringList files;
    for (int i = 0; i < 3; ++i)
        files << archiveRecording(bookGlider(stops[i] - 25 + 5 * i, stops[i], 150),
                                  QDateTime(QDate(2026, 6, 14), QTime(10 + i, 0)));
    Logbook book;
    ASSERT_TRUE(book.open(archiveFolder()).usable());
    book.scan();

    h.boxes.openAnswer = files[0];
    h.click(f.openButton);
    h.click(f.analysisButton);
    AnalysisWindow* a = f.analysisWindow();
    ASSERT_TRUE(a);
    const auto mainWindow = [&] { return f.grab().toImage(); };
    const QImage before = mainWindow();
    const RangeSelection range = f.range();

    // All three chosen in the book, "Vergleichen": the main window's stays the first.
    h.click(f.logbookButton);
    LogbookWindow* logbook = f.logbookWindow();
    ASSERT_TRUE(logbook);
    logbook->reload();
    logbook->table->setFocus();
    logbook->table->selectAll();
    logbook->compareAction->trigger();
    ASSERT_EQ(a->flightCount(), 3);
    EXPECT_EQ(a->flightFacts(0).file, files[0]);
    EXPECT_TRUE(h.boxes.errors.isEmpty()) << h.boxes.errors.join('\n').toStdString();

    // At the motor's stop the three stops are at time 0.
    a->alignMotorStop->click();
    QCoreApplication::processEvents();
    for (int i = 0; i < 3; ++i) {
        const AnalysisWindow::FlightFacts facts = a->flightFacts(i);
        const int stop = stops[files.indexOf(facts.file)];
        ASSERT_TRUE(facts.offset) << i;
        EXPECT_NEAR(*facts.offset, stop * double(samplePeriod(12)), 1e-9);
    }
    EXPECT_EQ(mainWindow(), before);
    if (qEnvironmentVariableIsSet("WOLKENBUCH_SHOTS")) {
        a->resize(1200, 860);
        QCoreApplication::processEvents();
        a->plot->replot(QCustomPlot::rpImmediateRefresh);
        a->grab().save(qEnvironmentVariable("WOLKENBUCH_SHOTS") + "/compare-window.png");
    }

    // Hiding, marking a range and removing there change nothing here.
    a->setFlightShown(0, false);
    a->setFlightShown(0, true);
    a->plot->setFocus();
    QTest::keyClick(a->plot, Qt::Key_Right, Qt::ControlModifier);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(a->plot, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
    a->removeFlight(2);
    EXPECT_EQ(mainWindow(), before);
    EXPECT_EQ(f.range(), range);
    EXPECT_EQ(f.flightFile(), files[0]);

    // A new download replaces the first flight only.
    h.click(f.ResetButton1);
    download(h, flighttest::header(0x03, 12, 9 * 30) + flighttest::blocks(30, 0x03));
    ASSERT_EQ(a->flightCount(), 2);
    EXPECT_EQ(a->flight().lastBlock, f.recording().lastBlock);
    EXPECT_NE(a->flightFacts(0).file, files[0]);
    EXPECT_EQ(a->flightFacts(1).file, files[2]); // newest first in the book
}
