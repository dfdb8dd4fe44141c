// The analysis window, headless: driven by keys, the wheel, drags and its dialogs, and read back
// from what it shows: the tracks and their axes, the cursor's readout, the statistics, and the
// files it writes.
#include "PlotSteps.h"
#include "app/analysis/AnalysisWindow.h"
#include "app/analysis/FlightPlot.h"
#include "app/analysis/UnitsDialog.h"
#include "app/common/ChannelUnits.h"
#include "flightdata/ChartGeometry.h"
#include "flightdata/CsvFormat.h"
#include "flightdata/FlightFile.h"
#include "support/ExternalTools.h"
#include "support/FakeDialogs.h"
#include "support/FileContents.h"
#include "support/FlightStreams.h"
#include "support/SystemNames.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
using flighttest::channelBlock;
using flighttest::climbAndSink;
using flighttest::recordingOf;

// Ten minutes at code 29 (1.0166 s a block), all channels.
Recording tenMinutes() {
    std::vector<DataBlock> blocks;
    for (int i = 0; i <= 600; ++i)
        blocks.push_back(channelBlock(unsigned(1000 + i % 100), 300, 2000, 100, 110, 120, 130));
    return recordingOf(0xFF, 29, blocks);
}

class Analysis : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    FakeDialogs answers;
    std::unique_ptr<AnalysisWindow> window;
    FlightPlot* plot = nullptr;

    void SetUp() override {
        const std::unique_ptr<QSettings> s = userSettings();
        s->clear();
        s->sync();
    }

    void open(const Recording& r, int first, int last, const QString& file = "flug.csv",
              int width = 1000) {
        window = std::make_unique<AnalysisWindow>(&answers);
        plot = window->plot;
        window->resize(width, 700);
        window->showFlight(r, first, last, file.isEmpty() ? QString() : dir.filePath(file));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        redraw();
    }
    void redraw() { plot->replot(QCustomPlot::rpImmediateRefresh); }
    void activate() {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // What the window shows of the statistics of its range.
    QString statisticsShown() const {
        return window->rangeLabel->text() + u'\n' + statsRows().join(u'\n') + u'\n' +
               window->altitudeLabel->text();
    }

    QStringList trackTitles() const {
        QStringList t;
        for (int i = 0; i < plot->trackCount(); ++i)
            t << plot->trackRect(i)->axis(QCPAxis::atLeft)->label();
        return t;
    }
    QStringList timeLabels() {
        redraw();
        return plot->timeAxis()->tickVectorLabels().toList();
    }
    QStringList valueLabels(int track) {
        redraw();
        return plot->trackRect(track)->axis(QCPAxis::atLeft)->tickVectorLabels().toList();
    }
    QStringList statsRows() const {
        QStringList rows;
        const QTableWidget* t = window->statsTable;
        for (int r = 0; r < t->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < t->columnCount(); ++c)
                cells << t->item(r, c)->text();
            rows << cells.join(u'|');
        }
        return rows;
    }
    TimeSpan view() const { return plot->view(); }
    double end() const { return plot->view().upper; }

    // The point over a track at a time (not rounded to a pixel, so it names the time exactly).
    QPointF at(double seconds, int track = 0) const {
        return {plot->timeAxis()->coordToPixel(seconds),
                double(plot->trackRect(track)->rect().center().y())};
    }
    void mouse(QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers mods = Qt::NoModifier) {
        mouseOn(plot, type, pos, button, buttons, mods);
    }
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        dragOn(plot, from, to, mods);
    }
    void wheel(QPointF pos, int steps) {
        QWheelEvent e(pos, plot->mapToGlobal(pos), QPoint(), QPoint(0, 120 * steps), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(plot, &e);
    }
};

void expectView(TimeSpan v, double lower, double upper) {
    EXPECT_NEAR(v.lower, lower, 1e-6);
    EXPECT_NEAR(v.upper, upper, 1e-6);
}
} // namespace

