// What the window and the command line ask of the book: rows newest first with filters, totals
// per model and per day, the models, edits, look-ups by file, flights brought in from outside,
// and the trash.
#include "LogbookSupport.h"

#include "flightdata/Failure.h"
#include "support/SystemNames.h"

#include <QStandardPaths>

using namespace booktest;
using flighttest::channelBlock;

namespace {
// Rate code 12: 0.4913 s a sample.
constexpr double Interval = 0.0309 * 12 + 0.1205;

// n blocks at 200 counts with one at 200 + gain: the flight gains exactly that.
Recording withGain(int n, int gain, uint8_t seed, uint8_t flags = 0xFF) {
    // The seed tells recordings apart that would otherwise be alike, so each gets an identity of
    // its own.
    std::vector<DataBlock> blocks(size_t(n), channelBlock(200, 0, 0, seed));
    // Writes to the second block, so n must be at least 2. withGain(11, 50, 1) gives 11 blocks,
    // ten at 200 and one at 250.
    blocks[1] = channelBlock(unsigned(200 + gain), 0, 0, seed);
    return flighttest::recordingOf(flags, 12, std::move(blocks));
}

QDateTime at(int day, int h, int m, int s = 0) {
    return QDateTime(QDate(2026, 12, day), QTime(h, m, s));
}

// Returns a marker text when nothing is thrown, so that a refusal that did not happen is easy to
// see in the failure output.
QString message(const std::function<void()>& f) {
    try {
        f();
    } catch (const Failure& e) {
        return e.message();
    }
    return QStringLiteral("<kein Fehler>");
}

// Six flights of three days with models, places and notes; E's file is gone.
struct Flights : ::testing::Test {
    // Declared before the book so that it is destroyed after it: the book lets go of its file
    // before the archive goes.
    Archive a;
    Logbook book;
    void SetUp() override {
        // A fatal failure in SetUp keeps GoogleTest from running the test body, which would
        // otherwise work on a book that is not open.
        ASSERT_TRUE(book.open(a.folder).usable());
        // The order is not that of the dates: F is entered last but is the oldest. D ends at
        // 23:59:59 on the 16th and E begins the 17th one second later, for the filters by day. In
        // an edit, nullopt leaves a field alone and an empty string clears it.
        const struct {
            const char* file;
            Recording r;
            QDateTime end;
            FlightEdit edit;
        } flights[] = {
            {"A.csv",
             withGain(11, 50, 1),
             at(14, 10, 0),
             {QStringLiteral("Radian"), QStringLiteral("Wasserkuppe"),
              QStringLiteral("Thermik satt")}},
            {"B.csv", withGain(21, 120, 2), at(14, 15, 30), {std::nullopt, std::nullopt, {}}},
            {"C.csv",
             withGain(31, 80, 3),
             at(15, 9, 0),
             {QStringLiteral("Easy Glider"), QStringLiteral("Hangstart Öhringen"),
              QStringLiteral("Landung hart")}},
            {"D.csv",
             withGain(41, 30, 4),
             at(16, 23, 59, 59),
             {QString(), QString(), QStringLiteral("Höhenmesser prüfen")}},
            {"E.csv",
             withGain(51, 200, 5),
             at(17, 0, 0),
             {QStringLiteral("Bubble Dancer"), std::nullopt, std::nullopt}},
            {"F.csv",
             withGain(3, 0, 6, 0xF0),
             at(13, 8, 0),
             {QStringLiteral("Segler ohne Höhe"), std::nullopt, std::nullopt}},
        };
        for (const auto& f : flights) {
            const QString path = a.put(QString::fromUtf8(f.file), f.r);
            // B gives no model and takes "Radian" from A, the flight before it by date. D's empty
            // string overrides what it would have had from C.
            book.edit(book.enterDownload(path, f.r, f.end).id, f.edit);
        }
        // Deleted before the scan, which then marks the flight missing and keeps its row.
        QFile::remove(a.path(QStringLiteral("E.csv")));
        book.scan();
    }
};
} // namespace

