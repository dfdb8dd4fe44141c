// The analysis window's Motor section, headless: flights flown for the purpose, settings from a
// store of its own, driven by keys and the mouse and read back from the table, the chart's items
// and pixels, and the report's PDF.
#include "PlotSteps.h"
#include "app/analysis/AnalysisWindow.h"
#include "app/analysis/FlightPlot.h"
#include "app/analysis/MotorPanel.h"
#include "app/common/ChannelUnits.h"
#include "flightdata/ChartGeometry.h"
#include "support/ExternalTools.h"
#include "support/FakeDialogs.h"
#include "support/FakeMotorStore.h"
#include "support/FlightBuilder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {
using flighttest::channelBlock;
using flighttest::recordingOf;

const double Period = static_cast<double>(samplePeriod(12)); // 0.4913 s; 10 s are 20 blocks

// Code 12, Höhe, RC1 (still at 100) and RC2 (the motor, 20 off and 200 on; 220 and 30 when
// inverted). On the ground to block 10, the motor on from block 10 to 50 climbing 5 a block, a
// zoom to block 57 (428), a glide, and after the 10 s a thermal higher than the launch (to
// 516 at block 119). With restart the motor runs again from block 151 to 160, climbing.
Recording launchFlight(bool restart = false, bool inverted = false) {
    flighttest::MotorGlider f{.flags = 0x33,
                              .blocks = 200,
                              .motorRuns = {{10, 50}},
                              .motorOn = uint8_t(inverted ? 30 : 200),
                              .motorOff = uint8_t(inverted ? 220 : 20),
                              .startAltitude = 200,
                              .climbs = {{11, 51, 5}, {51, 58, 4}, {90, 120, 4}},
                              .glideFrom = 58,
                              .rc = {100, 0, 0, 0}};
    if (restart) {
        f.motorRuns.push_back({151, 160});
        f.climbs.push_back({152, 161, 5});
    }
    return f.recording();
}

ChannelUnits altitudeIn(double scale, const QString& unit) {
    ChannelUnits u;
    u[channelIndex(Channel::Altitude)] = {scale, 0, unit};
    return u;
}

class Launch : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    FakeDialogs answers;
    FakeMotorStore store;
    std::unique_ptr<AnalysisWindow> window;
    FlightPlot* plot = nullptr;

    void SetUp() override {
        const std::unique_ptr<QSettings> s = userSettings();
        s->clear();
        s->sync();
        store.defaults.motorChannel = Channel::Rc2;
    }

    void open(const Recording& r, const ChannelUnits& units = altitudeIn(0.5, "m"),
              const QString& file = "flug.csv", bool withStore = true) {
        window = std::make_unique<AnalysisWindow>(&answers);
        plot = window->plot;
        window->resize(1100, 760);
        if (withStore) window->setMotorSettingsStore(&store);
        window->applyUnits(units);
        window->showFlight(r, 0, r.lastBlock, file.isEmpty() ? QString() : dir.filePath(file));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        redraw();
    }
    void redraw() { plot->replot(QCustomPlot::rpImmediateRefresh); }

    QStringList runRows() const {
        QStringList rows;
        const QTableWidget* t = window->motorPanel->runsTable;
        for (int r = 0; r < t->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < t->columnCount(); ++c)
                if (const QTableWidgetItem* item = t->item(r, c)) cells << item->text();
            rows << cells.join(u'|');
        }
        return rows;
    }
    QStringList runColumns() const {
        QStringList c;
        for (int i = 0; i < window->motorPanel->runsTable->columnCount(); ++i)
            c << window->motorPanel->runsTable->horizontalHeaderItem(i)->text();
        return c;
    }
    int track(Channel c) const {
        for (int i = 0; i < plot->trackCount(); ++i)
            if (plot->trackChannel(i) == c) return i;
        return -1;
    }
    void mouse(QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers mods = Qt::NoModifier) {
        mouseOn(plot, type, pos, button, buttons, mods);
    }
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        dragOn(plot, from, to, mods);
    }
};

