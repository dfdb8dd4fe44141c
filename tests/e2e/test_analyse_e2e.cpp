// "analyse" end to end: flights built for the purpose at each sample rate, whose start height,
// stop block and run time are known by construction; where the motor settings come from; files
// that are no flight and a motor channel not recorded.
#include "app/common/ChannelUnits.h"
#include "e2e/E2eSupport.h"
#include "logbook/Logbook.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// A launch at the rate code: the motor (RC2 at 200, else 40) runs from block 20 to the stop
// block 20 + run; the altitude rises 5 counts a block with the motor and 3 a block after the
// stop up to the last block within 10 s of it, then falls; one block later a spike higher than
// everything lies just outside the window.
struct Launch {
    int code, run;
    int window; // blocks within 10 s after the stop
    int stop() const { return 20 + run; }
    int top() const { return 100 + 5 * run + 3 * window; }
    QByteArray csv(uint8_t flags = 0xFF) const {
        QByteArray lines;
        const int blocks = stop() + window + 60;
        for (int i = 0; i < blocks; ++i) {
            int alt = 100;
            if (i > 20 && i <= stop()) alt = 100 + 5 * (i - 20);
            if (i > stop() && i <= stop() + window) alt = 100 + 5 * run + 3 * (i - stop());
            if (i == stop() + window + 1) alt = top() + 100; // outside the window
            if (i > stop() + window + 1) alt = top() - (i - stop() - window);
            const bool motor = i >= 20 && i < stop();
            lines += QByteArray::number(alt) + ";0;0;0;" + (motor ? "200" : "40") + ";0;0;\r\n";
        }
        return QByteArray::number(flags) + ";" + QByteArray::number(code) + ";" +
               QByteArray::number(blocks) + ";0;0;0;0;\r\n" + lines;
    }
    double period() const { return (309.0 * code + 1205) / 10000; }
};

QJsonArray analysed(CommandLine& cl, const QStringList& args, int status = 0) {
    cl.run(QStringList{QStringLiteral("analyse"), QStringLiteral("--json")} + args);
    EXPECT_EQ(cl.status, status) << cl.report();
    return QJsonDocument::fromJson(cl.out.toUtf8()).object()[QStringLiteral("flights")].toArray();
}
} // namespace

// Start height, stop block and run time at each sample rate, the maximum exactly at the window's
// last block and a higher one just after it.
TEST(AnalyseE2E, StartHeightStopBlockAndRunTimeAtEachSampleRate) {
    const Launch launches[] = {{1, 100, 66}, {4, 60, 40}, {12, 40, 20}, {29, 20, 9}, {158, 6, 1}};
    CommandLine cl(MissingDevice);
    QStringList files;
    for (const Launch& l : launches) {
        const QString name = QStringLiteral("start%1.csv").arg(l.code);
        cl.writeFile(name, l.csv());
        files << name;
    }
    const QJsonArray flights = analysed(cl, files + QStringList{"--motor", "rc2"});
    ASSERT_EQ(flights.size(), 5);
    for (qsizetype i = 0; i < flights.size(); ++i) {
        const Launch& l = launches[i];
        SCOPED_TRACE(l.code);
        const QJsonObject f = flights[i].toObject();
        EXPECT_EQ(f[QStringLiteral("file")].toString(), files[i]);
        EXPECT_EQ(f[QStringLiteral("motor")].toString(), QStringLiteral("rc2"));
        EXPECT_EQ(f[QStringLiteral("motorSource")].toString(), QStringLiteral("option"));
        EXPECT_EQ(f[QStringLiteral("threshold")].toInt(), 120); // the channel's middle
        EXPECT_EQ(f[QStringLiteral("unit")].toString(), QString());
        const QJsonArray runs = f[QStringLiteral("motorRuns")].toArray();
        ASSERT_EQ(runs.size(), 1);
        const QJsonObject r = runs[0].toObject();
        EXPECT_EQ(r[QStringLiteral("startBlock")].toInt(), 20);
        EXPECT_EQ(r[QStringLiteral("stopBlock")].toInt(), l.stop());
        EXPECT_NEAR(r[QStringLiteral("runTime")].toDouble(), l.run * l.period(), 1e-4);
        EXPECT_NEAR(r[QStringLiteral("start")].toDouble(), 20 * l.period(), 1e-4);
        EXPECT_EQ(r[QStringLiteral("startHeight")].toDouble(), l.top() - 100);
        EXPECT_EQ(r[QStringLiteral("maxBlock")].toInt(), l.stop() + l.window);
        EXPECT_TRUE(r[QStringLiteral("points")].isNull()); // counts, not metres
        const QJsonObject flags = r[QStringLiteral("flags")].toObject();
        EXPECT_EQ(flags[QStringLiteral("coarseSampling")].toBool(), l.code > 12);
        EXPECT_EQ(flags[QStringLiteral("runOver30s")].toBool(), l.run * l.period() > 30);
        EXPECT_FALSE(flags[QStringLiteral("restart")].toBool());
    }
}