TEST_F(Flights, FiltersGiveTheRowsNewestFirst) {
    const QStringList all = {QStringLiteral("E.csv"), QStringLiteral("D.csv"),
                             QStringLiteral("C.csv"), QStringLiteral("B.csv"),
                             QStringLiteral("A.csv"), QStringLiteral("F.csv")};
    // Writes the expected paths newest first; the order is compared as well as the names.
    const auto only = [](std::initializer_list<const char*> files) {
        QStringList out;
        for (const char* f : files)
            out << QString::fromUtf8(f);
        return out;
    };
    const auto day = [](int d) { return std::optional<QDate>(QDate(2026, 12, d)); };
    // The braces fill the filter by position: model, text, since, until, with missing flights. "%"
    // must find nothing, as a wildcard would match every row. The umlaut case matters because
    // SQLite by itself folds case for ASCII letters alone.
    const struct {
        const char* name;
        FlightFilter filter;
        QStringList files;
    } cases[] = {
        {"none", {}, all},
        {"a model", {QStringLiteral("Radian")}, only({"B.csv", "A.csv"})},
        {"a model is matched exactly", {QStringLiteral("radian")}, {}},
        {"text in the place, any case", {{}, QStringLiteral("WASSER")}, only({"A.csv"})},
        {"text with an umlaut, any case", {{}, QStringLiteral("öHRINGEN")}, only({"C.csv"})},
        {"text in the note", {{}, QStringLiteral("höhenMESSER")}, only({"D.csv"})},
        {"text in the model", {{}, QStringLiteral("dancer")}, only({"E.csv"})},
        {"text as SQL would read it", {{}, QStringLiteral("%")}, {}},
        {"since a day", {{}, {}, day(15)}, only({"E.csv", "D.csv", "C.csv"})},
        {"until a day", {{}, {}, {}, day(14)}, only({"B.csv", "A.csv", "F.csv"})},
        {"one day, to its last second", {{}, {}, day(16), day(16)}, only({"D.csv"})},
        {"one day, from its first second", {{}, {}, day(17), day(17)}, only({"E.csv"})},
        {"since after until", {{}, {}, day(16), day(14)}, {}},
        {"model and days", {QStringLiteral("Radian"), {}, day(15)}, {}},
        {"without missing flights", {{}, {}, {}, {}, false}, all.mid(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pathsOf(book.flights(c.filter)), c.files);
    }
    // Without a word about missing flights the filter includes them, so E is found although its
    // file is gone.
    const auto e = book.flights(FlightFilter{QStringLiteral("Bubble Dancer")});
    ASSERT_EQ(e.size(), 1u);
    EXPECT_TRUE(e[0].missing);
}

TEST_F(Flights, TotalsPerModelAndPerDay) {
    struct Expected {
        const char* key;
        int flights;
        int blocks; // durations add up to (blocks - flights) * Interval
        std::optional<int> highestGain;
    };
    // The sizes are checked first, since the loop indexes expected by the position in totals.
    // ASSERT leaves just this lambda, not the test.
    const auto check = [](const std::vector<FlightTotal>& totals, std::vector<Expected> expected) {
        ASSERT_EQ(totals.size(), expected.size());
        for (size_t i = 0; i < totals.size(); ++i) {
            SCOPED_TRACE(expected[i].key);
            EXPECT_EQ(totals[i].key, QString::fromUtf8(expected[i].key));
            EXPECT_EQ(totals[i].flights, expected[i].flights);
            // n blocks have n - 1 intervals between them. For "Radian", A and B have 11 + 21 = 32
            // blocks in 2 flights: 30 * 0.4913 = 14.739 s.
            EXPECT_NEAR(totals[i].flightTime, (expected[i].blocks - expected[i].flights) * Interval,
                        1e-9);
            // The highest gain of a group is its maximum: 120 from 50 and 120. F was recorded with
            // other flags and has no height, so its total is nullopt and not 0.
            EXPECT_EQ(totals[i].highestGain, expected[i].highestGain);
        }
    };
    {
        SCOPED_TRACE("per model");
        // Models come in the order of their names, with flights that have no model first under an
        // empty key.
        check(totalsByModel(book.flights()), {{"", 1, 41, 30},
                                              {"Bubble Dancer", 1, 51, 200},
                                              {"Easy Glider", 1, 31, 80},
                                              {"Radian", 2, 11 + 21, 120},
                                              {"Segler ohne Höhe", 1, 3, std::nullopt}});
    }
    {
        SCOPED_TRACE("per day");
        // Days come newest first, the opposite direction to the models.
        check(totalsByDay(book.flights()), {{"2026-12-17", 1, 51, 200},
                                            {"2026-12-16", 1, 41, 30},
                                            {"2026-12-15", 1, 31, 80},
                                            {"2026-12-14", 2, 11 + 21, 120},
                                            {"2026-12-13", 1, 3, std::nullopt}});
    }
    {
        SCOPED_TRACE("per model, filtered");
        // Leaves out E as missing and F as older than the 14th. A, B, C and D remain, in three
        // groups.
        FlightFilter f;
        f.withMissing = false;
        f.since = QDate(2026, 12, 14);
        check(totalsByModel(book.flights(f)),
              {{"", 1, 41, 30}, {"Easy Glider", 1, 31, 80}, {"Radian", 2, 32, 120}});
    }
}

TEST_F(Flights, EditsChangeOnlyWhatIsGiven) {
    // A copy taken before the edits, to compare the fields that must not change.
    const FlightRow c = *book.flightAt(QStringLiteral("C.csv"));
    // By identity, by a path relative to the folder, by an absolute one, by a roundabout one.
    book.edit(c.id, {std::nullopt, std::nullopt, QStringLiteral("'); DROP TABLE flights; --")});
    // The spaces around the name are cut off. Kept, they would make "  Radian " a second model
    // beside "Radian".
    book.editAt(QStringLiteral("C.csv"), {QStringLiteral("  Radian "), std::nullopt, std::nullopt});
    // The empty braces for the note mean nullopt here, so the note stays as it was.
    book.editAt(a.path(QStringLiteral("C.csv")), {std::nullopt, QStringLiteral(" Sinsheim "), {}});
    // This test makes no "Unterordner", so the ".." has to be resolved in the path itself and not
    // by walking the disk.
    book.editAt(a.folder + QStringLiteral("/Unterordner/../C.csv"),
                {std::nullopt, std::nullopt, QStringLiteral("Landung weich")});
    FlightRow after = *book.flight(c.id);
    EXPECT_EQ(after.model, QStringLiteral("Radian"));
    EXPECT_EQ(after.place, QStringLiteral("Sinsheim"));
    EXPECT_EQ(after.note, QStringLiteral("Landung weich"));
    EXPECT_EQ(after.when, c.when);
    // All six rows are there after a note holding SQL was stored, so it was taken as text and not
    // run.
    EXPECT_EQ(book.flights().size(), 6u);
    // "Easy Glider" has no flight left and nothing set: forgotten.
    EXPECT_EQ(book.models(), (QStringList{QStringLiteral("Bubble Dancer"), QStringLiteral("Radian"),
                                          QStringLiteral("Segler ohne Höhe")}));
    // An empty model clears it.
    book.edit(c.id, {QString(), std::nullopt, std::nullopt});
    // An empty string clears the model, where nullopt in the same place would have left "Radian".
    EXPECT_EQ(book.flight(c.id)->model, QString());

    // Each entry must be refused with its exact text. Most of the edits are empty, so a refusal
    // there is about the file named and not about the values.
    const struct {
        const char* name;
        std::function<void()> edit;
        QString message;
    } refused[] = {
        {"an unknown flight",
         [&] {
             book.edit(QStringLiteral("abc"), {QStringLiteral("X"), {}, {}});
         },
         QStringLiteral("Der Flug abc steht nicht im Flugbuch.")},
        {"a file outside the folder",
         [&] { book.editAt(a.dir.filePath(QStringLiteral("woanders.csv")), {}); },
         QStringLiteral("%1 liegt nicht im Ordner der Flüge %2.")
             .arg(shown(a.dir.filePath(QStringLiteral("woanders.csv"))), shown(a.folder))},
        {"a way out of the folder", [&] { book.editAt(QStringLiteral("../A.csv"), {}); },
         QStringLiteral("%1 liegt nicht im Ordner der Flüge %2.")
             .arg(shown(QStringLiteral("../A.csv")), shown(a.folder))},
        {"a file that is no flight",
         [&] {
             // The file exists and lies in the folder, so it passes the check on its place and is
             // refused for not being a flight.
             a.put(QStringLiteral("notiz.txt"), QByteArray("Akku laden"));
             book.editAt(QStringLiteral("notiz.txt"), {});
         },
         QStringLiteral("notiz.txt ist kein Flug im Flugbuch.")},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(message(r.edit), r.message);
    }
    // The refused calls added no row, not even for the text file put into the folder.
    EXPECT_EQ(book.flights().size(), 6u);
}

TEST_F(Flights, ModelSettingsAreKeptPerModelEachUnsetUntilGiven) {
    // "Radian" has flights but was given no settings; that reads as all unset and is no error.
    EXPECT_EQ(book.modelSettings(QStringLiteral("Radian")), ModelSettings{});
    book.setModelSettings(QStringLiteral("Radian"), {2, 128, true});
    // Takes a model no flight uses. One value is given and the other two must stay unset, not turn
    // into 0 or false.
    book.setModelSettings(QStringLiteral("Neu im Hangar"), {std::nullopt, 40, std::nullopt});
    EXPECT_EQ(book.modelSettings(QStringLiteral("Radian")), (ModelSettings{2, 128, true}));
    EXPECT_EQ(book.modelSettings(QStringLiteral("Neu im Hangar")),
              (ModelSettings{std::nullopt, 40, std::nullopt}));
    // A model with settings stays known without a flight.
    EXPECT_TRUE(book.models().contains(QStringLiteral("Neu im Hangar")));
    // The values lie just outside what is allowed: 0 and 5 around channels 1 to 4, and 256 after
    // the highest threshold, 255. A name of spaces counts as none.
    const struct {
        const char* name;
        QString model;
        ModelSettings s;
        QString message;
    } refused[] = {
        {"channel 0",
         QStringLiteral("Radian"),
         {0, {}, {}},
         QStringLiteral("Der Motorkanal ist RC1 bis RC4, nicht 0.")},
        {"channel 5",
         QStringLiteral("Radian"),
         {5, {}, {}},
         QStringLiteral("Der Motorkanal ist RC1 bis RC4, nicht 5.")},
        {"threshold 256",
         QStringLiteral("Radian"),
         {{}, 256, {}},
         QStringLiteral("Die Motorschwelle liegt zwischen 0 und 255, nicht bei 256.")},
        {"no name",
         QStringLiteral("  "),
         {1, 1, false},
         QStringLiteral("Das Modell braucht einen Namen.")},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(message([&] { book.setModelSettings(r.model, r.s); }), r.message);
    }
    // A refused call stores nothing: the first settings are still whole, though each refusal left
    // fields unset.
    EXPECT_EQ(book.modelSettings(QStringLiteral("Radian")), (ModelSettings{2, 128, true}));
    // Unset again, and without flights: forgotten.
    book.setModelSettings(QStringLiteral("Neu im Hangar"), {});
    // With the one setting taken back and no flight, nothing keeps the name in the list any more.
    EXPECT_FALSE(book.models().contains(QStringLiteral("Neu im Hangar")));
}

TEST_F(Flights, AFlightIsFoundByItsFileAnyWayTheFileIsNamed) {
    const QString id = book.flightAt(QStringLiteral("A.csv"))->id;
    // Through a link to the folder; Windows makes a shortcut (a .lnk file) in its place, which
    // only its shell follows, not a path.
    const QString link = a.dir.filePath(QStringLiteral("Verknüpfung"));
    if (!OnWindows) {
        // Elsewhere than on Windows this makes a symbolic link, so the absolute path through it
        // looks as if it lay outside the folder until the link is resolved.
        ASSERT_TRUE(QFile::link(a.folder, link));
    }
    const struct {
        const char* name;
        QString path;
        const char* notOnWindows = nullptr;
    } ways[] = {
        {"relative", QStringLiteral("A.csv")},
        {"absolute", a.path(QStringLiteral("A.csv"))},
        {"through a link to the folder", link + QStringLiteral("/A.csv"),
         "a link there (QFile::link) is a shortcut, which paths do not go through"},
        {"with a detour", QStringLiteral("./x/../A.csv")},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.name);
        if (leftOutOnWindows(w.name, w.notOnWindows)) continue;
        const auto row = book.flightAt(w.path);
        // Stops here if the flight was not found, since reading an empty optional on the next line
        // would be undefined.
        ASSERT_TRUE(row);
        EXPECT_EQ(row->id, id);
    }
    // A file gone: its row, missing; a file not seen yet: read and entered.
    EXPECT_TRUE(book.flightAt(QStringLiteral("E.csv"))->missing);
    const Recording r = withGain(5, 7, 77);
    // The name holds no date, so the file's time, the 18th at 9:00, dates the flight and makes it
    // the newest.
    a.put(QStringLiteral("neu/G.csv"), r, at(18, 9, 0));
    const auto g = book.flightAt(QStringLiteral("neu/G.csv"));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->id, Logbook::identity(r));
    EXPECT_EQ(g->model, QStringLiteral("Bubble Dancer")); // E's, the flight before by date
    // Nothing left to read: the look-up had already entered the new file, and the scan knows the
    // others.
    EXPECT_EQ(book.scan().read, 0);
    // For a look-up, a file that is not there or is no flight gives an empty result; editAt throws
    // a Failure for the latter.
    EXPECT_FALSE(book.flightAt(QStringLiteral("gibt es nicht.csv")).has_value());
    EXPECT_FALSE(book.flightAt(QStringLiteral("flugbuch.sqlite")).has_value());
}

