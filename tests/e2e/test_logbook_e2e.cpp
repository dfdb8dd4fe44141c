// The flight book from the command line, against real downloads and files copied by hand into an
// archive folder of the test's own: listed as JSON, edited, renamed, rebuilt after loss or
// damage, and changed by twenty programs at once beside a download.
#include "app/common/MotorSettings.h"
#include "e2e/E2eSupport.h"
#include "flightdata/ChartGeometry.h"
#include "flightdata/CsvFormat.h"
#include "flightdata/FlightFile.h"
#include "logbook/Logbook.h"
#include "support/FileContents.h"
#include "support/FlightBuilder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

namespace {
// A flight file the virtual logger makes, as a pilot would copy it into the folder.
QString dumpedFlight(const QString& path, int blocks, int seed, const char* flags) {
    QDir().mkpath(QFileInfo(path).path());
    VirtualLogger vl({"--blocks", std::to_string(blocks), "--seed", std::to_string(seed), "--flags",
                      flags, "--dump-csv", path.toStdString()});
    EXPECT_TRUE(vl.Started()) << vl.Error();
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo(path).size() > 0; }, 5000));
    return path;
}

QJsonObject listed(CommandLine& cl, const QString& archive) {
    cl.run({QStringLiteral("logbook"), QStringLiteral("list"), QStringLiteral("--json"),
            QStringLiteral("--archive"), archive});
    EXPECT_EQ(cl.status, 0) << cl.report();
    return QJsonDocument::fromJson(cl.out.toUtf8()).object();
}

// The flights by file: blocks, duration, model and note.
struct Listed {
    int blocks;
    double duration;
    QString model, note;
    bool operator==(const Listed&) const = default;
};
std::map<QString, Listed> byFile(const QJsonObject& doc) {
    std::map<QString, Listed> out;
    for (const QJsonValue& v : doc[QStringLiteral("flights")].toArray()) {
        const QJsonObject f = v.toObject();
        out[f[QStringLiteral("file")].toString()] = {
            f[QStringLiteral("blocks")].toInt(), f[QStringLiteral("duration")].toDouble(),
            f[QStringLiteral("model")].toString(), f[QStringLiteral("note")].toString()};
    }
    return out;
}

// What a flight file's blocks and duration are, read as the analysis window reads them.
Listed expected(const QString& path) {
    const auto read = readFlightFile(path);
    const Recording& r = std::get<Recording>(read);
    const double duration =
        std::round(double((r.blockCount() - 1) * samplePeriod(r.header.rate)) * 1000) / 1000;
    return {r.blockCount(), duration, {}, {}};
}

QString download(const QString& archive, int blocks, int seed) {
    VirtualLogger vl(loggerArgs(
        {"--blocks", std::to_string(blocks), "--seed", std::to_string(seed), "--flags", "0x0F"}));
    EXPECT_TRUE(vl.Started()) << vl.Error();
    CommandLine cl(QString::fromStdString(vl.DevicePath()));
    cl.run({QStringLiteral("download"), QStringLiteral("-o"), QStringLiteral("f.csv"),
            QStringLiteral("--archive"), archive});
    EXPECT_EQ(cl.status, 0) << cl.report();
    static const QRegularExpression archived(QStringLiteral("^Archiviert: (.*)$"),
                                             QRegularExpression::MultilineOption);
    return QDir(archive).relativeFilePath(archived.match(cl.out).captured(1));
}
} // namespace

