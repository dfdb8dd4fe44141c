// The book follows the archive folder: one row per flight however many copies of its file there
// are and whatever they are called, rows kept when their files go, other files left alone, and
// a rescan that reads only what changed.
#include "LogbookSupport.h"

#include "flightdata/ChartGeometry.h"
#include "flightdata/FlightAnalysis.h"
#include "flightdata/FlightFile.h"
#include "support/FileSystemFaults.h"

#include <QElapsedTimer>
#include <cstdio>

using namespace booktest;

namespace {
// Opens a book on a folder for one test and passes calls through, so a test writes book->scan().
// The clock is handed on to the Logbook; without one the book runs on the system time.
struct OpenBook {
    Logbook book;
    explicit OpenBook(const QString& folder, Logbook::Clock clock = &QDateTime::currentDateTime)
        : book(std::move(clock)) {
        // A constructor returns nothing to stop a test with, so gtest's fatal ASSERT macros cannot
        // be used here: a book that fails to open is reported with its message and the test runs
        // on.
        const OpenResult r = book.open(folder);
        EXPECT_TRUE(r.usable()) << r.message.toStdString();
    }
    Logbook* operator->() { return &book; }
};

// QByteArray::replace() changes the array in place, so the parameter is taken by value and the
// caller keeps its CRLF bytes.
QByteArray withLf(QByteArray b) {
    return b.replace("\r\n", "\n");
}
} // namespace

TEST(LogbookScan, CopiesSavedAgainByOtherProgramsAreOneFlight) {
    Archive a;
    const Recording r = flight(300, 1);
    const QByteArray crlf = bytesOf(r);
    // Each entry changes the bytes but not the samples: line ends, a UTF-8 byte order mark, both
    // together, and blanks after the last semicolon of a line. The blanks entry copies crlf first
    // because replace() would otherwise need to alter it.
    const struct {
        QString file;
        QByteArray bytes;
    } copies[] = {
        {QStringLiteral("2026-12-16 14-05-33.csv"), crlf},
        {QStringLiteral("Kopien/lf.csv"), withLf(crlf)},
        {QStringLiteral("Kopien/bom.csv"), "\xEF\xBB\xBF" + crlf},
        {QStringLiteral("Kopien/bom lf.csv"), "\xEF\xBB\xBF" + withLf(crlf)},
        {QStringLiteral("Kopien/blanks.csv"), QByteArray(crlf).replace(";\r\n", "; \t\r\n")},
    };
    for (const auto& c : copies) {
        SCOPED_TRACE(c.file.toStdString());
        a.put(c.file, c.bytes);
        // The identity comes from the parsed recording, not from the file's bytes. If one variant
        // parsed differently, it would get a row of its own in the scan below, so each is checked
        // alone first.
        const auto parsed = readFlightFile(a.path(c.file));
        ASSERT_TRUE(std::holds_alternative<Recording>(parsed));
        EXPECT_EQ(Logbook::identity(std::get<Recording>(parsed)), Logbook::identity(r));
    }
    OpenBook book(a.folder);
    const ScanResult s = book->scan();
    // All five files have to be read to learn that they hold the same flight, but only one row
    // comes of them.
    EXPECT_EQ(s.read, 5);
    EXPECT_EQ(s.added, 1);
    auto rows = book->flights();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, Logbook::identity(r));
    EXPECT_EQ(rows[0].path, QStringLiteral("2026-12-16 14-05-33.csv"));
    // These three texts belong to the row and not to a file. The loop below checks that they
    // survive the loss of each copy.
    book->edit(rows[0].id, {QStringLiteral("Thermikus"), QStringLiteral("Wasserkuppe"),
                            QStringLiteral("Gute Thermik")});

    // Copies go one by one; the row stays, following a copy that is left, until none is.
    for (size_t i = 0; i < std::size(copies); ++i) {
        // The first copy removed is the one the row names, so the row must move to another path at
        // once. With five copies, missing stays 0 for i = 0 to 3 and becomes 1 at i = 4.
        SCOPED_TRACE(copies[i].file.toStdString());
        ASSERT_TRUE(QFile::remove(a.path(copies[i].file)));
        const ScanResult again = book->scan();
        // The files left are unchanged, so the row finds its next path from what the book already
        // knows about them, without opening one.
        EXPECT_EQ(again.read, 0);
        EXPECT_EQ(again.missing, i + 1 == std::size(copies) ? 1 : 0);
        rows = book->flights();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].missing, i + 1 == std::size(copies));
        if (i + 1 < std::size(copies)) {
            // Which copy the row follows is left open; it only has to be one that still exists.
            EXPECT_TRUE(QFileInfo::exists(a.path(rows[0].path))) << rows[0].path.toStdString();
        }
        EXPECT_EQ(rows[0].model, QStringLiteral("Thermikus"));
        EXPECT_EQ(rows[0].place, QStringLiteral("Wasserkuppe"));
        EXPECT_EQ(rows[0].note, QStringLiteral("Gute Thermik"));
    }
    // A copy that comes back brings the row back, notes and all.
    a.put(QStringLiteral("zurück.csv"), withLf(crlf));
    // The name is new and the line ends are LF, yet the identity matches the missing row, so that
    // row is revived and nothing is added.
    EXPECT_EQ(book->scan().added, 0);
    rows = book->flights();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].missing);
    EXPECT_EQ(rows[0].path, QStringLiteral("zurück.csv"));
    EXPECT_EQ(rows[0].note, QStringLiteral("Gute Thermik"));
}

