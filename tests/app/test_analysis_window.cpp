// The analysis window, headless: driven by keys, the wheel, drags and its dialogs, and read back
// from what it shows: the tracks and their axes, the cursor's readout, the statistics, and the
// files it writes.
#include "app/AnalysisWindow.h"
#include "app/ChannelUnits.h"
#include "app/FlightPlot.h"
#include "app/UnitsDialog.h"
#include "app/WindowDialogs.h"
#include "flightdata/ChartGeometry.h"
#include "flightdata/CsvFormat.h"
#include "flightdata/FlightFile.h"
#include "support/ExternalTools.h"
#include "support/FlightStreams.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
using flighttest::channelBlock;
using flighttest::recordingOf;

// Code 12: 0.4913 s a block, a one-second step of two blocks. Höhe and Speed.
Recording climbAndSink() {
    std::vector<DataBlock> blocks;
    for (unsigned h : {10u, 12u, 11u, 15u, 20u, 18u, 14u, 16u})
        blocks.push_back(channelBlock(h, 5));
    return recordingOf(0x07, 12, blocks);
}

// Ten minutes at code 29 (1.0166 s a block), all channels.
Recording tenMinutes() {
    std::vector<DataBlock> blocks;
    for (int i = 0; i <= 600; ++i)
        blocks.push_back(channelBlock(unsigned(1000 + i % 100), 300, 2000, 100, 110, 120, 130));
    return recordingOf(0xFF, 29, blocks);
}

ChannelUnits metres() {
    ChannelUnits u;
    u[channelIndex(Channel::Altitude)] = {0.5, -5, QStringLiteral("m")};
    return u;
}

// Answers the file and print dialogs and records the error boxes.
struct Answers : WindowDialogs {
    QString saveAnswer;
    QStringList saveRequests;
    QStringList errors;
    std::function<bool(QPrinter&)> print;
    QString saveFileName(QWidget*, const QString& filter, const QString& name) override {
        saveRequests << filter + u'|' + name;
        return saveAnswer;
    }
    void errorBox(QWidget*, const QString& text) override { errors << text; }
    bool printSetup(QWidget*, QPrinter& printer) override { return print && print(printer); }
};

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

class Analysis : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    Answers answers;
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
        QMouseEvent e(type, pos, plot->mapToGlobal(pos), button, buttons, mods);
        QApplication::sendEvent(plot, &e);
    }
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, mods);
        mouse(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton, mods);
        mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, mods);
        mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, mods);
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
    EXPECT_EQ(statsRows(), QStringList({"Höhe|10|20|14,50", "AD2|0|0|0,00"}));
}