// Two downloads and two files copied in by hand make four flights with their blocks and
// durations; a note stays with its flight when its file is renamed; a deleted book is rebuilt
// from the folder, and a damaged one is put aside, said so, and rebuilt.
TEST(LogbookE2E, TheBookFollowsTheFolder) {
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("Flüge"));
    const QString first = download(archive, 300, 21);
    const QString second = download(archive, 500, 22);
    const QString byHand =
        dumpedFlight(QDir(archive).filePath(QStringLiteral("am See.csv")), 120, 23, "0xFF");
    const QString older = dumpedFlight(
        QDir(archive).filePath(QStringLiteral("2025/2025-06-01 14-00-00.csv")), 700, 24, "0x03");
    CommandLine cl(MissingDevice);
    std::map<QString, Listed> want;
    for (const QString& f : {first, second, QDir(archive).relativeFilePath(byHand),
                             QDir(archive).relativeFilePath(older)})
        want[f] = expected(QDir(archive).filePath(f));
    EXPECT_EQ(byFile(listed(cl, archive)), want);

    cl.run({QStringLiteral("logbook"), QStringLiteral("edit"), QStringLiteral("am See.csv"),
            QStringLiteral("--model"), QStringLiteral("Ventus 2cx"), QStringLiteral("--note"),
            QStringLiteral("Thermik am Nachmittag"), QStringLiteral("--archive"), archive});
    EXPECT_EQ(cl.status, 0) << cl.report();
    ASSERT_TRUE(QFile::rename(byHand, QDir(archive).filePath(QStringLiteral("Ventus.csv"))));
    want[QStringLiteral("Ventus.csv")] = want[QStringLiteral("am See.csv")];
    want.erase(QStringLiteral("am See.csv"));
    want[QStringLiteral("Ventus.csv")].model = QStringLiteral("Ventus 2cx");
    want[QStringLiteral("Ventus.csv")].note = QStringLiteral("Thermik am Nachmittag");
    EXPECT_EQ(byFile(listed(cl, archive)), want);

    // The notes live in the book only: a book made anew from the folder has none.
    for (auto& [file, flight] : want)
        flight.model = flight.note = QString();
    const QString book = QDir(archive).filePath(QStringLiteral("flugbuch.sqlite"));
    ASSERT_TRUE(QFile::remove(book));
    EXPECT_EQ(byFile(listed(cl, archive)), want);

    QFile garbage(book);
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();
    EXPECT_EQ(byFile(listed(cl, archive)), want);
    EXPECT_TRUE(cl.err.contains(QStringLiteral("flugbuch.sqlite.defekt-"))) << cl.report();
    const QStringList aside = QDir(archive).entryList({QStringLiteral("flugbuch.sqlite.defekt-*")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(QDir(archive).filePath(aside[0])), QByteArray(4096, 'x'));
}

// Twenty programs change the book at once while a download enters its flight: every one
// succeeds, and the download's flight is in the book.
TEST(LogbookE2E, TwentyEditsAtOnceBesideADownload) {
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("Flüge"));
    const QString flight =
        dumpedFlight(QDir(archive).filePath(QStringLiteral("flug.csv")), 200, 31, "0x0F");
    CommandLine setup(MissingDevice);
    listed(setup, archive); // the book exists

    VirtualLogger vl(loggerArgs({"--blocks", "3000", "--seed", "32", "--flags", "0xFF"}));
    ASSERT_TRUE(vl.Started()) << vl.Error();
    CommandLine downloading(QString::fromStdString(vl.DevicePath()));
    downloading.start({QStringLiteral("download"), QStringLiteral("-o"), QStringLiteral("f.csv"),
                       QStringLiteral("--archive"), archive});
    std::vector<std::unique_ptr<CommandLine>> edits;
    for (int i = 0; i < 20; ++i) {
        edits.push_back(std::make_unique<CommandLine>(MissingDevice));
        edits.back()->start({QStringLiteral("logbook"), QStringLiteral("edit"), flight,
                             QStringLiteral("--note"), QStringLiteral("Notiz %1").arg(i),
                             QStringLiteral("--place"), QStringLiteral("Platz %1").arg(i),
                             QStringLiteral("--archive"), archive});
    }
    for (auto& e : edits) {
        EXPECT_TRUE(e->finish(60000));
        EXPECT_EQ(e->status, 0) << e->report();
        EXPECT_FALSE(e->err.contains(QStringLiteral("locked"))) << e->report();
    }
    EXPECT_TRUE(downloading.finish(60000));
    EXPECT_EQ(downloading.status, 0) << downloading.report();
    EXPECT_TRUE(downloading.err.isEmpty() || !downloading.err.contains(QStringLiteral("Flugbuch")))
        << downloading.report();

    CommandLine cl(MissingDevice);
    const std::map<QString, Listed> flights = byFile(listed(cl, archive));
    ASSERT_EQ(flights.size(), 2u) << cl.report();
    const Listed edited = flights.at(QStringLiteral("flug.csv"));
    std::set<QString> notes;
    for (int i = 0; i < 20; ++i)
        notes.insert(QStringLiteral("Notiz %1").arg(i));
    EXPECT_TRUE(notes.count(edited.note)) << edited.note.toStdString();
    int downloaded = 0;
    for (const auto& [file, f] : flights)
        downloaded += f.blocks == 3000;
    EXPECT_EQ(downloaded, 1);
}