TEST(LogbookScan, ARenamedFileKeepsItsRowModelAndNote) {
    Archive a;
    a.put(QStringLiteral("2026-12-16 14-05-33.csv"), flight(100, 1));
    a.put(QStringLiteral("2026-12-16 15-00-00.csv"), flight(100, 2));
    OpenBook book(a.folder);
    book->scan();
    book->editAt(QStringLiteral("2026-12-16 14-05-33.csv"),
                 {QStringLiteral("Easy Glider"), std::nullopt, QStringLiteral("Erster Start")});
    // A copy of the row, taken before the move, to compare with after the scan. Its id finds the
    // row again once the old path is gone.
    const FlightRow before = *book->flightAt(QStringLiteral("2026-12-16 14-05-33.csv"));

    // QFile::rename() does not create folders, so the target folder has to exist first.
    ASSERT_TRUE(QDir(a.folder).mkpath(QStringLiteral("Dezember")));
    ASSERT_TRUE(QFile::rename(a.path(QStringLiteral("2026-12-16 14-05-33.csv")),
                              a.path(QStringLiteral("Dezember/erster Flug.csv"))));
    const ScanResult s = book->scan();
    // The new path is unknown and must be read once to see which flight it holds; the other file
    // is not read. The vanished path and the new one are settled in the same scan, so the flight
    // is not counted as missing in between.
    EXPECT_EQ(s.read, 1);
    EXPECT_EQ(s.added, 0);
    EXPECT_EQ(s.missing, 0);
    const auto rows = book->flights();
    ASSERT_EQ(rows.size(), 2u);
    const FlightRow after = *book->flight(before.id);
    EXPECT_EQ(after.path, QStringLiteral("Dezember/erster Flug.csv"));
    EXPECT_FALSE(after.missing);
    EXPECT_EQ(after.model, QStringLiteral("Easy Glider"));
    EXPECT_EQ(after.note, QStringLiteral("Erster Start"));
    // The first date matches the old file name. The new name holds no date, so dating the row
    // afresh would fall back to the file's time.
    EXPECT_EQ(after.when, before.when); // the date stays the flight's
}

