// Flights compared in the analysis window, headless: added from files, drawn over the main
// window's flight, aligned at the start or at the motor's stop with each model's settings, hidden
// and removed from the legend, and a column of figures per flight.
#include "PlotSteps.h"
#include "app/analysis/AnalysisWindow.h"
#include "app/analysis/FlightPlot.h"
#include "app/common/ChannelUnits.h"
#include "flightdata/ChartGeometry.h"
#include "flightdata/FlightFile.h"
#include "support/ExternalTools.h"
#include "support/FakeDialogs.h"
#include "support/FakeMotorStore.h"
#include "support/FlightBuilder.h"

#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {
const double ComparePeriod = static_cast<double>(samplePeriod(12)); // 0.4913 s

// Code 12: Höhe and the motor on RC2 (or RC3), with Speed when asked. On the ground, the motor on
// from block on to off climbing 4 a block, then a glide.
Recording gliderFlight(int on, int off, int count, Channel motor = Channel::Rc2,
                       bool speed = false) {
    return flighttest::MotorGlider{
        .flags = uint8_t(0x01 | 0x02 | (motor == Channel::Rc2 ? 0x20 : 0x40) | (speed ? 0x04 : 0)),
        .blocks = count,
        .motor = motor,
        .motorRuns = {{on, off}},
        .climbs = {{on, off, 4}},
        .glideFrom = off,
        .speed = [](int i) { return unsigned(50 + i); }}
        .recording();
}

class Compare : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    FakeDialogs answers;
    FakeMotorStore store;
    std::unique_ptr<AnalysisWindow> window;
    FlightPlot* plot = nullptr;
    Recording main = gliderFlight(10, 40, 120);

    void SetUp() override {
        const std::unique_ptr<QSettings> s = userSettings();
        s->clear();
        s->sync();
        store.models[QStringLiteral("Alpha")] = {Channel::Rc2, {}, {}};
        store.models[QStringLiteral("Beta")] = {Channel::Rc3, {}, {}};
    }

    // The flight in an archive's file named by the minute given.
    QString file(const Recording& r, int minute, const QString& model = {}) {
        const QString path =
            archiveRecording(r, QDateTime(QDate(2026, 6, 14), QTime(14, minute, 0)), dir.path());
        if (!model.isEmpty()) store.modelOfFile[QFileInfo(path).fileName()] = model;
        return path;
    }
    void open() {
        window = std::make_unique<AnalysisWindow>(&answers);
        plot = window->plot;
        window->resize(1200, 800);
        window->setMotorSettingsStore(&store);
        window->applyUnits(flighttest::altitudeInMetres());
        window->showFlight(main, 0, main.lastBlock, file(main, 0, "Alpha"));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        redraw();
    }
    void redraw() { plot->replot(QCustomPlot::rpImmediateRefresh); }
    // A combo box sized to its contents takes its width from a timer of its own (20 ms in Qt)
    // after its items change; a picture of the window waits for it.
    void settle() {
        QTest::qWait(60);
        QCoreApplication::processEvents();
    }
    QStringList column(const QTableWidget* t, int c) const {
        QStringList cells;
        for (int r = 0; r < t->rowCount(); ++r)
            cells << (t->item(r, c) ? t->item(r, c)->text() : QString());
        return cells;
    }
    QStringList header(const QTableWidget* t) const {
        QStringList h;
        for (int c = 0; c < t->columnCount(); ++c)
            h << t->horizontalHeaderItem(c)->text();
        return h;
    }
    QStringList trackChannels() const {
        QStringList names;
        for (int i = 0; i < plot->trackCount(); ++i)
            names << channelName(plot->trackChannel(i));
        return names;
    }
    int track(Channel c) const {
        for (int i = 0; i < plot->trackCount(); ++i)
            if (plot->trackChannel(i) == c) return i;
        return -1;
    }
    // Marks the span with Shift and a drag over the altitude track.
    void markSpan(double from, double to) {
        redraw();
        const QRect r = plot->trackRect(track(Channel::Altitude))->rect();
        const auto at = [&](double t) {
            return QPoint(int(std::lround(plot->timeAxis()->coordToPixel(t))), r.center().y());
        };
        QTest::mousePress(plot, Qt::LeftButton, Qt::ShiftModifier, at(from));
        QTest::mouseMove(plot, at(to));
        QTest::mouseRelease(plot, Qt::LeftButton, Qt::ShiftModifier, at(to));
    }
};

