// The flight library: the one owner of the archive and the book in a process. Its work runs off
// the asking thread in the order asked, every change it makes is told with changed(), and every
// book it opens knows the user's motor default.
#include "app/common/FlightLibrary.h"
#include "flightdata/Failure.h"
#include "flightdata/FlightFile.h"
#include "support/FlightBuilder.h"

#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

namespace {
// Höhe, RC1 and RC2: the motor (RC2) runs from block 10 to 50 while the flight climbs.
Recording motorFlight(int seed = 0) {
    return flighttest::MotorGlider{.flags = 0x33,
                                   .motorRuns = {{10, 50}},
                                   .startAltitude = 200 + seed,
                                   .climbs = {{11, 51, 5}},
                                   .glideFrom = 51,
                                   .rc = {100, 0, 0, 0}}
        .recording();
}

const QDateTime Noon(QDate(2026, 12, 16), QTime(12, 0, 0));

struct Library : ::testing::Test {
    // The user's settings as on a first start.
    Library() { userSettings()->clear(); }
    ~Library() override { userSettings()->clear(); }
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("Flüge"));
    FlightLibrary library{folder};
    QSignalSpy changes{&library, &FlightLibrary::changed};

    FlightRow only() {
        Logbook book;
        EXPECT_TRUE(library.openBook(book).usable());
        const std::vector<FlightRow> rows = book.flights();
        EXPECT_EQ(rows.size(), 1u);
        return rows.empty() ? FlightRow{} : rows.front();
    }
};
} // namespace

TEST_F(Library, ADownloadIsArchivedEnteredAndToldInOrder) {
    QStringList told;
    QObject::connect(&library, &FlightLibrary::archived, [&](const FlightLibrary::Archived& a) {
        told << QStringLiteral("archived ") + QFileInfo(a.path).fileName();
        EXPECT_TRUE(a.error.isEmpty());
        EXPECT_TRUE(a.bookError.isEmpty());
    });
    QObject::connect(&library, &FlightLibrary::changed, [&] { told << QStringLiteral("changed"); });
    library.archiveDownload(motorFlight(), Noon);
    EXPECT_TRUE(library.archiving());
    // Told from the event loop, never while asking.
    EXPECT_TRUE(told.isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !library.archiving(); }));
    ASSERT_EQ(told.size(), 2);
    EXPECT_EQ(told[1], QStringLiteral("changed"));
    EXPECT_EQ(only().when, Noon);
}

TEST_F(Library, AnArchiveThatCannotBeWrittenSaysSoAndChangesNothing) {
    // A file where the folder should be.
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    std::vector<FlightLibrary::Archived> archived;
    QObject::connect(&library, &FlightLibrary::archived,
                     [&](const FlightLibrary::Archived& a) { archived.push_back(a); });
    library.archiveDownload(motorFlight(), Noon);
    library.finishWork();
    ASSERT_EQ(archived.size(), 1u);
    const FlightLibrary::Archived& a = archived[0];
    EXPECT_TRUE(a.path.isEmpty());
    EXPECT_FALSE(a.error.isEmpty());
    EXPECT_EQ(changes.size(), 0);
}

TEST_F(Library, WritesRunOffTheAskingThreadAndTellTheirFlights) {
    library.archiveNow(motorFlight(), Noon);
    const FlightRow row = only();
    Qt::HANDLE ranOn = nullptr;
    QStringList outcomes;
    library.write(
        {row.id},
        [&](Logbook& book) {
            ranOn = QThread::currentThreadId();
            book.edit(row.id, FlightEdit{QStringLiteral("Pike")});
        },
        [&](const QString& failure) { outcomes << failure; });
    // A failing write tells why and changes nothing.
    library.write(
        {row.id}, [](Logbook&) { throw Failure(QStringLiteral("Das Flugbuch ist belegt.")); },
        [&](const QString& failure) { outcomes << failure; });
    library.finishWork();
    EXPECT_NE(ranOn, QThread::currentThreadId());
    EXPECT_EQ(outcomes, (QStringList{QString(), QStringLiteral("Das Flugbuch ist belegt.")}));
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0][0].toStringList(), QStringList{row.id});
    EXPECT_EQ(only().model, QStringLiteral("Pike"));
}

TEST_F(Library, MotorSettingsReachTheBookAndAreTold) {
    library.archiveNow(motorFlight(), Noon);
    const FlightRow row = only();
    EXPECT_FALSE(row.motorRuns);
    const QString file = QDir(folder).filePath(row.path);

    // The default, for a flight without a model; worked out off the asking thread.
    library.storeUserDefault({Channel::Rc2, {}, {}});
    library.finishWork();
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(only().motorRuns, 1);
    EXPECT_EQ(library.userDefault().motorChannel, Channel::Rc2);

    // A model's own settings, for its flights.
    Logbook book;
    ASSERT_TRUE(library.openBook(book).usable());
    book.edit(row.id, FlightEdit{QStringLiteral("Pike")});
    EXPECT_EQ(library.modelOf(file), QStringLiteral("Pike"));
    // The settings at once; the flights' figures off the asking thread.
    library.store(file, {Channel::Rc2, 250, {}});
    EXPECT_EQ(library.modelSettings(QStringLiteral("Pike")).threshold, 250);
    library.finishWork();
    EXPECT_EQ(changes.size(), 2);
    EXPECT_EQ(library.modelSettings(QStringLiteral("Pike")).threshold, 250);
    EXPECT_EQ(only().motorRuns, 0);
    EXPECT_EQ(library.userDefault().threshold, std::nullopt);
}

TEST_F(Library, EveryBookItOpensKnowsTheUsersDefault) {
    library.archiveNow(motorFlight(), Noon);
    storeLaunchDefault({Channel::Rc2, {}, {}});
    // An edit of the model through a book the library opened works out the flight's launch
    // with the default, as the window's and the command line's edits do.
    Logbook book;
    ASSERT_TRUE(library.openBook(book).usable());
    const FlightRow row = book.flights().front();
    EXPECT_EQ(row.motorRuns, 1);
}
