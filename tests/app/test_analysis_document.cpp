// The analysis document: which signals each change sets off and in which order, where each
// flight's motor settings come from; and that the window and the command line's "analyse" give
// the same numbers for the same flights and span, each run for real over the same files.
#include "app/analysis/AnalysisDocument.h"
#include "app/analysis/AnalysisWindow.h"
#include "app/analysis/MotorPanel.h"
#include "app/common/ChannelUnits.h"
#include "app/common/FlightLibrary.h"
#include "app/common/MotorSettings.h"
#include "flightdata/ChartGeometry.h"
#include "flightdata/FlightFile.h"
#include "support/FakeDialogs.h"
#include "support/FakeMotorStore.h"
#include "support/FlightBuilder.h"

#include <QDir>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {
// Höhe, Speed and the motor on RC2: on the ground, the motor on from block on to off climbing 4
// a block (a second run from again to again + 10), then a glide. off at count or beyond: the
// motor runs to the end.
Recording glider(int rate, int on, int off, int count, int again = -1) {
    flighttest::MotorGlider f{.rate = uint8_t(rate),
                              .flags = 0x01 | 0x02 | 0x04 | 0x20,
                              .blocks = count,
                              .motorRuns = {{on, off}},
                              .climbs = {{on, off, 4}},
                              .glideFrom = off,
                              .speed = [](int i) { return unsigned(300 + (i * 37) % 200); }};
    if (again >= 0) {
        f.motorRuns.push_back({again, again + 10});
        f.climbs.push_back({again, again + 10, 4});
    }
    return f.recording();
}

// Every signal of the document, by name, as it is heard.
void follow(AnalysisDocument& doc, QStringList& heard) {
    const auto hear = [&](auto signal, const char* name) {
        QObject::connect(&doc, signal, &doc,
                         [&heard, name] { heard << QString::fromLatin1(name); });
    };
    hear(&AnalysisDocument::flightChanged, "flight");
    hear(&AnalysisDocument::unitsChanged, "units");
    hear(&AnalysisDocument::launchChanged, "launch");
    hear(&AnalysisDocument::spanChanged, "span");
    hear(&AnalysisDocument::statisticsChanged, "statistics");
    hear(&AnalysisDocument::flightsChanged, "flights");
}
} // namespace