// A book of a newer program is left as it is: the command line says why and ends with 69.
TEST(LogbookE2E, ABookOfANewerVersionEndsWith69) {
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("Flüge"));
    dumpedFlight(QDir(archive).filePath(QStringLiteral("flug.csv")), 50, 41, "0x03");
    CommandLine cl(MissingDevice);
    listed(cl, archive);
    const QString book = QDir(archive).filePath(QStringLiteral("flugbuch.sqlite"));
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("newer"));
        db.setDatabaseName(book);
        ASSERT_TRUE(db.open());
        QSqlQuery(db).exec(QStringLiteral("PRAGMA user_version = 99"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("newer"));
    const QByteArray before = readFile(book);
    cl.run(
        {QStringLiteral("logbook"), QStringLiteral("list"), QStringLiteral("--archive"), archive});
    EXPECT_EQ(cl.status, 69) << cl.report();
    EXPECT_TRUE(cl.out.isEmpty()) << cl.report();
    EXPECT_FALSE(cl.err.isEmpty());
    EXPECT_EQ(readFile(book), before);
}

// A file that is no flight is refused with its line and reason, and the book is not touched.
TEST(LogbookE2E, EditingAFileThatIsNoFlightEndsWith65) {
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("Flüge"));
    QDir().mkpath(archive);
    CommandLine cl(MissingDevice);
    cl.writeFile(QStringLiteral("tabelle.csv"), "Zeit [s];Höhe\r\n0,000;12\r\n");
    cl.run({QStringLiteral("logbook"), QStringLiteral("edit"), QStringLiteral("tabelle.csv"),
            QStringLiteral("--note"), QStringLiteral("x"), QStringLiteral("--archive"), archive});
    EXPECT_EQ(cl.status, 65) << cl.report();
    EXPECT_TRUE(cl.err.contains(QStringLiteral("tabelle.csv ist keine Flugaufzeichnung")))
        << cl.report();
    EXPECT_TRUE(cl.err.contains(QStringLiteral("Zeile 1:"))) << cl.report();
    EXPECT_TRUE(QDir(archive).isEmpty());
}

// A look at a book makes nothing: a folder that is not there is said, with what to check.
TEST(LogbookE2E, ListingAFolderThatIsNotThereSaysSoAndMakesNothing) {
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("Fluege-vertippt"));
    CommandLine cl(MissingDevice);
    cl.run(
        {QStringLiteral("logbook"), QStringLiteral("list"), QStringLiteral("--archive"), archive});
    EXPECT_EQ(cl.status, 69) << cl.report();
    EXPECT_TRUE(cl.err.contains(QStringLiteral("gibt es nicht; bitte den Pfad nach --archive "
                                               "prüfen.")))
        << cl.report();
    EXPECT_FALSE(QFileInfo::exists(archive));
}

// A model given on the command line brings its motor settings to the flight's launch figures
// at once, as the window does: the book is opened knowing the user's default, so that the
// flight's figures are worked out anew.
TEST(LogbookE2E, AModelEditedOnTheCommandLineBringsItsMotorSettings) {
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("Flüge"));
    QDir().mkpath(archive);
    // Höhe and RC2: the motor on from block 10 to 50 while the flight climbs.
    const Recording r =
        flighttest::MotorGlider{
            .motorRuns = {{10, 50}}, .startAltitude = 200, .climbs = {{11, 51, 5}}, .glideFrom = 51}
            .recording();
    ASSERT_TRUE(writeFlightFile(QDir(archive).filePath(QStringLiteral("start.csv")), r));
    storeLaunchDefault({Channel::Rc2, {}, {}});
    CommandLine cl(MissingDevice);
    const auto runs = [&] {
        const QJsonArray flights = listed(cl, archive)[QStringLiteral("flights")].toArray();
        return flights.isEmpty() ? QJsonValue()
                                 : flights[0].toObject()[QStringLiteral("motorRuns")];
    };
    EXPECT_EQ(runs(), QJsonValue(1));

    // The model's threshold lies above every value of RC2: no run with its settings.
    {
        Logbook book;
        ASSERT_TRUE(book.open(archive).usable());
        book.setModelSettings(QStringLiteral("Pike"), {2, 250, {}});
    }
    cl.run({QStringLiteral("logbook"), QStringLiteral("edit"), QStringLiteral("start.csv"),
            QStringLiteral("--model"), QStringLiteral("Pike"), QStringLiteral("--archive"),
            archive});
    EXPECT_EQ(cl.status, 0) << cl.report();
    Logbook book;
    ASSERT_TRUE(book.open(archive).usable());
    EXPECT_EQ(book.flights().front().motorRuns, 0);
    EXPECT_EQ(runs(), QJsonValue(0));
    storeLaunchDefault({});
}
