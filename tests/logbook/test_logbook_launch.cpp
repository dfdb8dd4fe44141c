// The launch in the book: each flight's motor runs, first start height and motor run time, worked
// out with the settings of its model, else the user's default, and again when they change; the
// models' best and mean start heights; a book of the earlier version takes the new columns.
#include "LogbookSupport.h"
#include "support/FlightBuilder.h"

#include <gtest/gtest.h>

using namespace booktest;

namespace {
// A launch on RC2 (200 while the motor runs, 40 before and after) from block 10 to block 99,
// climbing 10 counts a block from 100, with a zoom of 50 counts in the five blocks after the
// stop: start height 100 + 89 * 10 + 50 - 100 = 940 counts at the rate code 1.
Recording launch(int seed, int climbPerBlock = 10) {
    return flighttest::MotorGlider{.rate = 1,
                                   .flags = 0x7F, // RC4 not recorded
                                   .blocks = 400,
                                   .motorRuns = {{10, 100}},
                                   .motorOff = 40,
                                   .climbs = {{11, 100, climbPerBlock}, {100, 105, 10}},
                                   .glideFrom = 105,
                                   .rc = {uint8_t(seed), 0, 0, 0},
                                   .storedCount = 400}
        .recording();
}

const FlightRow& row(const std::vector<FlightRow>& rows, const QString& file) {
    for (const FlightRow& r : rows)
        if (r.path == file) return r;
    static FlightRow none;
    ADD_FAILURE() << "no row of " << file.toStdString();
    return none;
}
} // namespace

TEST(LogbookLaunch, FiguresFollowTheModelsSettingsElseTheDefault) {
    Archive a;
    a.put(QStringLiteral("2026-12-16 10-00-00.csv"), launch(1));
    a.put(QStringLiteral("2026-12-16 11-00-00.csv"), launch(2, 5));
    Logbook book;
    ASSERT_TRUE(book.open(a.folder).usable());
    book.scan();
    // No motor channel anywhere: nothing worked out.
    const FlightRow before = row(book.flights(), QStringLiteral("2026-12-16 10-00-00.csv"));
    EXPECT_FALSE(before.motorRuns);
    EXPECT_FALSE(before.startHeight);

    // The user's default reaches every flight without a model.
    book.setLaunchDefault({Channel::Rc2, std::nullopt, std::nullopt});
    std::vector<FlightRow> rows = book.flights();
    const FlightRow first = row(rows, QStringLiteral("2026-12-16 10-00-00.csv"));
    EXPECT_EQ(first.motorRuns, 1);
    EXPECT_EQ(first.startHeight, 940.0);
    ASSERT_TRUE(first.motorTime);
    EXPECT_NEAR(*first.motorTime, 90 * double(0.0309L + 0.1205L), 1e-9);
    EXPECT_EQ(row(rows, QStringLiteral("2026-12-16 11-00-00.csv")).startHeight,
              100 + 89 * 5 + 50 - 100.0);

    // A model with its own settings: its flights follow them, the others the default.
    book.edit(first.id, {QStringLiteral("Ventus"), {}, {}});
    book.setModelSettings(QStringLiteral("Ventus"), {2, 250, std::nullopt}); // above the motor
    rows = book.flights();
    EXPECT_EQ(row(rows, QStringLiteral("2026-12-16 10-00-00.csv")).motorRuns, 0);
    EXPECT_FALSE(row(rows, QStringLiteral("2026-12-16 10-00-00.csv")).startHeight);
    EXPECT_EQ(row(rows, QStringLiteral("2026-12-16 11-00-00.csv")).motorRuns, 1);
    book.setModelSettings(QStringLiteral("Ventus"), {2, 100, std::nullopt});
    EXPECT_EQ(row(book.flights(), QStringLiteral("2026-12-16 10-00-00.csv")).startHeight, 940.0);

    // A channel the flight did not record: no figures, and no error.
    book.setModelSettings(QStringLiteral("Ventus"), {4, 100, false});
    EXPECT_FALSE(
        row(book.flights(), QStringLiteral("2026-12-16 10-00-00.csv")).motorRuns.has_value());
}

TEST(LogbookLaunch, EachModelsBestAndMeanStartHeight) {
    Archive a;
    a.put(QStringLiteral("2026-12-16 10-00-00.csv"), launch(1));    // 940
    a.put(QStringLiteral("2026-12-16 11-00-00.csv"), launch(2, 5)); // 495
    a.put(QStringLiteral("2026-12-16 12-00-00.csv"), launch(3, 6)); // 584
    Logbook book;
    ASSERT_TRUE(book.open(a.folder).usable());
    book.scan();
    book.setLaunchDefault({Channel::Rc2, std::nullopt, std::nullopt});
    for (const FlightRow& r : book.flights())
        book.edit(r.id, {r.path.startsWith(QStringLiteral("2026-12-16 12")) ? QStringLiteral("B")
                                                                            : QStringLiteral("A"),
                         {},
                         {}});
    const std::vector<FlightTotal> totals = totalsByModel(book.flights());
    ASSERT_EQ(totals.size(), 2u);
    EXPECT_EQ(totals[0].key, QStringLiteral("A"));
    EXPECT_EQ(totals[0].bestStartHeight, 940.0);
    EXPECT_EQ(totals[0].meanStartHeight, (940.0 + 495.0) / 2);
    EXPECT_EQ(totals[1].bestStartHeight, 584.0);
    EXPECT_EQ(totals[1].meanStartHeight, 584.0);
}