// The signals come after the whole change is worked out, always in the same order: a listener
// builds the chart anew for another flight before it places the compared flights and the launch
// on it, and draws the band last. A change says only what changed.
TEST(AnalysisDocumentTest, EachChangeSaysWhatChangedInOneOrder) {
    const Recording main = glider(12, 10, 40, 120);
    const Recording other = glider(12, 20, 50, 90);
    const struct {
        const char* change;
        bool compared; // with a second flight beforehand
        std::function<void(AnalysisDocument&)> make;
        QStringList heard;
    } cases[] = {
        {"another flight",
         false,
         [&](AnalysisDocument& d) { d.setFlight(other, 0, 50, QString()); },
         {"flight", "launch", "span", "statistics"}},
        {"a range", false, [](AnalysisDocument& d) { d.setRange(5, 60); }, {"span", "statistics"}},
        {"units",
         false,
         [](AnalysisDocument& d) { d.setUnits(flighttest::altitudeInMetres()); },
         {"units", "launch", "statistics"}},
        {"a threshold",
         false,
         [](AnalysisDocument& d) {
             d.changeMotorSettings({{}, 150, {}}, false);
         },
         {"launch"}},
        {"a flight compared",
         false,
         [&](AnalysisDocument& d) { d.addFlight(other, QStringLiteral("b.csv"), QDateTime()); },
         {"launch", "statistics", "flights"}},
        {"a threshold compared",
         true,
         [](AnalysisDocument& d) {
             d.changeMotorSettings({{}, 150, {}}, false);
         },
         {"launch", "statistics", "flights"}},
        {"the motor's stop",
         true,
         [](AnalysisDocument& d) { d.setAlignment(Alignment::MotorStop); },
         {"launch", "span", "statistics", "flights"}},
        {"the same alignment",
         true,
         [](AnalysisDocument& d) { d.setAlignment(Alignment::Start); },
         {}},
        {"a span",
         true,
         [](AnalysisDocument& d) {
             d.setSpan({-3, 10});
         },
         {"span", "statistics"}},
        {"a flight hidden",
         true,
         [](AnalysisDocument& d) { d.setFlightShown(1, false); },
         {"launch", "statistics", "flights"}},
        {"the last compared flight removed",
         true,
         [](AnalysisDocument& d) { d.removeFlight(1); },
         {"launch", "span", "statistics", "flights"}},
        {"no flight to remove", false, [](AnalysisDocument& d) { d.removeFlight(1); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        AnalysisDocument doc;
        doc.setFlight(main, 0, main.lastBlock, QString());
        doc.changeMotorSettings({Channel::Rc2, {}, {}}, false);
        if (c.compared) doc.addFlight(other, QStringLiteral("b.csv"), QDateTime());
        QStringList heard;
        follow(doc, heard);
        c.make(doc);
        EXPECT_EQ(heard, c.heard);
    }
}

// The main flight's settings: each on its own from the options given, the changes made in the
// window, its model, the user's default. A compared flight's from the options, its model and
// the default; without a store, the main flight's.
TEST(AnalysisDocumentTest, EachFlightsSettingsComeFromItsOwnLayers) {
    using S = SettingSource;
    const struct {
        const char* layers;
        LaunchSettings given, changed, model, defaults;
        bool store;
        std::optional<Channel> mainChannel;
        S mainChannelFrom;
        int mainThreshold;
        S mainThresholdFrom;
        std::optional<Channel> otherChannel;
        S otherChannelFrom;
    } cases[] = {
        {"none", {}, {}, {}, {}, true, {}, S::Default, 0, S::Default, {}, S::Default},
        {"the default",
         {},
         {},
         {},
         {Channel::Rc2, 90, {}},
         true,
         Channel::Rc2,
         S::Default,
         90,
         S::Default,
         Channel::Rc2,
         S::Default},
        {"models over the default",
         {},
         {},
         {Channel::Rc3, {}, {}},
         {Channel::Rc2, 90, {}},
         true,
         Channel::Rc3,
         S::Model,
         90,
         S::Default,
         Channel::Rc3,
         S::Model},
        {"a change over the model, for the main flight alone",
         {},
         {{}, 70, {}},
         {Channel::Rc3, 110, {}},
         {},
         true,
         Channel::Rc3,
         S::Model,
         70,
         S::Option,
         Channel::Rc3,
         S::Model},
        {"options over everything, for every flight",
         {Channel::Rc1, 60, {}},
         {},
         {Channel::Rc3, 110, {}},
         {Channel::Rc2, 90, {}},
         true,
         Channel::Rc1,
         S::Option,
         60,
         S::Option,
         Channel::Rc1,
         S::Option},
        {"a change over the options",
         {Channel::Rc1, 60, {}},
         {{}, 80, {}},
         {},
         {},
         true,
         Channel::Rc1,
         S::Option,
         80,
         S::Option,
         Channel::Rc1,
         S::Option},
        {"without a store, the main flight's for all",
         {},
         {Channel::Rc4, 50, {}},
         {},
         {},
         false,
         Channel::Rc4,
         S::Option,
         50,
         S::Option,
         Channel::Rc4,
         S::Option},
    };
    const Recording flight = glider(12, 10, 40, 120);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layers);
        FakeMotorStore store;
        store.modelOfFile = {{"a.csv", "Alpha"}, {"b.csv", "Alpha"}};
        store.models["Alpha"] = c.model;
        store.defaults = c.defaults;
        AnalysisDocument doc;
        if (c.store) doc.setMotorSettingsStore(&store);
        doc.setGivenSettings(c.given);
        doc.setFlight(flight, 0, flight.lastBlock, QStringLiteral("a.csv"));
        doc.addFlight(flight, QStringLiteral("b.csv"), QDateTime());
        doc.changeMotorSettings(c.changed, false);
        const ResolvedLaunchSettings& main = doc.launchSettings();
        EXPECT_EQ(main.values.motorChannel, c.mainChannel);
        EXPECT_EQ(main.sources.motorChannel, c.mainChannelFrom);
        EXPECT_EQ(main.values.threshold.value_or(0), c.mainThreshold);
        EXPECT_EQ(main.sources.threshold, c.mainThresholdFrom);
        const ResolvedLaunchSettings& other = *doc.flightFacts(1).settings;
        EXPECT_EQ(other.values.motorChannel, c.otherChannel);
        EXPECT_EQ(other.sources.motorChannel, c.otherChannelFrom);
        // The launch is read with them.
        EXPECT_EQ(doc.launch().runs.empty(), c.mainChannel != Channel::Rc2 || c.mainThreshold > 200)
            << doc.launch().reasonText.toStdString();
    }
}