// Settings from the options, else the flight's model in the book, else the user's default; with
// none of them, no motor runs and why.
TEST(AnalyseE2E, TheMotorSettingsComeFromTheOptionsTheModelOrTheDefault) {
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("Flüge"));
    QDir().mkpath(archive);
    const Launch l{12, 40, 20};
    const QString flight = QDir(archive).filePath(QStringLiteral("2026-12-16 10-00-00.csv"));
    QFile f(flight);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(l.csv());
    f.close();
    CommandLine cl(MissingDevice);
    const QStringList args{flight, QStringLiteral("--archive"), archive};

    QJsonObject a = analysed(cl, args)[0].toObject();
    EXPECT_TRUE(a[QStringLiteral("motor")].isNull());
    EXPECT_TRUE(a[QStringLiteral("motorRuns")].toArray().isEmpty());
    EXPECT_EQ(a[QStringLiteral("reasonKey")].toString(), QStringLiteral("noMotorChannel"));
    EXPECT_FALSE(a[QStringLiteral("reason")].toString().isEmpty());

    {
        const std::unique_ptr<QSettings> s = userSettings();
        s->setValue(QStringLiteral("motor/channel"), 2);
    }
    a = analysed(cl, args)[0].toObject();
    EXPECT_EQ(a[QStringLiteral("motorSource")].toString(), QStringLiteral("default"));
    EXPECT_EQ(a[QStringLiteral("motorRuns")].toArray().size(), 1);

    {
        Logbook book;
        ASSERT_TRUE(book.open(archive).usable());
        book.scan();
        book.editAt(flight, {QStringLiteral("Ventus"), {}, {}});
        book.setModelSettings(QStringLiteral("Ventus"), {2, 250, false}); // above the motor
    }
    a = analysed(cl, args)[0].toObject();
    EXPECT_EQ(a[QStringLiteral("motorSource")].toString(), QStringLiteral("model"));
    EXPECT_EQ(a[QStringLiteral("threshold")].toInt(), 250);
    EXPECT_TRUE(a[QStringLiteral("motorRuns")].toArray().isEmpty());

    a = analysed(cl, args + QStringList{"--threshold", "100"})[0].toObject();
    EXPECT_EQ(a[QStringLiteral("threshold")].toInt(), 100);
    EXPECT_EQ(a[QStringLiteral("motorRuns")].toArray().size(), 1);
    userSettings()->remove(QStringLiteral("motor"));
}

// Every file is analysed; one that is no flight, and a motor channel the flight did not record,
// are errors for their entries, and the command ends with 65. Without --json the same is said
// in German.
TEST(AnalyseE2E, FilesThatCannotBeAnalysedAreNamedAndTheRestIsAnalysed) {
    CommandLine cl(MissingDevice);
    const Launch l{4, 60, 40};
    cl.writeFile(QStringLiteral("gut.csv"), l.csv());
    cl.writeFile(QStringLiteral("ohne-rc2.csv"), l.csv(0x0F));
    cl.writeFile(QStringLiteral("tabelle.csv"), "Zeit [s];Höhe\r\n");
    const QJsonArray flights =
        analysed(cl, {"tabelle.csv", "gut.csv", "ohne-rc2.csv", "--motor", "rc2"}, 65);
    ASSERT_EQ(flights.size(), 3);
    EXPECT_TRUE(flights[0].toObject()[QStringLiteral("error")].toString().contains(
        QStringLiteral("Zeile 1")));
    EXPECT_EQ(flights[1].toObject()[QStringLiteral("motorRuns")].toArray().size(), 1);
    EXPECT_TRUE(flights[2].toObject().contains(QStringLiteral("error")));

    cl.run({QStringLiteral("analyse"), QStringLiteral("gut.csv"), QStringLiteral("--motor"),
            QStringLiteral("rc2")});
    EXPECT_EQ(cl.status, 0) << cl.report();
    EXPECT_TRUE(cl.out.contains(QStringLiteral("Motorlauf 1: Start 0:04,88, Laufzeit 14,65 s")) &&
                cl.out.contains(QStringLiteral("Starthöhe %1").arg(l.top() - 100)))
        << cl.report();
}