TEST_F(Flights, AFileFromOutsideIsCopiedInUnderAFreeName) {
    QTemporaryDir outside;
    // The time is set after the file is closed, as writing out the buffer would set it to the
    // present again.
    const auto write = [&](const QString& name, const QByteArray& bytes, const QDateTime& t) {
        const QString p = outside.filePath(name);
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        f.close();
        setMtime(p, t);
        return p;
    };
    const QDateTime t(QDate(2026, 11, 3), QTime(16, 45, 12));
    // As another program saved it: a byte-order mark and LF.
    const Recording h = withGain(20, 60, 20);
    // The same recording in other bytes: the mark in front and LF line ends in place of CRLF. This
    // separates what belongs to the flight from what belongs to the file.
    const QByteArray saved = "\xEF\xBB\xBF" + bytesOf(h).replace("\r\n", "\n");
    const QString source = write(QStringLiteral("A.csv"), saved, t);
    const FlightRow row = book.enterFile(source);
    EXPECT_EQ(row.path, QStringLiteral("A (2).csv")); // A.csv is taken
    // The identity equals that of the recording in memory, so the mark and line ends do not enter
    // into it.
    EXPECT_EQ(row.id, Logbook::identity(h));
    EXPECT_EQ(row.when, t);
    // Copied byte for byte, not written anew in the program's own format.
    EXPECT_EQ(readAll(a.path(row.path)), saved);
    EXPECT_EQ(QFileInfo(a.path(row.path)).lastModified(), t);
    EXPECT_EQ(readAll(source), saved); // the source stays as it was

    // The same flight again, under any name: not copied again.
    const QStringList before = QDir(a.folder).entryList(QDir::Files, QDir::Name);
    // This time with CRLF and no mark, under another name. The identity matches all the same, so
    // the row already there comes back.
    EXPECT_EQ(book.enterFile(write(QStringLiteral("nochmal.csv"), bytesOf(h), t)).id, row.id);
    EXPECT_EQ(QDir(a.folder).entryList(QDir::Files, QDir::Name), before);
    // A file of the folder itself is not copied either.
    EXPECT_EQ(book.enterFile(a.path(QStringLiteral("B.csv"))).path, QStringLiteral("B.csv"));
    // Names the file by its place in the folder; without that check it would have been copied to a
    // second name like A.csv above.
    EXPECT_EQ(QDir(a.folder).entryList(QDir::Files, QDir::Name), before);
    // An archive name dates the flight.
    EXPECT_EQ(book.enterFile(write(QStringLiteral("2026-10-01 11-12-13.csv"),
                                   bytesOf(withGain(4, 1, 21)), t))
                  .when,
              QDateTime(QDate(2026, 10, 1), QTime(11, 12, 13)));
    // A missing flight comes back with its notes.
    EXPECT_TRUE(book.flightAt(QStringLiteral("E.csv"))->missing);
    // Built with the arguments E had in SetUp, so it has the same identity and fills the missing
    // row instead of adding one. Its old name is free, so no number is added.
    const FlightRow e =
        book.enterFile(write(QStringLiteral("E.csv"), bytesOf(withGain(51, 200, 5)), t));
    EXPECT_FALSE(e.missing);
    EXPECT_EQ(e.path, QStringLiteral("E.csv"));
    EXPECT_EQ(e.model, QStringLiteral("Bubble Dancer"));

    // Taken again, since the archive-named file and E have come in since the last list.
    const QStringList now = QDir(a.folder).entryList(QDir::Files, QDir::Name);
    const struct {
        const char* name;
        QString path;
        QString message;
    } refused[] = {
        {"no flight", write(QStringLiteral("Tabelle.csv"), "Zeit [s];Höhe\r\n0,000;12\r\n", t),
         QStringLiteral("%1 ist keine Flugdatei: Zeile 1: 2 Werte statt 7 (mit „;“ getrennt).")},
        {"not there", outside.filePath(QStringLiteral("fehlt.csv")),
         QStringLiteral("%1 kann nicht gelesen werden (Pfad nicht gefunden).")},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        // The path is filled in here, as each expected text holds %1 in its place.
        EXPECT_EQ(message([&] { book.enterFile(r.path); }), r.message.arg(shown(r.path)));
    }
    // Neither refusal left a copy behind, so a file is checked before it enters the folder or is
    // removed again.
    EXPECT_EQ(QDir(a.folder).entryList(QDir::Files, QDir::Name), now);
}