// A book of the first version gets the launch's columns and keeps what it held.
TEST(LogbookLaunch, ABookOfTheFirstVersionMigratesForward) {
    Archive a;
    a.put(QStringLiteral("2026-12-16 10-00-00.csv"), launch(1));
    {
        RawBook raw(a.book());
        for (const char* sql :
             {"CREATE TABLE models (name TEXT PRIMARY KEY NOT NULL, motor_channel INTEGER, "
              "motor_threshold INTEGER, motor_inverted INTEGER)",
              "CREATE TABLE flights (id TEXT PRIMARY KEY NOT NULL, file TEXT NOT NULL, flown "
              "TEXT NOT NULL, blocks INTEGER NOT NULL, sample_interval REAL NOT NULL, "
              "duration REAL NOT NULL, channels INTEGER NOT NULL, gained INTEGER, climb REAL, "
              "sink REAL, model TEXT REFERENCES models(name) ON UPDATE CASCADE, place TEXT NOT "
              "NULL DEFAULT '', note TEXT NOT NULL DEFAULT '', missing INTEGER NOT NULL "
              "DEFAULT 0)",
              "CREATE TABLE files (path TEXT PRIMARY KEY NOT NULL, size INTEGER NOT NULL, "
              "mtime INTEGER NOT NULL, flight TEXT REFERENCES flights(id))",
              "CREATE TABLE meta (key TEXT PRIMARY KEY NOT NULL, value TEXT)",
              "INSERT INTO flights(id, file, flown, blocks, sample_interval, duration, "
              "channels, note) VALUES('x', 'alt.csv', '2026-01-01 10:00:00', 5, 0.15, 0.6, 255, "
              "'eine Notiz')",
              "PRAGMA user_version = 1"})
            ASSERT_TRUE(raw.exec(QString::fromLatin1(sql))) << sql;
    }
    Logbook book;
    ASSERT_TRUE(book.open(a.folder).usable());
    const std::optional<FlightRow> kept = book.flight(QStringLiteral("x"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->note, QStringLiteral("eine Notiz"));
    EXPECT_FALSE(kept->motorRuns);
    RawBook raw(a.book());
    EXPECT_EQ(raw.value(QStringLiteral("PRAGMA user_version")).toInt(), Logbook::SchemaVersion);
}

// A book that was not told the user's default (a second program on the folder, the command
// line's edit) keeps the figures worked out with it; a file entered from outside has its figures
// at once.
TEST(LogbookLaunch, ABookNotToldTheDefaultKeepsTheFigures) {
    Archive a;
    a.put(QStringLiteral("2026-12-16 10-00-00.csv"), launch(1));
    Logbook book;
    ASSERT_TRUE(book.open(a.folder).usable());
    book.scan();
    book.setLaunchDefault({Channel::Rc2, std::nullopt, std::nullopt});
    const QString file = QStringLiteral("2026-12-16 10-00-00.csv");
    ASSERT_EQ(row(book.flights(), file).startHeight, 940.0);

    Logbook other;
    ASSERT_TRUE(other.open(a.folder).usable());
    other.edit(row(other.flights(), file).id, {QStringLiteral("Ventus"), {}, {}});
    other.setModelSettings(QStringLiteral("Ventus"), {std::nullopt, 100, std::nullopt});
    EXPECT_EQ(row(other.flights(), file).startHeight, 940.0);
    EXPECT_EQ(row(other.flights(), file).model, QStringLiteral("Ventus"));

    QTemporaryDir outside;
    const QString copy = outside.filePath(QStringLiteral("von-aussen.csv"));
    QFile f(copy);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytesOf(launch(7, 5)));
    f.close();
    const FlightRow entered = book.enterFile(copy);
    EXPECT_EQ(entered.startHeight, 100 + 89 * 5 + 50 - 100.0);
}

// A model typed in another case is the model the book knows, wherever it is typed.
TEST(LogbookLaunch, AModelTypedInAnotherCaseIsTheKnownOne) {
    Archive a;
    a.put(QStringLiteral("2026-12-16 10-00-00.csv"), launch(1));
    a.put(QStringLiteral("2026-12-16 11-00-00.csv"), launch(2));
    Logbook book;
    ASSERT_TRUE(book.open(a.folder).usable());
    book.scan();
    const std::vector<FlightRow> rows = book.flights();
    book.edit(rows[0].id, {QStringLiteral("Ventus 2cx"), {}, {}});
    book.edit(rows[1].id, {QStringLiteral("  ventus 2CX "), {}, {}});
    EXPECT_EQ(book.models(), QStringList{QStringLiteral("Ventus 2cx")});
    for (const FlightRow& r : book.flights())
        EXPECT_EQ(r.model, QStringLiteral("Ventus 2cx"));
}