const QStringList MetreColumns = {"Nr.",       "Motorstart",  "Laufzeit",   "Höhe bei Stopp",
                                  "Starthöhe", "Maximum bei", "F5J-Punkte", "Hinweise"};
} // namespace

TEST_F(Launch, TableOfTheMotorRuns) {
    struct Case {
        const char* name;
        Recording flight;
        ChannelUnits units;
        LaunchSettings defaults;
        QStringList columns;
        QStringList rows;
    };
    QStringList feet = MetreColumns;
    feet.removeAll("F5J-Punkte");
    const Case cases[] = {
        // Start height: the zoom's top at block 57 (428) within 10 s of the stop, not the
        // thermal's after them, over the start's 200: 114 m.
        {"metres",
         launchFlight(),
         altitudeIn(0.5, "m"),
         {Channel::Rc2, {}, {}},
         MetreColumns,
         {"1|0:04,91|19,65 s|100,0 m|114,0 m|0:28,00|57,00|–"}},
        // No points in any other unit.
        {"feet",
         launchFlight(),
         altitudeIn(1, "ft"),
         {Channel::Rc2, {}, {}},
         feet,
         {"1|0:04,91|19,65 s|200 ft|228 ft|0:28,00|–"}},
        {"inverted",
         launchFlight(false, true),
         altitudeIn(0.5, "m"),
         {Channel::Rc2, {}, true},
         MetreColumns,
         {"1|0:04,91|19,65 s|100,0 m|114,0 m|0:28,00|57,00|–"}},
        // The second run climbs from 484 at block 151 to 529 at its stop at 160 and glides.
        {"restart",
         launchFlight(true),
         altitudeIn(0.5, "m"),
         {Channel::Rc2, {}, {}},
         MetreColumns,
         {"1|0:04,91|19,65 s|100,0 m|114,0 m|0:28,00|57,00|–",
          "2|1:14,19|4,42 s|22,5 m|22,5 m|1:18,61|11,25|Neustart"}},
        // Without a run the table says why.
        {"no channel",
         launchFlight(),
         altitudeIn(0.5, "m"),
         {},
         MetreColumns,
         {"Kein Motorkanal eingestellt."}},
        {"never crosses",
         launchFlight(),
         altitudeIn(0.5, "m"),
         {Channel::Rc2, 250, {}},
         MetreColumns,
         {"Kein Motorlauf: RC2 liegt nie über der Schwelle 250."}},
        {"not recorded",
         launchFlight(),
         altitudeIn(0.5, "m"),
         {Channel::Rc3, {}, {}},
         MetreColumns,
         {"Der Motorkanal RC3 wurde in diesem Flug nicht aufgezeichnet."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.defaults = c.defaults;
        open(c.flight, c.units);
        EXPECT_EQ(runColumns(), c.columns);
        EXPECT_EQ(runRows(), c.rows);
        // The hint on points shows where they are missing for the unit.
        EXPECT_EQ(window->motorPanel->pointsHint->isVisible(), !c.columns.contains("F5J-Punkte"));
    }

    // A channel kept for other flights and not recorded in this one is shown, and can be
    // changed; the threshold has nothing to work on.
    EXPECT_EQ(window->motorPanel->channel->currentText(), "RC3 (nicht aufgezeichnet)");
    EXPECT_FALSE(window->motorPanel->threshold->isEnabled());
    QStringList items;
    for (int i = 0; i < window->motorPanel->channel->count(); ++i)
        items << window->motorPanel->channel->itemText(i);
    EXPECT_EQ(items, QStringList({"kein", "RC1", "RC2", "RC3 (nicht aufgezeichnet)"}));

    // A flight without a receiver channel has nothing to choose.
    store.defaults = {};
    open(recordingOf(0x03, 12, std::vector<DataBlock>(20, channelBlock(100))));
    EXPECT_FALSE(window->motorPanel->channel->isEnabled());
    EXPECT_FALSE(window->motorPanel->threshold->isEnabled());
    EXPECT_FALSE(window->motorPanel->inverted->isEnabled());
}

TEST_F(Launch, BandsAndMarksOnTheRunsBlocks) {
    open(launchFlight(true));
    const FlightPlot::LaunchItems& items = plot->launchItems();
    ASSERT_EQ(items.bands.size(), 2u);
    struct Run {
        int start, stop, windowEnd, max;
        const char* label;
    };
    const Run runs[] = {{10, 50, 70, 57, "Starthöhe 114,0 m"},
                        {151, 160, 180, 160, "Starthöhe 22,5 m"}};
    const int altitude = track(Channel::Altitude);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Run& r = runs[i];
        EXPECT_DOUBLE_EQ(items.bands[i]->topLeft->coords().x(), r.start * Period);
        EXPECT_DOUBLE_EQ(items.bands[i]->bottomRight->coords().x(), r.stop * Period);
        EXPECT_EQ(items.bands[i]->clipAxisRect(), plot->trackRect(altitude));
        EXPECT_DOUBLE_EQ(items.stops[i]->point1->coords().x(), r.stop * Period);
        EXPECT_DOUBLE_EQ(items.windowEnds[i]->point1->coords().x(), r.windowEnd * Period);
        EXPECT_DOUBLE_EQ(items.maxima[i]->graphKey(), r.max * Period);
        EXPECT_EQ(items.maxLabels[i]->text(), r.label);
    }
    // The threshold's line on RC2's track, at the flight's middle of the channel.
    ASSERT_TRUE(items.threshold);
    EXPECT_EQ(items.threshold->clipAxisRect(), plot->trackRect(track(Channel::Rc2)));
    EXPECT_DOUBLE_EQ(items.threshold->point1->coords().y(), 110);
    EXPECT_EQ(items.thresholdLabel->text(), "Schwelle 110");

    // On the screen: the altitude track is shaded where the motor runs and nowhere else (the
    // range kept to block 0, so its own band is out of the way).
    window->setRange(0, 0);
    redraw();
    const QImage shown = plot->grab().toImage();
    const double ratio = plot->devicePixelRatioF();
    const QRect rect = plot->trackRect(altitude)->rect();
    const auto shaded = [&](int block) {
        const int x = int(plot->timeAxis()->coordToPixel(block * Period) * ratio);
        int n = 0;
        for (int y = rect.top() + 2; y < rect.bottom() - 2; ++y) {
            const QColor c = shown.pixelColor(x, int(y * ratio));
            n += c.red() - c.blue() > 25 && c.green() > c.blue();
        }
        return n;
    };
    const int height = rect.height() - 4;
    for (int block : {12, 30, 48, 152, 158})
        EXPECT_GT(shaded(block), height * 3 / 4) << block;
    for (int block : {5, 53, 100, 165, 199})
        EXPECT_EQ(shaded(block), 0) << block;

    // A run to the flight's end is shaded to it and has no stop.
    Recording running = launchFlight();
    running.lastBlock = 40;
    running.blocks.resize(41);
    open(running);
    ASSERT_EQ(plot->launchItems().bands.size(), 1u);
    EXPECT_DOUBLE_EQ(plot->launchItems().bands[0]->bottomRight->coords().x(), 40 * Period);
    EXPECT_EQ(plot->launchItems().stops[0], nullptr);
    EXPECT_EQ(runRows(), QStringList{"1|0:04,91|–|–|75,0 m|0:19,65|37,50|–"});
}

TEST_F(Launch, TheThresholdLineDragsWithinFourPixelsAndPansFarther) {
    open(launchFlight());
    plot->setView({10, 40});
    redraw();
    QCPAxisRect* rc2 = plot->trackRect(track(Channel::Rc2));
    QCPAxis* values = rc2->axis(QCPAxis::atLeft);
    const double x = plot->timeAxis()->coordToPixel(25);
    std::optional<double> line = plot->thresholdPixel();
    ASSERT_TRUE(line);
    EXPECT_NEAR(*line, values->coordToPixel(110), 1e-9);

    // Within 4 px the line follows the mouse: the analysis at once, the store when let go.
    const TimeSpan view = plot->view();
    const QPointF grip(x, *line + 4);
    const QPointF to(x, values->coordToPixel(150));
    mouse(QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(window->launch().threshold, 150);
    EXPECT_EQ(window->motorPanel->threshold->value(), 150);
    EXPECT_TRUE(store.kept.isEmpty());
    mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(store.kept, QStringList{"Vorgabe: RC2 150 –"});
    EXPECT_EQ(plot->view(), view) << "the drag moves no time";
    EXPECT_EQ(window->motorPanel->thresholdSource->text(), "eigene Vorgabe");

    // Farther away a drag pans, and the threshold stays.
    redraw();
    line = plot->thresholdPixel();
    drag(QPointF(x, *line + 5), QPointF(x + 100, *line + 30));
    EXPECT_LT(plot->view().lower, view.lower);
    EXPECT_EQ(window->launch().threshold, 150);
    EXPECT_EQ(store.kept.size(), 1);
    // With Shift a press on the line marks a range, as anywhere.
    redraw();
    line = plot->thresholdPixel();
    drag(QPointF(x, *line), QPointF(x + 100, *line), Qt::ShiftModifier);
    EXPECT_EQ(window->launch().threshold, 150);
    EXPECT_NE(window->range(), (BlockRange{0, 199}));
    // The line cannot leave 0 to 255, however far it is dragged.
    redraw();
    line = plot->thresholdPixel();
    drag(QPointF(x, *line), QPointF(x, rc2->rect().top() - 2000));
    EXPECT_EQ(window->launch().threshold, 255);
    EXPECT_EQ(window->motorPanel->runsTable->item(0, 0)->text(),
              "Kein Motorlauf: RC2 liegt nie über der Schwelle 255.");
}

TEST_F(Launch, TheKeysReachTheMotorSectionAndChangeTheThreshold) {
    open(launchFlight());
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto* bar = window->findChild<QToolBar*>("analysisToolBar");
    ASSERT_EQ(QApplication::focusWidget(), plot);
    // After the chart come the Motor section's controls, then the toolbar again.
    QWidgetList reached;
    for (int i = 0; i < 4; ++i) {
        press(Qt::Key_Tab);
        reached << QApplication::focusWidget();
    }
    EXPECT_EQ(reached,
              QWidgetList({window->motorPanel->channel, window->motorPanel->threshold,
                           window->motorPanel->inverted, bar->widgetForAction(window->fitAction)}));
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), window->motorPanel->threshold);

    // Typed digits count on Enter; each arrow key at once.
    press(Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "199");
    EXPECT_EQ(window->launch().threshold, 110);
    press(Qt::Key_Return);
    EXPECT_EQ(window->launch().threshold, 199);
    EXPECT_EQ(runRows().size(), 1);
    EXPECT_EQ(window->launch().runs.size(), 1u);
    press(Qt::Key_Up);
    EXPECT_EQ(window->motorPanel->runsTable->item(0, 0)->text(),
              "Kein Motorlauf: RC2 liegt nie über der Schwelle 200.");
    EXPECT_EQ(plot->launchItems().threshold->point1->coords().y(), 200);
    EXPECT_TRUE(plot->launchItems().bands.empty());
    press(Qt::Key_Down);
    EXPECT_EQ(window->launch().runs.size(), 1u);
    EXPECT_EQ(store.kept,
              QStringList({"Vorgabe: RC2 199 –", "Vorgabe: RC2 200 –", "Vorgabe: RC2 199 –"}));

    // "umgekehrt" by Space: the motor runs below 199, from the start to block 10 and again
    // from the stop on.
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), window->motorPanel->inverted);
    press(Qt::Key_Space);
    EXPECT_TRUE(window->motorPanel->inverted->isChecked());
    ASSERT_EQ(window->launch().runs.size(), 2u);
    EXPECT_EQ(window->launch().runs[0].startBlock, 0);
    EXPECT_EQ(window->launch().runs[0].stopBlock, 10);
    EXPECT_EQ(window->launch().runs[1].startBlock, 50);
    EXPECT_EQ(store.kept.last(), "Vorgabe: RC2 199 umgekehrt");

    // The channel by the keys: "kein" is at the top.
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), window->motorPanel->channel);
    press(Qt::Key_Up);
    EXPECT_EQ(window->motorPanel->channel->currentText(), "RC1");
    EXPECT_EQ(store.kept.last(), "Vorgabe: RC1 199 umgekehrt");
    press(Qt::Key_Up);
    EXPECT_EQ(window->motorPanel->channel->currentText(), "kein");
    EXPECT_EQ(window->motorPanel->runsTable->item(0, 0)->text(), "Kein Motorkanal eingestellt.");
    EXPECT_FALSE(plot->launchItems().threshold);
    EXPECT_EQ(store.kept.last(), "Vorgabe: – 199 umgekehrt");
}