TEST_F(Analysis, OneTrackPerChannelTheHeaderRecorded) {
    struct Case {
        uint8_t flags;
        QStringList titles;
    };
    const Case cases[] = {
        {0x03, {"Höhe"}},
        {0x30, {"RC1", "RC2"}},
        {0xFF, {"Höhe", "Speed", "AD2", "RC1", "RC2", "RC3", "RC4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.flags));
        open(recordingOf(c.flags, 29,
                         std::vector<DataBlock>(50, channelBlock(100, 200, 300, 1, 2, 3, 4))),
             0, 49);
        EXPECT_EQ(trackTitles(), c.titles);
        EXPECT_TRUE(plot->isVisible());
        // Only the last track carries the time labels.
        for (int i = 0; i < plot->trackCount(); ++i)
            EXPECT_EQ(plot->trackRect(i)->axis(QCPAxis::atBottom)->tickLabels(),
                      i == plot->trackCount() - 1);
    }

    // The high nibbles alone are no channel: nothing to draw, but the blocks can still be
    // exported.
    open(recordingOf(0x01, 29, std::vector<DataBlock>(50)), 0, 49);
    EXPECT_EQ(plot->trackCount(), 0);
    EXPECT_FALSE(plot->isVisible());
    EXPECT_EQ(window->emptyLabel->text(), "Der Flug enthält keinen aufgezeichneten Kanal.");
    EXPECT_FALSE(window->pdfAction->isEnabled());
    EXPECT_TRUE(window->csvAction->isEnabled());

    // A recording without blocks (as the main window holds before any download).
    open(Recording{}, 0, 0);
    EXPECT_EQ(window->emptyLabel->text(), "Kein Flug geladen.");
    EXPECT_FALSE(window->csvAction->isEnabled());
    EXPECT_EQ(window->rangeLabel->text(), "");
}

TEST_F(Analysis, AnOpenedFlightShowsTheChannelsItsFileNames) {
    Recording written = climbAndSink();
    written.header.flags = 0x0B; // Höhe and AD2
    const auto read = parseFlightCsv(QByteArray::fromStdString(csvText(written, 0, 7)));
    ASSERT_TRUE(std::holds_alternative<Recording>(read));
    open(std::get<Recording>(read), 0, 7);
    EXPECT_EQ(trackTitles(), QStringList({"Höhe", "AD2"}));
    EXPECT_EQ(statsRows(), QStringList({"Höhe|10|20|14,5", "AD2|0|0|0,0"}));
}

TEST_F(Analysis, TimeAxisInMinutesAndHoursAndValueAxesInTheChannelsUnits) {
    // 4000 blocks at code 29: 1:07:46.
    std::vector<DataBlock> blocks;
    for (unsigned i = 0; i < 4000; ++i)
        blocks.push_back(channelBlock(i));
    open(recordingOf(0x03, 29, blocks), 0, 3999, "flug.csv", 1150);
    ASSERT_GE(plot->width(), 770); // seven to eight labels: ten minutes apart
    ASSERT_LT(plot->width(), 990);
    // The axis is titled after what its labels show: hours once a label reaches one.
    const auto axisTitle = [this] { return plot->timeAxis()->label(); };
    EXPECT_EQ(timeLabels(),
              QStringList({"0:00", "10:00", "20:00", "30:00", "40:00", "50:00", "1:00:00"}));
    EXPECT_EQ(axisTitle(), "Zeit (h:min:s)");
    plot->setView({3590, 3610});
    EXPECT_EQ(timeLabels(), QStringList({"59:50", "59:55", "1:00:00", "1:00:05", "1:00:10"}));
    EXPECT_EQ(axisTitle(), "Zeit (h:min:s)");
    plot->setView({3000, 3595});
    timeLabels();
    EXPECT_EQ(axisTitle(), "Zeit (min:s)");
    // Narrower than four blocks is widened to them, around the same middle.
    plot->setView({60, 61});
    EXPECT_EQ(timeLabels(), QStringList({"0:59", "1:00", "1:01", "1:02"}));
    EXPECT_EQ(axisTitle(), "Zeit (min:s)");

    // The value axis fits the values shown, in counts...
    plot->setView({0, 100});
    QStringList counts = valueLabels(0);
    ASSERT_GE(counts.size(), 3);
    for (const QString& l : counts) {
        bool ok = false;
        const int v = l.toInt(&ok);
        EXPECT_TRUE(ok && v >= -10 && v <= 110) << l.toStdString();
    }
    // ... and in the user's unit, with a decimal comma.
    ChannelUnits km;
    km[0] = {0.001, 0, QStringLiteral("km")};
    window->applyUnits(km);
    EXPECT_EQ(trackTitles(), QStringList{"Höhe [km]"});
    const QStringList kmLabels = valueLabels(0);
    ASSERT_GE(kmLabels.size(), 3);
    for (const QString& l : kmLabels) {
        const std::optional<double> v = parseDecimal(l);
        EXPECT_TRUE(v && *v >= -0.01 && *v <= 0.11) << l.toStdString();
    }
    EXPECT_TRUE(kmLabels.join("").contains(u',')) << kmLabels.join(" ").toStdString();
}

TEST_F(Analysis, KeysWheelAndDragZoomAndPanWithinTheFlight) {
    open(tenMinutes(), 0, 600);
    const double e = 600 * static_cast<double>(samplePeriod(29));
    expectView(view(), 0, e);

    QTest::keyClick(plot, Qt::Key_Plus);
    expectView(view(), e / 2 - e / 3, e / 2 + e / 3);
    QTest::keyClick(plot, Qt::Key_Right);
    const double w = e * 2 / 3;
    expectView(view(), e / 6 + w / 10, e * 5 / 6 + w / 10);
    QTest::keyClick(plot, Qt::Key_Minus); // wider than the flight: the flight
    expectView(view(), 0, e);
    QTest::keyClick(plot, Qt::Key_Left); // nothing left of the start
    expectView(view(), 0, e);

    // The wheel zooms around the time under the mouse: it stays where it was.
    const QPointF p = at(100);
    wheel(p, 1);
    expectView(view(), 100 - 100 / 1.5, 100 + (e - 100) / 1.5);
    EXPECT_NEAR(plot->timeAxis()->coordToPixel(100), p.x(), 1e-6);

    // A drag pans: the time under the mouse follows it.
    bool marked = false;
    QObject::connect(window.get(), &AnalysisWindow::rangeSelected, [&] { marked = true; });
    const TimeSpan before = view();
    drag(at(300), at(250));
    EXPECT_NEAR(view().lower, before.lower + 50, 1.0); // the drag counts whole pixels
    EXPECT_NEAR(view().upper - view().lower, before.upper - before.lower, 1e-6);
    drag(at(200), at(200) + QPointF(5000, 0)); // far past the start
    EXPECT_NEAR(view().lower, 0, 1e-9);
    EXPECT_FALSE(marked);
    EXPECT_EQ(window->range(), (BlockRange{0, 600}));

    window->fitAction->trigger();
    expectView(view(), 0, e);
}

TEST_F(Analysis, ShiftDragMarksTheRangeAndTheLatestRangeWins) {
    open(tenMinutes(), 0, 600);
    std::vector<BlockRange> marked;
    QObject::connect(window.get(), &AnalysisWindow::rangeSelected, [&](int first, int last) {
        marked.push_back({first, last});
    });
    const double p = static_cast<double>(samplePeriod(29));
    const TimeSpan before = view();

    drag(at(197 * p), at(98 * p), Qt::ShiftModifier); // right to left
    ASSERT_EQ(marked.size(), 1u);
    EXPECT_EQ(marked[0], (BlockRange{98, 197}));
    EXPECT_EQ(window->range(), (BlockRange{98, 197}));
    EXPECT_EQ(window->rangeLabel->text(),
              "Bereich 1:39,63 bis 3:20,27 (Blöcke 98 bis 197)\nDauer 1:40,64");
    EXPECT_EQ(view(), before); // the view stays

    // A Shift-click marks nothing.
    drag(at(300 * p), at(300 * p) + QPointF(1, 0), Qt::ShiftModifier);
    EXPECT_EQ(marked.size(), 1u);
    EXPECT_EQ(window->range(), (BlockRange{98, 197}));

    // The main window's range replaces it, and is not reported back.
    window->setRange(500, 10);
    EXPECT_EQ(window->range(), (BlockRange{10, 500}));
    window->setRange(-5, 9999);
    EXPECT_EQ(window->range(), (BlockRange{0, 600}));
    EXPECT_EQ(marked.size(), 1u);

    // Zoomed in to single blocks, a drag within one block marks a range of zero length.
    plot->setView({100 * p, 104 * p});
    drag(at(101.9 * p), at(102.1 * p), Qt::ShiftModifier);
    ASSERT_EQ(marked.size(), 2u);
    EXPECT_EQ(marked[1], (BlockRange{102, 102}));
    EXPECT_EQ(window->rangeLabel->text(),
              "Bereich 1:43,69 bis 1:43,69 (Blöcke 102 bis 102)\nDauer 0:00,00");
}

TEST_F(Analysis, KeysAloneMarkTheRangeTheMouseMarks) {
    const double p = static_cast<double>(samplePeriod(29));
    open(tenMinutes(), 0, 600);
    drag(at(197 * p), at(98 * p), Qt::ShiftModifier);
    ASSERT_EQ(window->range(), (BlockRange{98, 197}));
    const QString byMouse = statisticsShown();

    open(tenMinutes(), 0, 600);
    activate();
    std::vector<BlockRange> marked;
    QObject::connect(window.get(), &AnalysisWindow::rangeSelected, [&](int first, int last) {
        marked.push_back({first, last});
    });
    ASSERT_EQ(QApplication::focusWidget(), plot);
    const TimeSpan whole = view();

    // The cursor shows in the middle of the view, and the readout follows it.
    press(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(plot->cursorBlock(), 300);
    EXPECT_EQ(window->readout->text(), readoutText(window->flight(), 300, window->units()));
    // PgUp moves it a tenth of the view (61 s, 60 blocks), ← one block.
    press(Qt::Key_PageUp, Qt::ControlModifier, 3);
    EXPECT_EQ(plot->cursorBlock(), 120);
    press(Qt::Key_Left, Qt::ControlModifier, 22);
    EXPECT_EQ(plot->cursorBlock(), 98);
    EXPECT_EQ(window->readout->text(), readoutText(window->flight(), 98, window->units()));
    EXPECT_TRUE(marked.empty());

    // With Shift the cursor marks the range from where it stood, as a Shift-drag does.
    press(Qt::Key_PageDown, Qt::ControlModifier | Qt::ShiftModifier);
    press(Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier, 39);
    ASSERT_FALSE(marked.empty());
    EXPECT_EQ(marked.back(), (BlockRange{98, 197}));
    EXPECT_EQ(window->range(), (BlockRange{98, 197}));
    EXPECT_EQ(statisticsShown(), byMouse);
    EXPECT_EQ(view(), whole); // marking moves no view

    // Moving without Shift lets go of the start; the next range starts where the cursor is.
    press(Qt::Key_Right, Qt::ControlModifier, 3);
    press(Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier, 2);
    EXPECT_EQ(marked.back(), (BlockRange{198, 200}));

    // Zoomed in, the view follows the cursor past its edge, and ←/→ still pan.
    press(Qt::Key_Plus, Qt::NoModifier, 4);
    const TimeSpan zoomed = view();
    press(Qt::Key_PageDown, Qt::ControlModifier, 20);
    const double cursorTime = *plot->cursorBlock() * p;
    EXPECT_GT(view().lower, zoomed.lower);
    EXPECT_TRUE(cursorTime >= view().lower && cursorTime <= view().upper)
        << cursorTime << " in " << view().lower << ".." << view().upper;
    const TimeSpan followed = view();
    press(Qt::Key_Left);
    EXPECT_LT(view().lower, followed.lower);
}

TEST_F(Analysis, EveryActionHasAShortcutInItsTooltipAndTabReachesEveryControl) {
    open(climbAndSink(), 0, 7, "flug.csv", 1150);
    activate();
    auto* bar = window->findChild<QToolBar*>("analysisToolBar");
    ASSERT_TRUE(bar);

    // Tab goes round the toolbar in the order shown, and back to the chart.
    QWidgetList expected;
    for (QAction* a : {window->fitAction, window->zoomInAction, window->zoomOutAction,
                       window->unitsAction, window->csvAction})
        expected << bar->widgetForAction(a);
    expected << window->csvFormat;
    for (QAction* a : {window->pngAction, window->pdfAction, window->printAction})
        expected << bar->widgetForAction(a);
    expected << plot;
    ASSERT_EQ(QApplication::focusWidget(), plot);
    QWidgetList reached;
    for (int i = 0; i < expected.size(); ++i) {
        press(Qt::Key_Tab);
        reached << QApplication::focusWidget();
    }
    EXPECT_EQ(reached, expected);
    // Shift+Tab goes back; Space presses the button that has the focus.
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), bar->widgetForAction(window->printAction));
    press(Qt::Key_Backtab, Qt::ShiftModifier, 4);
    EXPECT_EQ(QApplication::focusWidget(), bar->widgetForAction(window->csvAction));
    press(Qt::Key_Space);
    EXPECT_EQ(answers.saveRequests.size(), 1);

    // In a narrow window the buttons that do not fit are behind the toolbar's extension button,
    // and Tab reaches it after the others.
    window->resize(600, 700);
    auto* more = bar->findChild<QToolButton*>("qt_toolbar_ext_button");
    ASSERT_TRUE(more);
    ASSERT_TRUE(QTest::qWaitFor([&] { return more->isVisible(); }));
    plot->setFocus();
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), more);
    window->resize(1150, 700);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !more->isVisible(); }));

    struct Case {
        QAction* action;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char* shown;
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Case cases[] = {
        {window->fitAction, Qt::Key_Home, {}, "(Pos1)"},
        {window->zoomInAction, Qt::Key_Plus, {}, "(+ oder Strg++)"},
        {window->zoomOutAction, Qt::Key_Minus, {}, "(− oder Strg+−)"},
        {window->unitsAction, Qt::Key_E, ctrl, "(Strg+E)"},
        {window->csvAction, Qt::Key_T, ctrl, "(Strg+T)"},
        {window->pngAction, Qt::Key_I, ctrl, "(Strg+I)"},
        {window->pdfAction, Qt::Key_P, ctrl | Qt::ShiftModifier, "(Strg+Umschalt+P)"},
        {window->printAction, Qt::Key_P, ctrl, "(Strg+P)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_TRUE(c.action->toolTip().endsWith(QString::fromUtf8(c.shown)))
            << c.action->toolTip().toStdString();
        QSignalSpy triggered(c.action, &QAction::triggered);
        press(c.key, c.mods);
        EXPECT_EQ(triggered.size(), 1);
        if (window->unitsDialog()) {
            window->unitsDialog()->reject();
            activate();
        }
    }
    EXPECT_TRUE(answers.errors.isEmpty());

    // No key does two things.
    QList<QKeySequence> keys;
    for (QAction* a : window->actions())
        keys += a->shortcuts();
    for (const QKeySequence& k : keys)
        EXPECT_EQ(keys.count(k), 1) << k.toString().toStdString();

    // Esc and Ctrl+W close the window.
    for (const QKeySequence& close :
         {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        SCOPED_TRACE(close.toString().toStdString());
        window->show();
        activate();
        press(close[0].key(), close[0].keyboardModifiers());
        EXPECT_FALSE(window->isVisible());
    }
}

TEST_F(Analysis, CursorReadsOutTheTimeAndEveryChannel) {
    std::vector<DataBlock> blocks;
    for (unsigned i = 0; i < 8; ++i)
        blocks.push_back(channelBlock(10 + i, 0x123, 0x456, 1, 2, uint8_t(3 + i), 4));
    open(recordingOf(0xFF, 12, blocks), 0, 7);
    const double p = static_cast<double>(samplePeriod(12));
    EXPECT_TRUE(window->readout->text().startsWith("Die Maus über die Kurven führen"));

    // Nearer to block 3 than to block 2, over the fifth track.
    mouse(QEvent::MouseMove, at(2.6 * p, 4), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(plot->cursorBlock(), 3);
    EXPECT_EQ(window->readout->text(),
              "Zeit 0:01,47   Höhe 13   Speed 291   AD2 1110   RC1 1   RC2 2   RC3 6   RC4 4");
    window->applyUnits(flighttest::altitudeInMetres());
    EXPECT_EQ(window->readout->text(),
              "Zeit 0:01,47   Höhe 1,5 m   Speed 291   AD2 1110   RC1 1   RC2 2   RC3 6   RC4 4");

    // Off the tracks the cursor goes.
    mouse(QEvent::MouseMove, QPointF(2, 2), Qt::NoButton, Qt::NoButton);
    EXPECT_FALSE(plot->cursorBlock());
    EXPECT_TRUE(window->readout->text().startsWith("Die Maus über die Kurven führen"));
}

TEST_F(Analysis, StatisticsOfTheRange) {
    open(climbAndSink(), 0, 7);
    EXPECT_EQ(window->rangeLabel->text(),
              "Bereich 0:00,00 bis 0:03,44 (Blöcke 0 bis 7)\nDauer 0:03,44");
    EXPECT_EQ(statsRows(), QStringList({"Höhe|10|20|14,5", "Speed|5|5|5,0"}));
    EXPECT_EQ(window->altitudeLabel->text(), "Höhengewinn: 10\nGesamtanstieg: 12\n"
                                             "Höchste Steigrate: 9,2 je s\n"
                                             "Höchste Sinkrate: 6,1 je s");

    window->setRange(4, 4); // zero length
    EXPECT_EQ(window->rangeLabel->text(),
              "Bereich 0:01,97 bis 0:01,97 (Blöcke 4 bis 4)\nDauer 0:00,00");
    EXPECT_EQ(statsRows(), QStringList({"Höhe|20|20|20,0", "Speed|5|5|5,0"}));
    EXPECT_EQ(window->altitudeLabel->text(),
              "Höhengewinn: 0\nGesamtanstieg: 0\n"
              "Höchste Steigrate: – (Bereich kürzer als eine Sekunde)\n"
              "Höchste Sinkrate: – (Bereich kürzer als eine Sekunde)");

    // Without Höhe there are no altitude figures.
    open(recordingOf(0x10, 29, {channelBlock(0, 0, 0, 7), channelBlock(0, 0, 0, 9)}), 0, 1);
    EXPECT_EQ(statsRows(), QStringList({"RC1|7|9|8,0"}));
    EXPECT_EQ(window->altitudeLabel->text(), "Höhe nicht aufgezeichnet.");

    // A flight of one block: a track with a span to show, and a range of zero length.
    open(recordingOf(0x03, 29, {channelBlock(1234)}), 0, 0);
    EXPECT_EQ(plot->trackCount(), 1);
    EXPECT_GT(view().upper, view().lower);
    EXPECT_EQ(window->rangeLabel->text(),
              "Bereich 0:00,00 bis 0:00,00 (Blöcke 0 bis 0)\nDauer 0:00,00");
    EXPECT_EQ(statsRows(), QStringList({"Höhe|1234|1234|1234,0"}));

    // In the user's units: every value of a channel with the decimals of its unit, the mean and
    // the rates with one more.
    struct Units {
        ChannelUnits units;
        QStringList rows;
        const char* altitude;
    };
    ChannelUnits fine;
    fine[channelIndex(Channel::Altitude)] = {0.1, 0, QStringLiteral("m")};
    fine[channelIndex(Channel::Speed)] = {0.001, 0, QStringLiteral("km/h")};
    const Units units[] = {
        {flighttest::altitudeInMetres(),
         {"Höhe [m]|0,0|5,0|2,25", "Speed|5|5|5,0"},
         "Höhengewinn: 5,0 m\nGesamtanstieg: 6,0 m\nHöchste Steigrate: 4,58 m/s\n"
         "Höchste Sinkrate: 3,05 m/s"},
        {fine,
         {"Höhe [m]|1,0|2,0|1,45", "Speed [km/h]|0,005|0,005|0,0050"},
         "Höhengewinn: 1,0 m\nGesamtanstieg: 1,2 m\nHöchste Steigrate: 0,92 m/s\n"
         "Höchste Sinkrate: 0,61 m/s"},
    };
    for (const Units& u : units) {
        open(climbAndSink(), 0, 7);
        window->applyUnits(u.units);
        EXPECT_EQ(statsRows(), u.rows);
        EXPECT_EQ(window->altitudeLabel->text(), QString::fromUtf8(u.altitude));
    }
}

TEST_F(Analysis, UnitsDialogRefusesAScaleOfZeroAndKeepsUnitsInTheUserSettings) {
    open(climbAndSink(), 0, 7);
    window->unitsAction->trigger();
    UnitsDialog* d = window->unitsDialog();
    ASSERT_TRUE(d && d->isVisible());
    const auto type = [](QLineEdit* field, const char* text) {
        field->clear();
        QTest::keyClicks(field, QString::fromUtf8(text));
    };
    const int h = channelIndex(Channel::Altitude);

    struct Refused {
        const char* scale;
        const char* unit;
        const char* error;
    };
    const Refused refused[] = {
        {"0", "m", "Höhe: Der Faktor darf nicht 0 sein."},
        {"0,0", "m", "Höhe: Der Faktor darf nicht 0 sein."},
        {"abc", "m", "Höhe: Der Faktor „abc“ ist keine Zahl."},
        {"1,5.2", "m", "Höhe: Der Faktor „1,5.2“ ist keine Zahl."},
    };
    for (const Refused& r : refused) {
        type(d->scaleEdits[h], r.scale);
        type(d->unitEdits[h], r.unit);
        QTest::mouseClick(d->okButton, Qt::LeftButton);
        EXPECT_TRUE(d->isVisible()) << r.scale;
        EXPECT_EQ(d->errorLabel->text(), QString::fromUtf8(r.error));
        EXPECT_TRUE(window->units()[h].isRaw());
    }
    EXPECT_FALSE(userSettings()->contains("units/altitude/scale"));

    type(d->scaleEdits[h], "0,5");
    type(d->offsetEdits[h], "-5");
    type(d->unitEdits[h], "m");
    QTest::mouseClick(d->okButton, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->unitsDialog(); })); // closed and gone
    EXPECT_EQ(window->units()[h], (ChannelUnit{0.5, -5, QStringLiteral("m")}));
    EXPECT_EQ(trackTitles(), QStringList({"Höhe [m]", "Speed"}));
    EXPECT_EQ(statsRows()[0], "Höhe [m]|0,0|5,0|2,25");

    // Kept in the user's settings file of the program, not in loggerc.ini.
    const std::unique_ptr<QSettings> s = userSettings();
    EXPECT_EQ(QFileInfo(s->fileName()).fileName(), "wolkenbuch.ini");
    EXPECT_TRUE(s->fileName().startsWith(userConfigFolder())) << s->fileName().toStdString();
    EXPECT_EQ(s->value("units/altitude/scale").toString(), "0.5");
    EXPECT_FALSE(s->contains("units/speed/scale")); // raw channels leave nothing
    AnalysisWindow again(&answers);
    EXPECT_EQ(again.units()[h], (ChannelUnit{0.5, -5, QStringLiteral("m")}));
    EXPECT_TRUE(again.unitsWarning->isHidden());

    // "Alle Rohwerte" and OK go back to counts.
    window->editUnits();
    QTest::mouseClick(window->unitsDialog()->rawButton, Qt::LeftButton);
    QTest::mouseClick(window->unitsDialog()->okButton, Qt::LeftButton);
    EXPECT_EQ(trackTitles(), QStringList({"Höhe", "Speed"}));
    EXPECT_FALSE(userSettings()->contains("units/altitude/scale"));
}

TEST_F(Analysis, StoredUnitsThatCannotBeUsedAreNamedAndKept) {
    {
        const std::unique_ptr<QSettings> s = userSettings();
        s->setValue("units/altitude/scale", "abc");
        s->setValue("units/speed/scale", "0");
        s->setValue("units/rc1/scale", "2");
        s->setValue("units/rc1/unit", "%");
        s->sync();
    }
    const QByteArray stored = readAll(userSettings()->fileName());
    open(climbAndSink(), 0, 7);
    EXPECT_FALSE(window->unitsWarning->isHidden());
    EXPECT_EQ(window->unitsWarning->text(),
              "Gespeicherte Einheit für Höhe nicht verwendet: Der Faktor „abc“ ist keine Zahl.\n"
              "Gespeicherte Einheit für Speed nicht verwendet: Der Faktor darf nicht 0 sein.");
    EXPECT_TRUE(window->units()[channelIndex(Channel::Altitude)].isRaw());
    EXPECT_EQ(window->units()[channelIndex(Channel::Rc1)], (ChannelUnit{2, 0, "%"}));
    EXPECT_EQ(statsRows()[0], "Höhe|10|20|14,5");
    window.reset();
    EXPECT_EQ(readAll(userSettings()->fileName()), stored);
}

TEST_F(Analysis, SpreadsheetOfTheRange) {
    open(climbAndSink(), 2, 4);
    const QByteArray bom("\xEF\xBB\xBF");
    answers.saveAnswer = dir.filePath("tabelle"); // ".csv" is added
    window->csvFormat->setCurrentIndex(0);
    window->csvAction->trigger();
    EXPECT_EQ(answers.saveFilters, QStringList{"Tabellen (*.csv)"});
    EXPECT_EQ(answers.saveRequests, QStringList{"flug Tabelle.csv"});
    EXPECT_EQ(readAll(dir.filePath("tabelle.csv")),
              bom + "Zeit [s];Höhe;Speed\r\n0,983;11;5\r\n1,474;15;5\r\n1,965;20;5\r\n");

    window->csvFormat->setCurrentIndex(1);
    window->applyUnits(flighttest::altitudeInMetres());
    answers.saveAnswer = dir.filePath("englisch.txt"); // a name with an extension keeps it
    window->csvAction->trigger();
    EXPECT_EQ(readAll(dir.filePath("englisch.txt")),
              bom + "Zeit [s],Höhe [m],Speed\r\n0.983,0.5,5\r\n1.474,2.5,5\r\n1.965,5.0,5\r\n");
    EXPECT_TRUE(answers.errors.isEmpty());

    // The flight's own file is not replaced by a table.
    QFile flightFile(dir.filePath("flug.csv"));
    ASSERT_TRUE(flightFile.open(QIODevice::WriteOnly));
    flightFile.write("7;12;8;0;0;0;0;\r\n");
    flightFile.close();
    answers.saveAnswer = dir.filePath("flug");
    window->csvAction->trigger();
    EXPECT_EQ(answers.errors, QStringList{"flug.csv ist die Datei des Flugs und wird nicht "
                                          "überschrieben. Bitte einen anderen Namen wählen."});
    EXPECT_EQ(readAll(dir.filePath("flug.csv")), "7;12;8;0;0;0;0;\r\n");

    // A write that fails says so; a cancel writes nothing.
    answers.errors.clear();
    answers.saveAnswer = dir.filePath("fehlt/tabelle.csv");
    window->csvAction->trigger();
    ASSERT_EQ(answers.errors.size(), 1);
    EXPECT_TRUE(answers.errors[0].contains("tabelle.csv")) << answers.errors[0].toStdString();
    answers.saveAnswer.clear();
    window->csvAction->trigger();
    EXPECT_EQ(answers.errors.size(), 1);
}

TEST_F(Analysis, TheFlightIsNamedByWhenItWasFlown) {
    const QDateTime downloaded(QDate(2026, 12, 16), QTime(18, 21, 44));
    const QDateTime modified(QDate(2026, 11, 2), QTime(10, 0, 5));
    struct Case {
        const char* file; // none: not kept in a file
        bool exists;      // the file is there, modified at `modified`
        QDateTime given;
        const char* title;
        const char* date; // in the report
        const char* stem; // of the proposed names
    };
    const Case cases[] = {
        // An archive's name is the download's end.
        {"2026-12-16 18-21-44.csv",
         true,
         {},
         "2026-12-16 18-21-44.csv",
         "16.12.2026 18:21:44",
         "Flug 2026-12-16 18-21-44"},
        {"2026-12-16 18-21-44 (2).csv",
         false,
         {},
         "2026-12-16 18-21-44 (2).csv",
         "16.12.2026 18:21:44",
         "Flug 2026-12-16 18-21-44 (2)"},
        // Any other file tells by its modification time; a name like a time that is none does
        // not count.
        {"mein flug.csv",
         true,
         {},
         "mein flug.csv",
         "02.11.2026 10:00:05 (Änderungszeit der Datei)",
         "mein flug"},
        {"2026-13-45 99-99-99.csv",
         true,
         {},
         "2026-13-45 99-99-99.csv",
         "02.11.2026 10:00:05 (Änderungszeit der Datei)",
         "2026-13-45 99-99-99"},
        {"fehlt.csv", false, {}, "fehlt.csv", "unbekannt", "fehlt"},
        // The time the caller knows comes first.
        {"mein flug.csv", true, downloaded, "mein flug.csv", "16.12.2026 18:21:44", "mein flug"},
        {nullptr, false, downloaded, "Flug vom 16.12.2026 18:21:44", "16.12.2026 18:21:44",
         "Flug 2026-12-16 18-21-44"},
        // Nothing tells: no time is made up.
        {nullptr, false, {}, "Flug (nicht gespeichert)", "unbekannt", "Flug"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        QString path;
        if (c.file) {
            path = dir.filePath(QString::fromUtf8(c.file));
            QFile::remove(path);
            if (c.exists) {
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write("1;29;1;0;0;0;0;\r\n");
                ASSERT_TRUE(f.flush());
                ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
            }
        }
        window = std::make_unique<AnalysisWindow>(&answers);
        window->showFlight(climbAndSink(), 0, 7, path, c.given);
        const QString title = QString::fromUtf8(c.title);
        EXPECT_EQ(window->windowTitle(), "Flugauswertung – " + title + " – Wolkenbuch");
        const FlightReport report = window->report();
        EXPECT_EQ(report.title, title);
        ASSERT_FALSE(report.heading.isEmpty());
        EXPECT_EQ(report.heading[0].label + ": " + report.heading[0].value,
                  "Datum: " + QString::fromUtf8(c.date));
        answers.saveRequests.clear();
        answers.saveFilters.clear();
        window->csvAction->trigger();
        window->pngAction->trigger();
        window->pdfAction->trigger();
        const QString stem = QString::fromUtf8(c.stem);
        EXPECT_EQ(answers.saveFilters,
                  QStringList({"Tabellen (*.csv)", "PNG-Bilder (*.png)", "PDF-Dokumente (*.pdf)"}));
        EXPECT_EQ(answers.saveRequests,
                  QStringList({stem + " Tabelle.csv", stem + ".png", stem + ".pdf"}));
    }

    // Archived after it was shown: the archive's name tells the time from then on.
    window->setFlightFile(dir.filePath("2026-12-16 18-21-44.csv"));
    EXPECT_EQ(window->flightTime(), downloaded);
    EXPECT_EQ(window->windowTitle(), "Flugauswertung – 2026-12-16 18-21-44.csv – Wolkenbuch");
}

TEST_F(Analysis, ChartAsPictureAsVectorPdfAndPrinted) {
    open(climbAndSink(), 2, 4, "2026-12-16 18-21-44.csv");
    const QString title =
        "2026-12-16 18-21-44.csv · 16.12.2026 18:21:44 · Bereich 0:00,98 bis 0:01,97 (Blöcke 2 "
        "bis 4)";
    EXPECT_EQ(window->titleLine(), title);

    // The picture: the title line over the chart as shown, the statistics under it.
    answers.saveAnswer = dir.filePath("bild");
    window->pngAction->trigger();
    const QImage png(dir.filePath("bild.png"));
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.text("Title"), title);
    const double ratio = plot->devicePixelRatioF();
    EXPECT_GE(png.width(), plot->width() * ratio);
    EXPECT_GT(png.height(), plot->height() * ratio * 1.2);
    const auto rowsWith = [&](const QColor& colour) {
        QList<int> rows;
        for (int y = 0; y < png.height(); ++y)
            for (int x = 0; x < png.width(); ++x)
                if (png.pixelColor(x, y) == colour) {
                    rows << y;
                    break;
                }
        return rows;
    };
    const QList<int> curve = rowsWith(QColor(0, 90, 200)); // the altitude
    ASSERT_FALSE(curve.isEmpty());
    const QList<int> text = rowsWith(plot->palette().color(QPalette::Text));
    ASSERT_FALSE(text.isEmpty());
    EXPECT_LT(text.first(), curve.first() - 20) << "a title line above the chart";
    EXPECT_GT(text.last(), plot->height() * ratio) << "the statistics below the chart";

    answers.saveAnswer = dir.filePath("bericht");
    window->pdfAction->trigger();
    answers.print = [this](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath("druck.pdf"));
        return true;
    };
    window->printAction->trigger();
    EXPECT_TRUE(answers.errors.isEmpty());

    for (const char* name : {"bericht.pdf", "druck.pdf"}) {
        SCOPED_TRACE(name);
        const QString pdf = dir.filePath(name);
        ASSERT_TRUE(readAll(pdf).startsWith("%PDF"));
        std::string skip;
        // NFKC: the "fl" of "Flug" comes out as a ligature. Lines as laid out, their spaces
        // made single.
        const QString layout = toolOutput("pdftotext", {"-layout", pdf, "-"}, skip)
                                   .normalized(QString::NormalizationForm_KC);
        const QString images = toolOutput("pdfimages", {"-list", pdf}, skip);
        if (!skip.empty()) GTEST_SKIP() << skip;
        QStringList lines;
        for (const QString& l : layout.split(u'\n'))
            lines << l.simplified();
        // The report as text: the flight, the facts, the chart's text, the statistics.
        const QStringList expected = {
            "2026-12-16 18-21-44.csv",
            "Datum 16.12.2026 18:21:44",
            "Datei " + QDir::toNativeSeparators(dir.filePath("2026-12-16 18-21-44.csv")),
            "Abtastintervall 0,4913 s",
            "Flugdauer 0:03,44 (8 Blöcke)",
            "Bereich 0:00,98 bis 0:01,97 (Blöcke 2 bis 4), Dauer 0:00,98",
            "Zeit (min:s)",
            "Statistik des Bereichs",
            "Kanal Minimum Maximum Mittel",
            "Höhe 11 20 15,3",
            "Speed 5 5 5,0",
            "Höhe im Bereich",
            "Höhengewinn Gesamtanstieg Höchste Steigrate Höchste Sinkrate",
            "9 9 9,2 je s -9,2 je s",
        };
        for (const QString& e : expected)
            EXPECT_TRUE(lines.contains(e)) << e.toStdString() << " in\n" << layout.toStdString();
        // No picture in it: "pdfimages -list" prints only its two heading lines.
        EXPECT_EQ(images.trimmed().split(u'\n').size(), 2) << images.toStdString();
    }
}