TEST_F(Compare, FlightsAreAddedDrawnHiddenAndRemovedAndBadFilesLoseNothing) {
    open();
    settle();
    const QImage alone = window->grab().toImage();
    EXPECT_FALSE(window->compareBox->isVisibleTo(window.get()));
    EXPECT_EQ(window->addFlightAction->toolTip(),
              QStringLiteral("Einen weiteren Flug zum Vergleich öffnen (Strg+H)"));

    // Ctrl+H asks in the archive folder; the flight's other channels get tracks of their own.
    const QString second = file(gliderFlight(20, 60, 150, Channel::Rc3, true), 30, "Beta");
    answers.openAnswer = second;
    press(Qt::Key_H, Qt::ControlModifier);
    EXPECT_EQ(answers.openRequests, QStringList{archiveFolder()});
    ASSERT_EQ(window->flightCount(), 2);
    EXPECT_TRUE(window->compareBox->isVisibleTo(window.get()));
    EXPECT_EQ(trackChannels(), (QStringList{"Höhe", "Speed", "RC2", "RC3"}));
    struct Drawn {
        Channel channel;
        bool first, second;
    };
    for (const Drawn& d : {Drawn{Channel::Altitude, true, true}, Drawn{Channel::Speed, false, true},
                           Drawn{Channel::Rc2, true, false}, Drawn{Channel::Rc3, false, true}}) {
        SCOPED_TRACE(channelName(d.channel).toStdString());
        EXPECT_EQ(plot->comparedGraph(track(d.channel), -1) != nullptr, d.first);
        EXPECT_EQ(plot->comparedGraph(track(d.channel), 0) != nullptr, d.second);
    }
    const QCPGraph* firstLine = plot->comparedGraph(0, -1);
    const QCPGraph* secondLine = plot->comparedGraph(0, 0);
    EXPECT_NE(firstLine->pen().style(), secondLine->pen().style());
    EXPECT_NE(qGray(firstLine->pen().color().rgb()), qGray(secondLine->pen().color().rgb()));
    EXPECT_EQ(column(window->legendTable, 0),
              (QStringList{"1 · 14.06.2026 14:00:00", "2 · 14.06.2026 14:30:00"}));
    EXPECT_EQ(column(window->legendTable, 1), (QStringList{"Alpha", "Beta"}));
    // Compared, Tab reaches the button after the others of the toolbar.
    auto* bar = window->findChild<QToolBar*>("analysisToolBar");
    bar->widgetForAction(window->printAction)->setFocus();
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), bar->widgetForAction(window->addFlightAction));

    // What cannot be added is said, and the flights stay.
    QFile junk(dir.filePath("notes.csv"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("just a shopping list\n");
    junk.close();
    const struct {
        QString path;
        const char* said;
    } refused[] = {
        {junk.fileName(), "ist keine Flugaufzeichnung von Wolkenbuch und wurde nicht hinzugefügt."},
        {dir.filePath("gone.csv"), "ist keine Flugaufzeichnung von Wolkenbuch"},
        {second, "ist schon im Vergleich."},
        {dir.filePath("2026-06-14 14-00-00.csv"), "ist schon im Vergleich."},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.path.toStdString());
        answers.errors.clear();
        answers.openAnswer = r.path;
        window->addFlightAction->trigger();
        ASSERT_EQ(answers.errors.size(), 1);
        EXPECT_TRUE(answers.errors[0].contains(QString::fromUtf8(r.said)))
            << answers.errors[0].toStdString();
        EXPECT_EQ(window->flightCount(), 2);
    }
    // Eight at most; the ninth is named.
    QStringList more;
    for (int i = 0; i < 7; ++i)
        more << file(gliderFlight(10 + i, 40 + i, 100), 40 + i);
    answers.errors.clear();
    window->addFlightFiles(more);
    EXPECT_EQ(window->flightCount(), AnalysisWindow::MaxFlights);
    ASSERT_EQ(answers.errors.size(), 1);
    EXPECT_TRUE(answers.errors[0].contains(QFileInfo(more.last()).fileName() +
                                           " wurde nicht hinzugefügt: Es lassen sich höchstens 8 "
                                           "Flüge vergleichen."));
    for (int i = 0; i < 5; ++i)
        window->removeFlight(window->flightCount() - 1);
    ASSERT_EQ(window->flightCount(), 3);
    EXPECT_EQ(header(window->statsTable), (QStringList{"Größe", "Flug 1", "Flug 2", "Flug 3"}));

    // The legend from the keyboard: Space hides a flight, Entf removes it; the first stays.
    QTest::keyClick(window.get(), Qt::Key_G, Qt::AltModifier);
    ASSERT_EQ(QApplication::focusWidget(), window->legendTable);
    window->legendTable->setCurrentCell(0, 0);
    press(Qt::Key_Delete);
    EXPECT_EQ(window->flightCount(), 3);
    EXPECT_FALSE(window->removeButton->isEnabled());
    press(Qt::Key_Down);
    press(Qt::Key_Right); // in any cell of the row
    press(Qt::Key_Space);
    EXPECT_FALSE(window->flightFacts(1).shown);
    EXPECT_EQ(window->legendTable->item(1, 0)->checkState(), Qt::Unchecked);
    EXPECT_FALSE(plot->comparedGraph(0, 0)->visible());
    EXPECT_EQ(header(window->statsTable), (QStringList{"Größe", "Flug 1", "Flug 3"}));
    press(Qt::Key_Space);
    EXPECT_TRUE(plot->comparedGraph(0, 0)->visible());
    press(Qt::Key_Delete);
    EXPECT_EQ(window->flightCount(), 2);
    EXPECT_EQ(window->flightFacts(1).file, more[0]);
    // A button's letter clicks it with a short delay, as a click looks.
    QTest::keyClick(window.get(), Qt::Key_E, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->flightCount() == 1; }));

    // Alone again, the window is as before.
    EXPECT_FALSE(window->compareBox->isVisibleTo(window.get()));
    EXPECT_EQ(header(window->statsTable), (QStringList{"Kanal", "Minimum", "Maximum", "Mittel"}));
    settle();
    redraw();
    EXPECT_EQ(window->grab().toImage(), alone);
}