TEST_F(Launch, SettingsComeFromTheModelOrTheDefaultAndAreKeptThere) {
    store.modelOfFile["ventus.csv"] = "Ventus 2cx";
    store.models["Ventus 2cx"] = {{}, 150, {}};
    store.defaults = {Channel::Rc2, 90, {}};

    // Each setting on its own: the model's threshold, the default's channel.
    open(launchFlight(), altitudeIn(0.5, "m"), "ventus.csv");
    EXPECT_EQ(window->motorPanel->channel->currentText(), "RC2");
    EXPECT_EQ(window->motorPanel->threshold->value(), 150);
    EXPECT_EQ(window->motorPanel->thresholdSource->text(), "Vorgabe des Modells Ventus 2cx");
    EXPECT_EQ(
        window->launchSettings().sources,
        (LaunchSources{SettingSource::Default, SettingSource::Model, SettingSource::Default}));
    // A change is kept with the model, over what the model had: its channel still comes from
    // the default.
    window->motorPanel->threshold->setValue(160);
    window->motorPanel->inverted->setChecked(true);
    EXPECT_EQ(store.kept, QStringList({"Ventus 2cx: – 160 –", "Ventus 2cx: – 160 umgekehrt"}));
    EXPECT_EQ(window->motorPanel->thresholdSource->text(), "Vorgabe des Modells Ventus 2cx");
    EXPECT_EQ(window->launch().threshold, 160);
    EXPECT_TRUE(window->launch().inverted);

    // A flight without a model: the user's default, and changes go there.
    store.kept.clear();
    open(launchFlight(), altitudeIn(0.5, "m"), "ohne.csv");
    EXPECT_EQ(window->motorPanel->threshold->value(), 90);
    EXPECT_EQ(window->motorPanel->thresholdSource->text(), "eigene Vorgabe");
    store.defaults.threshold.reset();
    window->reloadMotorSettings();
    EXPECT_EQ(window->motorPanel->threshold->value(), 110);
    EXPECT_EQ(window->motorPanel->thresholdSource->text(), "Mitte des Kanals");
    window->motorPanel->channel->setCurrentIndex(window->motorPanel->channel->findText("RC1"));
    emit window->motorPanel->channel->activated(window->motorPanel->channel->currentIndex());
    EXPECT_EQ(store.kept, QStringList{"Vorgabe: RC1 – –"});
    EXPECT_EQ(window->motorPanel->runsTable->item(0, 0)->text(),
              "Kein Motorlauf: RC1 liegt nie über der Schwelle 100.");
    // A flight not yet saved has no model either.
    open(launchFlight(), altitudeIn(0.5, "m"), "");
    window->motorPanel->threshold->setValue(120);
    EXPECT_EQ(store.kept.last(), "Vorgabe: RC1 120 –");

    // The book gives the flight a model meanwhile: the window reads it when asked (and when
    // it becomes active), and when the flight is archived under another name.
    open(launchFlight(), altitudeIn(0.5, "m"), "ohne.csv");
    store.modelOfFile["ohne.csv"] = "Ventus 2cx";
    window->reloadMotorSettings();
    EXPECT_EQ(window->motorPanel->thresholdSource->text(), "Vorgabe des Modells Ventus 2cx");
    EXPECT_EQ(window->motorPanel->channel->currentText(), "RC1");
    window->setFlightFile(dir.filePath("ventus.csv"));
    EXPECT_EQ(window->motorPanel->threshold->value(), 160);

    // A store that cannot keep them says so once; the settings apply here all the same.
    store.failure = "Das Flugbuch ist schreibgeschützt.";
    window->motorPanel->threshold->setValue(170);
    EXPECT_EQ(answers.errors, QStringList{"Das Flugbuch ist schreibgeschützt."});
    EXPECT_EQ(window->launch().threshold, 170);
    EXPECT_EQ(window->motorPanel->thresholdSource->text(), "in diesem Fenster eingestellt");
    EXPECT_EQ(store.models["Ventus 2cx"].threshold, 160);
}