TEST_F(Flights, TheTrashTakesEveryCopyAndTheRowStaysWithItsNotes) {
    if (OnWindows && !recycleBinTakesFiles())
        GTEST_SKIP() << "the recycle bin takes no files here (Wine's shell has none)";
    const FlightRow a1 = *book.flightAt(QStringLiteral("A.csv"));
    // The same bytes in a subfolder are a second copy of one flight. The scan has to run before
    // the trash, so that the book knows of both files.
    a.put(QStringLiteral("Kopie/A.csv"), readAll(a.path(QStringLiteral("A.csv"))));
    book.scan();
    book.moveToTrash(a1.id);
    EXPECT_FALSE(QFileInfo::exists(a.path(QStringLiteral("A.csv"))));
    EXPECT_FALSE(QFileInfo::exists(a.path(QStringLiteral("Kopie/A.csv"))));
    // Windows' recycle bin keeps its files under names of its own.
    if (!OnWindows) {
        const QString trash =
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
            QStringLiteral("/Trash/files");
        // Both copies are called A.csv, so the trash must hold them under two different names; one
        // overwriting the other would leave a single entry.
        EXPECT_EQ(QDir(trash).entryList(QDir::Files).filter(QStringLiteral("A")).size(), 2)
            << trash.toStdString();
    }
    // The first round looks at the row right after the move, the second after a scan, which finds
    // no file for it and must still keep the row and its notes.
    for (int scan = 0; scan < 2; ++scan) {
        const FlightRow row = *book.flight(a1.id);
        EXPECT_TRUE(row.missing);
        EXPECT_EQ(row.note, QStringLiteral("Thermik satt"));
        EXPECT_EQ(row.model, QStringLiteral("Radian"));
        book.scan();
    }
    EXPECT_EQ(message([&] { book.moveToTrash(QStringLiteral("abc")); }),
              QStringLiteral("Der Flug abc steht nicht im Flugbuch."));
    // No other file was touched.
    EXPECT_EQ(
        QDir(a.folder).entryList(QDir::Files, QDir::Name),
        (QStringList{QStringLiteral("B.csv"), QStringLiteral("C.csv"), QStringLiteral("D.csv"),
                     QStringLiteral("F.csv"), QStringLiteral("flugbuch-sicherung.sqlite"),
                     QStringLiteral("flugbuch.sqlite")}));
}