namespace {
// The window and the command line over the same flight files in an archive, with the same user
// settings: the altitude in metres and the motor on RC2 by default.
class WindowAndCommandLine : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    FakeDialogs answers;
    std::unique_ptr<MotorSettingsStore> store = std::make_unique<FlightLibrary>(dir.path());
    std::unique_ptr<AnalysisWindow> window;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        {
            const std::unique_ptr<QSettings> s = userSettings();
            s->clear();
            s->setValue(QStringLiteral("motor/channel"), 2);
        }
        window = std::make_unique<AnalysisWindow>(&answers);
        window->resize(1200, 800);
        window->setMotorSettingsStore(store.get());
        window->applyUnits(flighttest::altitudeInMetres());
    }
    void TearDown() override {
        window.reset();
        const std::unique_ptr<QSettings> s = userSettings();
        s->clear();
    }

    QString file(const Recording& r, int minute) {
        return archiveRecording(r, QDateTime(QDate(2026, 6, 14), QTime(15, minute, 0)), dir.path());
    }
    // "analyse --json" on the files, as a user runs it.
    QJsonObject analyse(const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(WOLKENBUCH_PROGRAM),
                QStringList{"analyse", "--json", "--archive", dir.path()} + args);
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    }

    QStringList row(const QTableWidget* t, const QString& first) const {
        for (int r = 0; r < t->rowCount(); ++r)
            if (t->item(r, 0) && t->item(r, 0)->text() == first) {
                QStringList cells;
                for (int c = 0; c < t->columnCount(); ++c)
                    cells << (t->item(r, c) ? t->item(r, c)->text() : QString());
                return cells;
            }
        return {};
    }
    QStringList column(const QTableWidget* t, const QString& head) const {
        for (int c = 0; c < t->columnCount(); ++c)
            if (t->horizontalHeaderItem(c)->text() == head) {
                QStringList cells;
                for (int r = 0; r < t->rowCount(); ++r)
                    cells << (t->item(r, c) ? t->item(r, c)->text() : QString());
                return cells;
            }
        return {};
    }

    // What the command line wrote of a flight against what the window holds of it.
    static void expectSameFigures(const QJsonObject& cli, const RangeStats& stats,
                                  const ResolvedLaunchSettings& settings,
                                  const LaunchResult& launch) {
        EXPECT_EQ(cli["firstBlock"].toInt(), stats.range.first);
        EXPECT_EQ(cli["lastBlock"].toInt(), stats.range.last);
        EXPECT_NEAR(cli["duration"].toDouble(), stats.duration, 1e-4);
        const QJsonArray channels = cli["channels"].toArray();
        ASSERT_EQ(channels.size(), qsizetype(stats.channels.size()));
        for (size_t k = 0; k < stats.channels.size(); ++k) {
            const QJsonObject c = channels[qsizetype(k)].toObject();
            const ChannelStats& s = stats.channels[k];
            SCOPED_TRACE(channelKey(s.channel).toStdString());
            EXPECT_EQ(c["channel"].toString(), channelKey(s.channel));
            EXPECT_NEAR(c["minimum"].toDouble(), s.minimum, 1e-6);
            EXPECT_NEAR(c["maximum"].toDouble(), s.maximum, 1e-6);
            EXPECT_NEAR(c["mean"].toDouble(), s.mean, 1e-6);
        }
        ASSERT_TRUE(stats.altitude);
        EXPECT_NEAR(cli["heightGained"].toDouble(), stats.altitude->gained, 1e-6);
        EXPECT_NEAR(cli["totalClimb"].toDouble(), stats.altitude->totalClimb, 1e-6);
        EXPECT_NEAR(cli["maxClimbRate"].toDouble(), stats.altitude->maxClimbRate.value_or(0), 1e-6);
        EXPECT_NEAR(cli["maxSinkRate"].toDouble(), stats.altitude->maxSinkRate.value_or(0), 1e-6);
        ASSERT_TRUE(settings.values.motorChannel);
        EXPECT_EQ(cli["motor"].toString(), channelKey(*settings.values.motorChannel));
        EXPECT_EQ(cli["motorSource"].toString(), settingSourceKey(settings.sources.motorChannel));
        EXPECT_EQ(cli["threshold"].toInt(), launch.threshold.value_or(-1));
        const QJsonArray runs = cli["motorRuns"].toArray();
        ASSERT_EQ(runs.size(), qsizetype(launch.runs.size()));
        for (size_t k = 0; k < launch.runs.size(); ++k) {
            const QJsonObject r = runs[qsizetype(k)].toObject();
            const MotorRun& run = launch.runs[k];
            EXPECT_EQ(r["startBlock"].toInt(), run.startBlock);
            EXPECT_EQ(r["stopBlock"].toInt(-1), run.stopBlock.value_or(-1));
            EXPECT_NEAR(r["runTime"].toDouble(), run.runTime.value_or(0), 1e-4);
            EXPECT_NEAR(r["startHeight"].toDouble(), run.startHeight, 1e-6);
            EXPECT_EQ(r["maxBlock"].toInt(), run.maxBlock);
        }
    }
};

QString metres(double v) {
    return formatNumber(v, 1) + QStringLiteral(" m");
}
} // namespace