// Flights aligned at their motor's stop are compared over the stretch all of them cover: time 0
// is each stop, the range runs from the latest start to the earliest end on that axis, and each
// flight's figures are those of its blocks in it. A flight without a motor stop is left out and
// says why.
TEST(AnalyseE2E, FlightsAlignedAtTheMotorStopShareTheirCommonRange) {
    const Launch launches[] = {{1, 100, 66}, {12, 40, 20}, {29, 20, 9}};
    CommandLine cl(MissingDevice);
    QStringList files;
    double from = -1e9, to = 1e9;
    for (const Launch& l : launches) {
        const QString name = QStringLiteral("start%1.csv").arg(l.code);
        cl.writeFile(name, l.csv());
        files << name;
        const int blocks = l.stop() + l.window + 60;
        from = std::max(from, -l.stop() * l.period());
        to = std::min(to, (blocks - 1 - l.stop()) * l.period());
    }
    // RC2 never moves: there is no motor stop to align at.
    QByteArray endless = launches[0].csv();
    endless.replace(";40;", ";200;");
    cl.writeFile(QStringLiteral("ohne-stopp.csv"), endless);
    files << QStringLiteral("ohne-stopp.csv");

    cl.run(QStringList{"analyse", "--json", "--motor", "rc2", "--align", "motor-stop"} + files);
    EXPECT_EQ(cl.status, 0) << cl.report();
    const QJsonObject doc = QJsonDocument::fromJson(cl.out.toUtf8()).object();
    EXPECT_EQ(doc[QStringLiteral("align")].toString(), QStringLiteral("motor-stop"));
    const QJsonObject range = doc[QStringLiteral("commonRange")].toObject();
    EXPECT_NEAR(range[QStringLiteral("from")].toDouble(), from, 1e-4);
    EXPECT_NEAR(range[QStringLiteral("to")].toDouble(), to, 1e-4);
    const QJsonArray flights = doc[QStringLiteral("flights")].toArray();
    ASSERT_EQ(flights.size(), 4);
    for (int i = 0; i < 3; ++i) {
        const Launch& l = launches[i];
        SCOPED_TRACE(l.code);
        const QJsonObject f = flights[i].toObject();
        EXPECT_NEAR(f[QStringLiteral("alignedAt")].toDouble(), l.stop() * l.period(), 1e-4);
        // The blocks whose time on the axis (index * period - stop time) lies in the range.
        const int first = int(std::ceil(from / l.period() + l.stop() - 1e-6));
        const int last = int(std::floor(to / l.period() + l.stop() + 1e-6));
        EXPECT_EQ(f[QStringLiteral("firstBlock")].toInt(), first);
        EXPECT_EQ(f[QStringLiteral("lastBlock")].toInt(), last);
        EXPECT_NEAR(f[QStringLiteral("duration")].toDouble(), (last - first) * l.period(), 1e-4);
        // The start height is the flight's own, whatever the range.
        EXPECT_EQ(f[QStringLiteral("motorRuns")]
                      .toArray()[0]
                      .toObject()[QStringLiteral("startHeight")]
                      .toDouble(),
                  l.top() - 100);
    }
    EXPECT_EQ(flights[3].toObject()[QStringLiteral("leftOut")].toString(),
              QStringLiteral("kein Motor-aus im Flug"));
}