TEST_F(Launch, WithoutAStoreTheSettingsLiveInTheWindow) {
    open(launchFlight(), altitudeIn(0.5, "m"), "flug.csv", false);
    EXPECT_EQ(window->motorPanel->channel->currentText(), "kein");
    EXPECT_EQ(window->motorPanel->runsTable->item(0, 0)->text(), "Kein Motorkanal eingestellt.");
    window->motorPanel->channel->setCurrentIndex(window->motorPanel->channel->findText("RC2"));
    emit window->motorPanel->channel->activated(window->motorPanel->channel->currentIndex());
    EXPECT_EQ(window->motorPanel->thresholdSource->text(), "Mitte des Kanals");
    window->motorPanel->threshold->setValue(120);
    EXPECT_EQ(window->motorPanel->thresholdSource->text(), "in diesem Fenster eingestellt");
    // The next flight shown is read with them.
    window->showFlight(launchFlight(true), 0, 199, dir.filePath("zwei.csv"));
    EXPECT_EQ(window->launch().threshold, 120);
    EXPECT_EQ(window->launch().runs.size(), 2u);
    EXPECT_TRUE(store.kept.isEmpty());
    EXPECT_TRUE(answers.errors.isEmpty());
}

TEST_F(Launch, TheReportHoldsTheMotorRuns) {
    struct Case {
        const char* name;
        LaunchSettings defaults;
        QStringList lines; // each a line of the report
        bool table;
    };
    const Case cases[] = {
        {"runs",
         {Channel::Rc2, {}, {}},
         {"Motorläufe (RC2 über der Schwelle 110)",
          "Nr. Motorstart Laufzeit Höhe bei Stopp Starthöhe Maximum bei F5J-Punkte Hinweise",
          "1 0:04,91 19,65 s 100,0 m 114,0 m 0:28,00 57,00 –",
          "2 1:14,19 4,42 s 22,5 m 22,5 m 1:18,61 11,25 Neustart"},
         true},
        {"none",
         {Channel::Rc2, 250, {}},
         {"Motorläufe (RC2 über der Schwelle 250)", "Hinweis",
          "Kein Motorlauf: RC2 liegt nie über der Schwelle 250."},
         true},
        // A flight without a motor channel has no such table.
        {"no channel", {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.defaults = c.defaults;
        open(launchFlight(true));
        const QString pdf = dir.filePath(QString::fromUtf8(c.name) + ".pdf");
        answers.saveAnswer = pdf;
        window->pdfAction->trigger();
        ASSERT_TRUE(answers.errors.isEmpty());
        std::string skip;
        const QString layout = toolOutput("pdftotext", {"-layout", pdf, "-"}, skip)
                                   .normalized(QString::NormalizationForm_KC);
        if (!skip.empty()) GTEST_SKIP() << skip;
        QStringList lines;
        for (const QString& l : layout.split(u'\n'))
            lines << l.simplified();
        for (const QString& e : c.lines)
            EXPECT_TRUE(lines.contains(e)) << e.toStdString() << " in\n" << layout.toStdString();
        // After the statistics.
        const qsizetype stats = lines.indexOf("Statistik des Bereichs");
        const qsizetype runs = lines.indexOf(QRegularExpression("Motorläufe.*"));
        EXPECT_GE(stats, 0);
        EXPECT_EQ(runs >= 0, c.table);
        if (c.table) {
            EXPECT_GT(runs, stats);
        }
    }
}