// Each flight whole, alone in the window and analysed on its own: the same statistics, the same
// settings and the same motor runs, and the window's tables show them.
TEST_F(WindowAndCommandLine, TheSameFlightWholeGivesTheSameNumbers) {
    const Recording flights[] = {glider(12, 10, 40, 120), glider(4, 20, 70, 200),
                                 glider(29, 5, 15, 90, 40)};
    QStringList files;
    for (int i = 0; i < 3; ++i)
        files << file(flights[i], i);
    const QJsonArray cli = analyse(files)["flights"].toArray();
    ASSERT_EQ(cli.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(files[i].toStdString());
        window->showFlight(flights[i], 0, flights[i].lastBlock, files[i]);
        const AnalysisDocument& doc = *window->document();
        const QJsonObject f = cli[i].toObject();
        EXPECT_EQ(f["blocks"].toInt(), flights[i].blockCount());
        EXPECT_TRUE(f["alignedAt"].isNull());
        expectSameFigures(f, doc.rangeStats(), doc.launchSettings(), doc.launch());
        // The window's tables: the altitude's extremes, and each run's start height.
        const QJsonObject altitude = f["channels"].toArray()[0].toObject();
        EXPECT_EQ(row(window->statsTable, QStringLiteral("Höhe [m]")).mid(1, 2),
                  (QStringList{formatNumber(altitude["minimum"].toDouble(), 1),
                               formatNumber(altitude["maximum"].toDouble(), 1)}));
        QStringList heights;
        for (const QJsonValue& r : f["motorRuns"].toArray())
            heights << metres(r.toObject()["startHeight"].toDouble());
        EXPECT_EQ(column(window->motorPanel->runsTable, QStringLiteral("Starthöhe")), heights);
    }
    EXPECT_EQ(cli[2].toObject()["motorRuns"].toArray().size(), 2);
    EXPECT_TRUE(answers.errors.isEmpty()) << answers.errors.join('\n').toStdString();
}

// Flights compared at their motor's stop over the span they all cover: the window, with that
// span marked, and "analyse --align motor-stop" place each flight alike, take the same blocks of
// it and give the same figures; a flight without a stop is left out by both.
TEST_F(WindowAndCommandLine, TheSameFlightsComparedOverTheSameSpanGiveTheSameNumbers) {
    // The third flight's motor runs to its end.
    const Recording flights[] = {glider(12, 10, 40, 120), glider(4, 20, 70, 200),
                                 glider(12, 10, 500, 80)};
    QStringList files;
    for (int i = 0; i < 3; ++i)
        files << file(flights[i], 10 + i);
    const QJsonObject cli = analyse(QStringList{"--align", "motor-stop"} + files);
    window->showFlight(flights[0], 0, flights[0].lastBlock, files[0]);
    window->addFlightFiles(files.mid(1));
    window->setAlignment(Alignment::MotorStop);
    AnalysisDocument& doc = *window->document();
    ASSERT_EQ(doc.flightCount(), 3);
    const std::optional<TimeSpan> common = doc.commonSpan();
    ASSERT_TRUE(common);
    const QJsonObject range = cli["commonRange"].toObject();
    EXPECT_NEAR(range["from"].toDouble(), common->lower, 1e-4);
    EXPECT_NEAR(range["to"].toDouble(), common->upper, 1e-4);
    doc.setSpan(*common);

    const QJsonArray compared = cli["flights"].toArray();
    ASSERT_EQ(compared.size(), 3);
    QStringList blocks{QStringLiteral("Blöcke")}, starts{QStringLiteral("Starthöhe")};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const QJsonObject f = compared[i].toObject();
        const AnalysisDocument::FlightFacts facts = doc.flightFacts(i);
        ASSERT_TRUE(facts.offset);
        EXPECT_NEAR(f["alignedAt"].toDouble(), *facts.offset, 1e-4);
        ASSERT_TRUE(doc.spanStats(i));
        expectSameFigures(f, *doc.spanStats(i), *facts.settings, *facts.launch);
        blocks
            << QStringLiteral("%1 bis %2").arg(f["firstBlock"].toInt()).arg(f["lastBlock"].toInt());
        QStringList heights;
        for (const QJsonValue& r : f["motorRuns"].toArray())
            heights << metres(r.toObject()["startHeight"].toDouble());
        starts << heights.join(QStringLiteral(" / "));
    }
    // The window's statistics show a column for each flight drawn.
    EXPECT_EQ(row(window->statsTable, QStringLiteral("Blöcke")), blocks);
    EXPECT_EQ(row(window->statsTable, QStringLiteral("Starthöhe")), starts);
    EXPECT_EQ(compared[2].toObject()["leftOut"].toString(),
              QStringLiteral("kein Motor-aus im Flug"));
    EXPECT_FALSE(doc.flightFacts(2).offset);
    EXPECT_TRUE(
        window->legendTable->item(2, 3)->text().startsWith(QStringLiteral("kein Motor aus")));
    EXPECT_TRUE(answers.errors.isEmpty()) << answers.errors.join('\n').toStdString();
}