TEST_F(Analysis, TheReportWrapsALongNameAndTakesTheCallersLinesAndTables) {
    // 150 characters: words, and a run too long for a line.
    const QString name =
        "Thermikflug am Hang bei Westwind mit dem neuen Logger " + QString(92, u'x') + ".csv";
    ASSERT_EQ(name.size(), 150);
    open(climbAndSink(), 2, 4, name);
    ReportTable runs{"Motorläufe", {"Nr.", "Beginn", "Dauer"}, {}, {0, 1, 2}};
    for (int i = 1; i <= 40; ++i)
        runs.rows << QStringList{QString::number(i), "0:12,20", "0:30,50"};
    window->setReportAdditions({{"Modell", "Ventus 2cx"}, {"Ort", "Hahnweide"}}, {runs});
    answers.saveAnswer = dir.filePath("lang.pdf");
    window->pdfAction->trigger();
    ASSERT_TRUE(answers.errors.isEmpty());

    std::string skip;
    const QString pdf = dir.filePath("lang.pdf");
    const QString text =
        toolOutput("pdftotext", {pdf, "-"}, skip).normalized(QString::NormalizationForm_KC);
    const QString layout = toolOutput("pdftotext", {"-layout", pdf, "-"}, skip)
                               .normalized(QString::NormalizationForm_KC);
    if (!skip.empty()) GTEST_SKIP() << skip;
    // Text off the page is not extracted: the whole name is there, wrapped over lines, and the
    // facts after it.
    QString joined = text;
    joined.remove(QRegularExpression("\\s"));
    QString whole = name;
    whole.remove(u' ');
    EXPECT_TRUE(joined.contains(whole)) << text.toStdString();
    EXPECT_GE(text.section(u'\f', 0, 0).split(u'\n').indexOf(QRegularExpression("^x+$")), 0)
        << "the run of x breaks onto a line of its own";
    QStringList lines;
    for (const QString& l : layout.split(u'\n'))
        lines << l.simplified();
    for (const char* e :
         {"Abtastintervall 0,4913 s", "Bereich 0:00,98 bis 0:01,97 (Blöcke 2 bis 4), Dauer 0:00,98",
          "Modell Ventus 2cx", "Ort Hahnweide", "Höhe 11 20 15,3", "Nr. Beginn Dauer",
          "1 0:12,20 0:30,50", "40 0:12,20 0:30,50"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(e))) << e << " in\n" << layout.toStdString();
    // The caller's long table goes on to a second page, its head repeated, the pages numbered.
    const QStringList pages = layout.split(u'\f', Qt::SkipEmptyParts);
    ASSERT_EQ(pages.size(), 2) << layout.toStdString();
    EXPECT_TRUE(pages[0].contains("Statistik des Bereichs"));
    EXPECT_TRUE(pages[0].contains("Seite 1 von 2"));
    EXPECT_TRUE(pages[1].contains(QString::fromUtf8("Motorläufe (Fortsetzung)")));
    EXPECT_TRUE(pages[1].contains("Seite 2 von 2"));

    // Another flight shows without them.
    open(climbAndSink(), 2, 4);
    EXPECT_FALSE(window->report().heading.contains(ReportLine{"Modell", "Ventus 2cx"}));
    EXPECT_EQ(window->report().tables.size(), 2);
}

TEST_F(Analysis, ChartFollowsADarkPalette) {
    open(climbAndSink(), 0, 7);
    QPalette dark = window->palette();
    dark.setColor(QPalette::Base, QColor(30, 30, 32));
    dark.setColor(QPalette::Text, QColor(220, 220, 220));
    window->setPalette(dark);
    redraw();
    const QImage shown = plot->grab().toImage();
    EXPECT_EQ(shown.pixelColor(1, 1), QColor(30, 30, 32));
    EXPECT_EQ(plot->timeAxis()->tickLabelColor(), QColor(220, 220, 220));
    // The picture is what the screen shows; the PDF goes on white paper, and the screen stays
    // dark after it.
    answers.saveAnswer = dir.filePath("dunkel.png");
    window->pngAction->trigger();
    EXPECT_EQ(QImage(dir.filePath("dunkel.png")).pixelColor(1, 1), QColor(30, 30, 32));
    answers.saveAnswer = dir.filePath("hell.pdf");
    window->pdfAction->trigger();
    redraw();
    EXPECT_EQ(plot->grab().toImage().pixelColor(1, 1), QColor(30, 30, 32));
    EXPECT_EQ(plot->timeAxis()->tickLabelColor(), QColor(220, 220, 220));
}