TEST(LogbookScan, FilesThatAreNoFlightAreSkippedSilently) {
    Archive a;
    const Recording r = flight(200, 3);
    a.put(QStringLiteral("2026-12-16 14-05-33.csv"), r);
    // The copy in the hidden folder and the file with "defekt" in its name hold whole flights of
    // their own. Were either read, it would add a row, so added == 1 below also shows that they
    // are passed over. The large file is one byte over the limit, and the broken one starts with
    // 500 bytes of a real flight.
    const struct {
        const char* file;
        QByteArray bytes;
    } others[] = {
        {"Tabelle.csv", spreadsheetCsv(r, {0, r.lastBlock}, ChannelUnits{}, GermanSpreadsheet)},
        {"liesmich.txt", "Flüge vom Dezember\n"},
        {"leer.csv", ""},
        {"Unterordner/kaputt.csv", bytesOf(r).left(500) + "kaputt"},
        {"gross.csv", QByteArray(MaxFlightFileBytes + 1, '1')},
        // A copy of a flight inside a hidden folder: the trash of a disk is one.
        {".Trash-1000/files/2026-12-16 14-05-33.csv", bytesOf(flight(50, 9))},
        {"flugbuch-sicherung-2026-12-01 10-00-00.sqlite", "SQLite format 3"},
        {"flugbuch.sqlite.defekt-2026-12-02 10-00-00", bytesOf(flight(50, 8))},
    };
    for (const auto& o : others)
        a.put(QString::fromUtf8(o.file), o.bytes);
    OpenBook book(a.folder);
    const ScanResult s = book->scan();
    // The list is for files that could not be read. A file that was read and turned out to be no
    // flight does not belong in it.
    EXPECT_TRUE(s.unreadable.isEmpty()) << s.unreadable.join(u'\n').toStdString();
    EXPECT_EQ(s.added, 1);
    EXPECT_EQ(s.read, 6); // the flight and the five files that are none
    EXPECT_EQ(pathsOf(book->flights()), QStringList{QStringLiteral("2026-12-16 14-05-33.csv")});
    // Known as no flight: not read again.
    EXPECT_EQ(book->scan().read, 0);
    EXPECT_FALSE(book->flightAt(QStringLiteral("Tabelle.csv")).has_value());
}

TEST(LogbookScan, AFileThatCannotBeReadIsNamedAndTriedAgain) {
    SKIP_WITHOUT_FILE_MODES();
    Archive a;
    const QString locked = a.put(QStringLiteral("gesperrt.csv"), flight(100, 4));
    ::chmod(QFile::encodeName(a.folder).constData(), 0777);
    // The book is opened before the file is locked and before the user changes. The folder's mode
    // 0777 lets the ordinary user work in it during the scan.
    OpenBook book(a.folder);
    ::chmod(QFile::encodeName(locked).constData(), 0);
    ScanResult s;
    // Root reads a file whatever its mode, so without the change of user the scan would succeed.
    // The result is assigned to a variable outside because asOrdinaryUser() returns nothing.
    asOrdinaryUser([&] { s = book->scan(); });
    EXPECT_EQ(
        s.unreadable,
        QStringList{
            QStringLiteral("%1 kann nicht gelesen werden (Dateizugriff verweigert).").arg(locked)});
    EXPECT_TRUE(book->flights().empty());
    ::chmod(QFile::encodeName(locked).constData(), 0644);
    // chmod changes neither the size nor the modification time. A book that had noted the file as
    // seen would skip it now, so read == 1 shows that the failed attempt was not taken for a
    // finished one.
    s = book->scan();
    EXPECT_EQ(s.read, 1);
    EXPECT_EQ(s.added, 1);
}