TEST_F(Compare, AtTheMotorStopEachFlightIsAlignedWithItsModelsSettings) {
    open();
    const Recording beta = gliderFlight(20, 70, 150, Channel::Rc3);
    const Recording gamma = gliderFlight(5, 25, 90);
    const Recording noMotor = gliderFlight(200, 200, 80);
    window->addFlightFiles(
        {file(beta, 10, "Beta"), file(gamma, 20, "Alpha"), file(noMotor, 30, "Alpha")});
    ASSERT_EQ(window->flightCount(), 4);
    EXPECT_TRUE(answers.errors.isEmpty());

    // Alt+M: each flight's first motor stop at 0, read from its model's channel.
    QTest::keyClick(window.get(), Qt::Key_M, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->alignMotorStop->isChecked(); }));
    EXPECT_EQ(window->alignment(), Alignment::MotorStop);
    const int altitude = track(Channel::Altitude);
    const struct {
        int flight;
        int stop;
    } stops[] = {{0, 40}, {1, 70}, {2, 25}};
    for (const auto& s : stops) {
        SCOPED_TRACE(s.flight);
        const AnalysisWindow::FlightFacts f = window->flightFacts(s.flight);
        ASSERT_TRUE(f.offset);
        EXPECT_NEAR(*f.offset, s.stop * ComparePeriod, 1e-9);
        const QCPGraph* g = plot->comparedGraph(altitude, s.flight - 1);
        EXPECT_TRUE(g->visible());
        EXPECT_NEAR((g->data()->constBegin() + s.stop)->key, 0, 1e-9);
    }
    // The flight without a stop is left out, and the legend says why.
    EXPECT_FALSE(window->flightFacts(3).offset);
    EXPECT_FALSE(plot->comparedGraph(altitude, 2)->visible());
    EXPECT_TRUE(window->legendTable->item(3, 3)->text().startsWith("kein Motor aus: "))
        << window->legendTable->item(3, 3)->text().toStdString();
    EXPECT_EQ(header(window->statsTable), (QStringList{"Größe", "Flug 1", "Flug 2", "Flug 3"}));
    // The axis runs from the earliest start before the stops to the latest end after them.
    plot->fitWholeFlight();
    EXPECT_NEAR(plot->view().lower, -70 * ComparePeriod, 1e-9);
    EXPECT_NEAR(plot->view().upper, (119 - 40) * ComparePeriod, 1e-9);
    redraw();
    const QStringList labels = plot->timeAxis()->tickVectorLabels().toList();
    EXPECT_TRUE(labels.contains("0:00") && labels.first().startsWith(u'-'))
        << labels.join(' ').toStdString();

    // Alt+A: all at their start again, and the flight without a stop comes back.
    QTest::keyClick(window.get(), Qt::Key_A, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->alignment() == Alignment::Start; }));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(window->flightFacts(i).offset, 0.0);
    EXPECT_TRUE(plot->comparedGraph(altitude, 2)->visible());
    EXPECT_TRUE(window->legendTable->item(3, 3)->text().isEmpty());
}