TEST_F(Analysis, TimeAxisInMinutesAndHoursAndValueAxesInTheChannelsUnits) {
    // 4000 blocks at code 29: 1:07:46.
    std::vector<DataBlock> blocks;
    for (unsigned i = 0; i < 4000; ++i)
        blocks.push_back(channelBlock(i));
    open(recordingOf(0x03, 29, blocks), 0, 3999, "flug.csv", 1150);
    ASSERT_GE(plot->width(), 770); // seven to eight labels: ten minutes apart
    ASSERT_LT(plot->width(), 990);
    EXPECT_EQ(timeLabels(),
              QStringList({"0:00", "10:00", "20:00", "30:00", "40:00", "50:00", "1:00:00"}));
    plot->setView({3590, 3610});
    EXPECT_EQ(timeLabels(), QStringList({"59:50", "59:55", "1:00:00", "1:00:05", "1:00:10"}));
    // Narrower than four blocks is widened to them, around the same middle.
    plot->setView({60, 61});
    EXPECT_EQ(timeLabels(), QStringList({"0:59", "1:00", "1:01", "1:02"}));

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
    window->applyUnits(metres());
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
    EXPECT_EQ(statsRows(), QStringList({"Höhe|10|20|14,50", "Speed|5|5|5,00"}));
    EXPECT_EQ(window->altitudeLabel->text(), "Höhengewinn: 10\nGesamtanstieg: 12\n"
                                             "Höchste Steigrate: 9,16 je s\n"
                                             "Höchste Sinkrate: 6,11 je s");

    window->setRange(4, 4); // zero length
    EXPECT_EQ(window->rangeLabel->text(),
              "Bereich 0:01,97 bis 0:01,97 (Blöcke 4 bis 4)\nDauer 0:00,00");
    EXPECT_EQ(statsRows(), QStringList({"Höhe|20|20|20,00", "Speed|5|5|5,00"}));
    EXPECT_EQ(window->altitudeLabel->text(),
              "Höhengewinn: 0\nGesamtanstieg: 0\n"
              "Höchste Steigrate: – (Bereich kürzer als eine Sekunde)\n"
              "Höchste Sinkrate: – (Bereich kürzer als eine Sekunde)");

    // Without Höhe there are no altitude figures.
    open(recordingOf(0x10, 29, {channelBlock(0, 0, 0, 7), channelBlock(0, 0, 0, 9)}), 0, 1);
    EXPECT_EQ(statsRows(), QStringList({"RC1|7|9|8,00"}));
    EXPECT_EQ(window->altitudeLabel->text(), "Höhe nicht aufgezeichnet.");

    // A flight of one block: a track with a span to show, and a range of zero length.
    open(recordingOf(0x03, 29, {channelBlock(1234)}), 0, 0);
    EXPECT_EQ(plot->trackCount(), 1);
    EXPECT_GT(view().upper, view().lower);
    EXPECT_EQ(window->rangeLabel->text(),
              "Bereich 0:00,00 bis 0:00,00 (Blöcke 0 bis 0)\nDauer 0:00,00");
    EXPECT_EQ(statsRows(), QStringList({"Höhe|1234|1234|1234,00"}));

    // In the user's units: the figures of the altitude in metres.
    open(climbAndSink(), 0, 7);
    window->applyUnits(metres());
    EXPECT_EQ(statsRows(), QStringList({"Höhe [m]|0,0|5,0|2,250", "Speed|5|5|5,00"}));
    EXPECT_EQ(window->altitudeLabel->text(), "Höhengewinn: 5,0 m\nGesamtanstieg: 6,0 m\n"
                                             "Höchste Steigrate: 4,580 m/s\n"
                                             "Höchste Sinkrate: 3,053 m/s");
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
    EXPECT_EQ(statsRows()[0], "Höhe [m]|0,0|5,0|2,250");

    // Kept in the user's settings file of the program, not in loggerc.ini.
    const std::unique_ptr<QSettings> s = userSettings();
    EXPECT_EQ(QFileInfo(s->fileName()).fileName(), "wolkenbuch.ini");
    EXPECT_TRUE(s->fileName().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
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
    const QByteArray stored = fileBytes(userSettings()->fileName());
    open(climbAndSink(), 0, 7);
    EXPECT_FALSE(window->unitsWarning->isHidden());
    EXPECT_EQ(window->unitsWarning->text(),
              "Gespeicherte Einheit für Höhe nicht verwendet: Der Faktor „abc“ ist keine Zahl.\n"
              "Gespeicherte Einheit für Speed nicht verwendet: Der Faktor darf nicht 0 sein.");
    EXPECT_TRUE(window->units()[channelIndex(Channel::Altitude)].isRaw());
    EXPECT_EQ(window->units()[channelIndex(Channel::Rc1)], (ChannelUnit{2, 0, "%"}));
    EXPECT_EQ(statsRows()[0], "Höhe|10|20|14,50");
    window.reset();
    EXPECT_EQ(fileBytes(userSettings()->fileName()), stored);
}

TEST_F(Analysis, SpreadsheetOfTheRange) {
    open(climbAndSink(), 2, 4);
    const QByteArray bom("\xEF\xBB\xBF");
    answers.saveAnswer = dir.filePath("tabelle"); // ".csv" is added
    window->csvFormat->setCurrentIndex(0);
    window->csvAction->trigger();
    EXPECT_EQ(answers.saveRequests, QStringList{"Tabellen (*.csv)|flug Tabelle.csv"});
    EXPECT_EQ(fileBytes(dir.filePath("tabelle.csv")),
              bom + "Zeit [s];Höhe;Speed\r\n0,983;11;5\r\n1,474;15;5\r\n1,965;20;5\r\n");

    window->csvFormat->setCurrentIndex(1);
    window->applyUnits(metres());
    answers.saveAnswer = dir.filePath("englisch.txt"); // a name with an extension keeps it
    window->csvAction->trigger();
    EXPECT_EQ(fileBytes(dir.filePath("englisch.txt")),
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
    EXPECT_EQ(fileBytes(dir.filePath("flug.csv")), "7;12;8;0;0;0;0;\r\n");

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

TEST_F(Analysis, ChartAsPictureAsVectorPdfAndPrinted) {
    open(climbAndSink(), 2, 4);
    const QString title =
        "flug.csv · Abtastintervall 0,4913 s · Bereich 0:00,98 bis 0:01,97 (Blöcke 2 bis 4)";
    EXPECT_EQ(window->titleLine(), title);

    answers.saveAnswer = dir.filePath("bild");
    window->pngAction->trigger();
    const QImage png(dir.filePath("bild.png"));
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.size(), plot->size() * plot->devicePixelRatioF());
    bool curve = false; // the altitude's colour somewhere
    for (int y = 0; y < png.height() && !curve; ++y)
        for (int x = 0; x < png.width() && !curve; ++x)
            curve = png.pixelColor(x, y) == QColor(0, 90, 200);
    EXPECT_TRUE(curve);

    answers.saveAnswer = dir.filePath("diagramm");
    window->pdfAction->trigger();
    answers.print = [this](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath("druck.pdf"));
        return true;
    };
    window->printAction->trigger();
    EXPECT_TRUE(answers.errors.isEmpty());

    for (const char* name : {"diagramm.pdf", "druck.pdf"}) {
        SCOPED_TRACE(name);
        const QString pdf = dir.filePath(name);
        ASSERT_TRUE(fileBytes(pdf).startsWith("%PDF"));
        std::string skip;
        // NFKC: the "fl" of "flug" comes out as a ligature.
        const QString text =
            toolOutput("pdftotext", {pdf, "-"}, skip).normalized(QString::NormalizationForm_KC);
        const QString images = toolOutput("pdfimages", {"-list", pdf}, skip);
        if (!skip.empty()) GTEST_SKIP() << skip;
        // The text is text: the title, the channels, the time axis.
        for (const QString& t :
             {title, QString("Höhe"), QString("Speed"), QString("Zeit (min:s)"), QString("0:01")})
            EXPECT_TRUE(text.contains(t)) << t.toStdString() << " in\n" << text.toStdString();
        // No picture in it: "pdfimages -list" prints only its two heading lines.
        EXPECT_EQ(images.trimmed().split(u'\n').size(), 2) << images.toStdString();
    }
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