TEST(LogbookScan, ARescanReadsOnlyNewOrChangedFiles) {
    Archive a;
    // A fixed file time, so that a step can write a file again with the very same time or move it
    // by exactly one second.
    const QDateTime t0 = Noon.addDays(-10);
    for (int i = 0; i < 3; ++i)
        a.put(QStringLiteral("flug%1.csv").arg(i), flight(100, i), t0);
    OpenBook book(a.folder);
    // The steps build on each other, so their order matters and the row counts run on: 3, 3, 4, 4,
    // 5, 5, 5. The touched file is read again but holds the same flight, so nothing is added. The
    // overwritten one adds a flight and leaves the old one missing, which takes the rows from 4 to
    // 5. A removed file keeps its row.
    const struct {
        const char* step;
        std::function<void()> change;
        int read, added, missing, rows;
    } steps[] = {
        {"first scan", [] {}, 3, 3, 0, 3},
        {"nothing changed", [] {}, 0, 0, 0, 3},
        {"a new file", [&] { a.put(QStringLiteral("neu/flug3.csv"), flight(100, 3), t0); }, 1, 1, 0,
         4},
        {"a file touched", [&] { setMtime(a.path(QStringLiteral("flug0.csv")), t0.addSecs(1)); }, 1,
         0, 0, 4},
        {"a file overwritten with another flight, same time",
         [&] { a.put(QStringLiteral("flug1.csv"), flight(101, 1), t0); }, 1, 1, 1, 5},
        {"a file removed", [&] { QFile::remove(a.path(QStringLiteral("flug2.csv"))); }, 0, 0, 1, 5},
        {"nothing changed again", [] {}, 0, 0, 0, 5},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.change();
        const ScanResult r = book->scan();
        EXPECT_EQ(r.read, s.read);
        EXPECT_EQ(r.added, s.added);
        // Counts the flights that went missing in this scan, not those missing altogether: the
        // last step expects 0 although two rows have lost their files by then.
        EXPECT_EQ(r.missing, s.missing);
        EXPECT_EQ(book->flights().size(), size_t(s.rows));
    }
}

TEST(LogbookScan, TheDateIsTheDownloadsEndElseTheArchiveNameElseTheFileTime) {
    Archive a;
    // Unlike the date in any of the names, so the row shows which source was used. Month 13 with
    // day 45 and the ending .csv.txt fall back to it, while the suffix (2) and an upper-case .CSV
    // still count as archive names.
    const QDateTime mtime(QDate(2025, 7, 1), QTime(9, 30, 15));
    const struct {
        const char* file;
        QDateTime when;
    } cases[] = {
        {"2026-12-16 18-21-44.csv", QDateTime(QDate(2026, 12, 16), QTime(18, 21, 44))},
        {"2026-12-16 18-21-44 (2).csv", QDateTime(QDate(2026, 12, 16), QTime(18, 21, 44))},
        {"Unterordner/2026-01-02 03-04-05.CSV", QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))},
        {"2026-13-45 18-21-44.csv", mtime}, // no date
        {"Flug am Hang.csv", mtime},
        {"2026-12-16 18-21-44.csv.txt", mtime},
    };
    // Each file needs a flight of its own: with one seed for all they would be copies and share a
    // single row.
    int seed = 10;
    for (const auto& c : cases)
        a.put(QString::fromUtf8(c.file), flight(50, seed++), mtime);
    OpenBook book(a.folder);
    book->scan();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto row = book->flightAt(QString::fromUtf8(c.file));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->when, c.when);
    }
    // A download is dated by its end, to the second, whatever its file is called.
    const Recording r = flight(80, 99);
    const QString path = a.put(QStringLiteral("2026-12-16 19-00-00.csv"), r);
    // Two seconds before the time in the file name, so the two sources cannot be confused.
    const QDateTime end(QDate(2026, 12, 16), QTime(18, 59, 58));
    EXPECT_EQ(book->enterDownload(path, r, end).when, end);
    EXPECT_EQ(book->scan().read, 0); // entered with its size and time
}