TEST_F(Compare, EachColumnIsThatFlightAloneOverTheSameStretchOfItsOwn) {
    open();
    const Recording beta = gliderFlight(20, 70, 150, Channel::Rc3, true);
    const Recording gamma = gliderFlight(5, 25, 90);
    window->addFlightFiles({file(beta, 10, "Beta"), file(gamma, 20, "Alpha")});
    window->setAlignment(Alignment::MotorStop);
    // From 12 s before the stops to 20 s after: before the first block of the third flight.
    markSpan(-12, 20);
    const TimeSpan span = window->comparedSpan();
    EXPECT_NEAR(span.lower, -12, 0.2);
    EXPECT_NEAR(span.upper, 20, 0.2);
    const QStringList rowNames = column(window->statsTable, 0);
    ASSERT_EQ(window->statsTable->columnCount(), 4);

    const Recording* flights[] = {&main, &beta, &gamma};
    const int stops[] = {40, 70, 25};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const std::optional<BlockRange> blocks =
            blocksWithin(*flights[k], stops[k] * ComparePeriod, span);
        ASSERT_TRUE(blocks);
        const QStringList figures = column(window->statsTable, k + 1);
        QMap<QString, QString> compared;
        for (int r = 0; r < rowNames.size(); ++r)
            compared[rowNames[r]] = figures[r];
        EXPECT_EQ(compared["Blöcke"],
                  QStringLiteral("%1 bis %2").arg(blocks->first).arg(blocks->last));

        // The same flight alone, with the same stretch marked.
        FakeDialogs quiet;
        AnalysisWindow alone(&quiet);
        alone.applyUnits(flighttest::altitudeInMetres());
        alone.showFlight(*flights[k], blocks->first, blocks->last, QString());
        int checked = 0;
        for (int r = 0; r < alone.statsTable->rowCount(); ++r) {
            const QString channel = alone.statsTable->item(r, 0)->text();
            for (int c = 1; c <= 3; ++c) {
                const QString name =
                    channel + u' ' + alone.statsTable->horizontalHeaderItem(c)->text();
                EXPECT_EQ(compared.value(name, "(none)"), alone.statsTable->item(r, c)->text())
                    << name.toStdString();
                ++checked;
            }
        }
        for (const QString& line : alone.altitudeLabel->text().split(u'\n')) {
            const QString label = line.section(QStringLiteral(": "), 0, 0);
            EXPECT_EQ(compared.value(label, "(none)"), line.section(QStringLiteral(": "), 1))
                << label.toStdString();
            ++checked;
        }
        EXPECT_GE(checked, 2 * 3 + 4);
    }
    // Start heights per flight, whatever the range: 2 m a block from the first motor block on.
    const int starts = int(rowNames.indexOf("Starthöhe"));
    ASSERT_GE(starts, 0);
    EXPECT_EQ(window->statsTable->item(starts, 1)->text(), "58,0 m");
    EXPECT_EQ(window->statsTable->item(starts, 2)->text(), "98,0 m");
    EXPECT_EQ(window->statsTable->item(starts, 3)->text(), "38,0 m");
}
} // namespace

TEST_F(Compare, TheReportShowsEveryFlightTheLegendAndTheColumns) {
    open();
    window->addFlightFiles({file(gliderFlight(20, 70, 150, Channel::Rc3, true), 10, "Beta"),
                            file(gliderFlight(5, 25, 90), 20, "Alpha"),
                            file(gliderFlight(9, 9, 80), 30)});
    window->setAlignment(Alignment::MotorStop);
    const QString pdf = qEnvironmentVariableIsSet("WOLKENBUCH_SHOTS")
                            ? qEnvironmentVariable("WOLKENBUCH_SHOTS") + "/compare-report.pdf"
                            : dir.filePath("Vergleich.pdf");
    answers.saveAnswer = pdf;
    window->pdfAction->trigger();
    ASSERT_TRUE(answers.errors.isEmpty()) << answers.errors.join('\n').toStdString();
    EXPECT_TRUE(window->titleLine().startsWith("Vergleich von 3 Flügen · Zeit 0 am Motor aus · "
                                               "Bereich -0:19,65 bis 0:38,81"))
        << window->titleLine().toStdString();
    // The picture is titled alike.
    answers.saveAnswer = QFileInfo(pdf).path() + "/compare-picture.png";
    window->pngAction->trigger();
    EXPECT_EQ(QImage(answers.saveAnswer).text("Title"), window->titleLine());
    std::string skip;
    const QString text = toolOutput("pdftotext", {"-layout", pdf, "-"}, skip);
    if (!skip.empty()) GTEST_SKIP() << skip;
    const QString flat = text.simplified();
    for (const char* expected :
         {"Vergleich von 3 Flügen", "Zeit 0 ist der erste Motorstopp jedes Flugs",
          "1 · 14.06.2026 14:00:00 · Alpha", "2 · 14.06.2026 14:10:00 · Beta",
          "4 · 14.06.2026 14:30:00 – kein Motor aus", "Verglichene Flüge",
          "Statistik des Bereichs -0:19,65 bis 0:38,81 der gemeinsamen Zeitachse",
          "Größe Flug 1 Flug 2 Flug 3", "Starthöhe 58,0 m 98,0 m 38,0 m"})
        EXPECT_TRUE(flat.contains(QString::fromUtf8(expected))) << expected;
}