// The figures of the analysis window for the whole flight, in counts and seconds.
TEST(LogbookScan, FiguresAreThoseOfTheAnalysisWindowInCounts) {
    using flighttest::channelBlock;
    Archive a;
    // Rate code 12: 0.4913 s a sample; one second is 2 blocks.
    const Recording climb =
        flighttest::recordingOf(0xFF, 12,
                                {channelBlock(100), channelBlock(90), channelBlock(150),
                                 channelBlock(400), channelBlock(380), channelBlock(200)});
    const Recording noAltitude =
        flighttest::recordingOf(0xF0, 29, {channelBlock(0, 0, 0, 1, 2, 3, 4)});
    const Recording shortOne =
        flighttest::recordingOf(0x03, 0, {channelBlock(10), channelBlock(20)});
    OpenBook book(a.folder);
    // Worked out for the first case: gained is the highest value less the first, 400 - 100 = 300,
    // not less the lowest, 90. The rates span two blocks: the best climb is 90 to 400, 310 counts
    // in 0.9826 s, about 315.5 a second; the steepest sink is 400 to 200, about 203.5 a second.
    // Two blocks at 0.1205 s last less than a second and give no rates.
    const struct {
        const char* name;
        const Recording& r;
        int blocks;
        double interval;
        std::optional<int> gained;
        std::optional<double> climb, sink;
    } cases[] = {
        {"climb and sink", climb, 6, 0.4913, 300, 310 / (2 * 0.4913), 200 / (2 * 0.4913)},
        {"no altitude", noAltitude, 1, 1.0166, std::nullopt, std::nullopt, std::nullopt},
        {"shorter than a second", shortOne, 2, 0.1205, 10, std::nullopt, std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = a.put(QStringLiteral("f%1.csv").arg(n++), c.r);
        const FlightRow row = book->enterDownload(path, c.r, Noon.addSecs(n));
        EXPECT_EQ(row.blocks, c.blocks);
        EXPECT_NEAR(row.interval, c.interval, 1e-9);
        // Time runs between samples, so n blocks last n - 1 intervals: six give 5 * 0.4913 =
        // 2.4565 s, and a single block gives 0.
        EXPECT_NEAR(row.duration, (c.blocks - 1) * c.interval, 1e-9);
        EXPECT_EQ(row.channels, c.r.header.flags);
        EXPECT_EQ(row.gained, c.gained);
        // Fatal, because the values are dereferenced below. Testing c.climb alone is enough there,
        // as each case sets both rates or neither.
        ASSERT_EQ(row.maxClimbRate.has_value(), c.climb.has_value());
        ASSERT_EQ(row.maxSinkRate.has_value(), c.sink.has_value());
        if (c.climb) {
            EXPECT_NEAR(*row.maxClimbRate, *c.climb, 1e-6);
            EXPECT_NEAR(*row.maxSinkRate, *c.sink, 1e-6);
        }
        // Not computed twice: the analysis window's own numbers.
        const RangeStats s = rangeStats(c.r, {0, c.r.lastBlock}, ChannelUnits{});
        // Compared without a tolerance on purpose: a second formula that rounds differently would
        // show here.
        EXPECT_EQ(row.duration, s.duration);
    }
}

TEST(LogbookScan, ANewFlightTakesTheModelOfTheFlightBeforeIt) {
    Archive a;
    OpenBook book(a.folder);
    // Puts the file in the archive and enters it as a download with the given end. That end sets
    // the flight's place in time, whatever the order of the calls.
    const auto enter = [&](int seed, const QDateTime& end) {
        const Recording r = flight(60, seed);
        const QString path = a.put(QStringLiteral("f%1.csv").arg(seed), r);
        return book->enterDownload(path, r, end);
    };
    const QDateTime day = Noon;
    const FlightRow first = enter(1, day);
    EXPECT_EQ(first.model, QString());
    book->edit(first.id, {QStringLiteral("Radian"), QStringLiteral("Platz Nord"), std::nullopt});
    // The model is taken over on entry, so the edit of the first flight has to come before this
    // call.
    const FlightRow second = enter(2, day.addSecs(600));
    EXPECT_EQ(second.model, QStringLiteral("Radian"));
    EXPECT_EQ(second.place, QString()); // only the model goes over
    // One edit changes it, and only it.
    book->edit(second.id, {QStringLiteral("Bubble Dancer"), std::nullopt, std::nullopt});
    EXPECT_EQ(book->flight(first.id)->model, QStringLiteral("Radian"));
    EXPECT_EQ(enter(3, day.addSecs(1200)).model, QStringLiteral("Bubble Dancer"));
    // By date, not by the order of entry: a flight between the first two takes the first's.
    EXPECT_EQ(enter(4, day.addSecs(300)).model, QStringLiteral("Radian"));
    // A day before the others there is no earlier flight to take a model from, so it stays empty.
    EXPECT_EQ(enter(5, day.addDays(-1)).model, QString());
    // A scan of several new files enters them in the order of their dates.
    a.put(QStringLiteral("2026-12-17 10-00-00.csv"), flight(60, 6));
    // The earlier flight is written second, so the order of writing is not the order of the dates.
    a.put(QStringLiteral("2026-12-17 09-00-00.csv"), flight(60, 7));
    book->scan();
    EXPECT_EQ(book->flightAt(QStringLiteral("2026-12-17 10-00-00.csv"))->model,
              QStringLiteral("Bubble Dancer"));
    EXPECT_EQ(book->flightAt(QStringLiteral("2026-12-17 09-00-00.csv"))->model,
              QStringLiteral("Bubble Dancer"));
}

// Not an asserted timing: the figures are printed for the record.
TEST(LogbookScan, MeasureTheScanOf500Flights) {
    Archive a;
    constexpr int Flights = 500;
    qint64 bytes = 0;
    for (int i = 0; i < Flights; ++i) {
        // A flight every 7 hours, in a folder a month, from 2 to 16 minutes long.
        const QDateTime when = Noon.addSecs(-qint64(i) * 7 * 3600);
        // The length runs from 200 up to at most 1999 in steps of 37 that wrap round: i = 48 gives
        // 1976, i = 49 gives 213. The seed i keeps the flights apart, as equal ones would share a
        // row and the count of 500 would fail.
        const QByteArray file = bytesOf(flight(200 + (i * 37) % 1800, i));
        a.put(when.toString(QStringLiteral("yyyy-MM/yyyy-MM-dd HH-mm-ss")) + QStringLiteral(".csv"),
              file);
        bytes += file.size();
    }
    OpenBook book(a.folder);
    QElapsedTimer t;
    t.start();
    const ScanResult first = book->scan();
    const qint64 firstMs = t.elapsed();
    EXPECT_EQ(first.read, Flights);
    EXPECT_EQ(first.added, Flights);
    t.restart();
    constexpr int Rescans = 5;
    for (int i = 0; i < Rescans; ++i)
        EXPECT_EQ(book->scan().read, 0);
    // The mean of the five rescans: nanoseconds to milliseconds, then divided by their number.
    const double rescanMs = double(t.nsecsElapsed()) / 1e6 / Rescans;
    t.restart();
    const size_t rows = book->flights().size();
    const double listMs = double(t.nsecsElapsed()) / 1e6;
    EXPECT_EQ(rows, size_t(Flights));
    std::printf("[ Messung  ] %d Flüge, %.1f MB: erster Scan %lld ms, erneuter Scan ohne Änderung "
                "%.1f ms, alle Zeilen lesen %.1f ms\n",
                Flights, double(bytes) / 1e6, firstMs, rescanMs, listMs);
    // Also kept as properties of the test, which gtest writes to its report file when one is asked
    // for.
    RecordProperty("first_scan_ms", int(firstMs));
    RecordProperty("rescan_ms", QString::number(rescanMs, 'f', 1).toStdString());
}
