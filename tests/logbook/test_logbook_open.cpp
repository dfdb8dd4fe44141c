// Opening the book: a newer program's book left alone, a damaged one put aside and rebuilt, a
// missing one rebuilt, one that cannot be written left untouched with a message of its own, and
// the daily backup.
#include "LogbookSupport.h"

#include "flightdata/Failure.h"
#include "support/FileSystemFaults.h"
#include "support/SystemNames.h"

#include <cerrno>
#include <cstring>
#ifndef _WIN32
#include <sys/mount.h>
#endif

using namespace booktest;

namespace {
// The clock for opens on a day that has no backup yet. Its time ends up in file names, with
// hyphens for colons ("2026-12-17 18-21-44"), so a change here needs the same change in the names
// the tests expect.
const QDateTime Day2(QDate(2026, 12, 17), QTime(18, 21, 44));

// Everything in the folder and its subfolders, hidden files too, with each file's bytes.
std::map<QString, QByteArray> contents(const QString& folder) {
    // Keyed by relative path, so comparing two of these maps with == shows a file added, removed,
    // renamed or rewritten. Empty folders, times and modes are not part of it.
    std::map<QString, QByteArray> out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // The extra 1 drops the slash: for "/t/x" (4 characters), "/t/x/neu/a.csv" is cut at 5 and
        // gives "neu/a.csv". A folder passed with a slash at its end would lose the first letter
        // of each name.
        out[it.filePath().mid(folder.size() + 1)] = readAll(it.filePath());
    }
    return out;
}

// The map's sorted order carries over, so two such lists can be compared directly. Failure output
// prints these names too, instead of the files' raw bytes.
QStringList names(const std::map<QString, QByteArray>& files) {
    QStringList out;
    for (const auto& [name, bytes] : files)
        out << name;
    return out;
}

// A folder of three flights whose book knows them and a note, made the day before Noon; opened
// again at Noon, so that the backup is Noon's day's and holds the note.
struct Filled {
    Archive a;
    QString id;
    Filled() {
        // Gives 10-00-00, 11-00-00 and 12-00-00, each with other arguments to flight(), so that
        // the book counts three flights and not copies of one.
        for (int i = 0; i < 3; ++i)
            a.put(QStringLiteral("2026-12-16 1%1-00-00.csv").arg(i), flight(100 + i, i));
        TestClock clock{Noon.addDays(-1)};
        {
            // A block of its own, so that this book is closed before the second one opens the same
            // file.
            Logbook book(clock.clock());
            // EXPECT rather than ASSERT: the fatal macros return from the function they stand in,
            // which does not compile in a constructor.
            EXPECT_EQ(book.open(a.folder).state, OpenResult::State::Rebuilt);
            book.scan();
            // Needs the scan before it, since a book just rebuilt has no rows until its folder is
            // read and front() of an empty vector is undefined.
            id = book.flights().front().id;
            book.edit(id, {QStringLiteral("Radian"), QStringLiteral("Wasserkuppe"),
                           QStringLiteral("Notiz")});
        }
        clock.now = Noon;
        Logbook book(clock.clock());
        // Ok and not Rebuilt: the book of the day before was found and taken over.
        EXPECT_EQ(book.open(a.folder).state, OpenResult::State::Ok);
    }
};
} // namespace

// Raises the schema version by one with plain SQL, then checks that opening refuses the book by
// its state, its message and each later call, while the folder keeps every byte.
TEST(LogbookOpen, ABookOfANewerVersionIsLeftUntouched) {
    Filled f;
    {
        // Closed at the end of the block, so that neither a lock nor a side file of this
        // connection gets into the comparison.
        RawBook raw(f.a.book());
        ASSERT_TRUE(
            raw.exec(QStringLiteral("PRAGMA user_version = %1").arg(Logbook::SchemaVersion + 1)));
    }
    const auto before = contents(f.a.folder);
    TestClock day2{Day2}; // a day whose backup is not made yet
    Logbook book(day2.clock());
    const OpenResult r = book.open(f.a.folder);
    EXPECT_EQ(r.state, OpenResult::State::NewerVersion);
    EXPECT_FALSE(r.usable());
    // Each arg() fills the lowest marker left: first the path, then the version found, then the
    // one this program knows.
    EXPECT_EQ(r.message, QStringLiteral("Das Flugbuch %1 stammt von einer neueren Version von "
                                        "Wolkenbuch (Fassung %2; diese Version kennt bis Fassung "
                                        "%3). Es bleibt unverändert und wird hier nicht benutzt.")
                             .arg(shown(f.a.book()))
                             .arg(Logbook::SchemaVersion + 1)
                             .arg(Logbook::SchemaVersion));
    // After a refused open the calls throw; an empty list would look like a book without flights.
    EXPECT_THROW(book.flights(), Failure);
    EXPECT_THROW(book.scan(), Failure);
    // Compared after the two calls that throw, so that a file made by them would show as well. It
    // also proves that no backup of the new day was written. EXPECT_TRUE keeps the bytes out of
    // the output; the names are enough to find the culprit.
    EXPECT_TRUE(contents(f.a.folder) == before)
        << names(contents(f.a.folder)).join(u' ').toStdString();
}

// Overwrites the book in three ways and opens it on a new day. The damaged file and the last
// backup must both survive under dated names, because the backup is the one place left with the
// notes.
TEST(LogbookOpen, ADamagedBookIsPutAsideAndANewOneBuiltFromTheFolder) {
    // Each function gets the good bytes and returns what takes their place. The second case keeps
    // the first 100 bytes, the length of an SQLite file header, so the file still looks like a
    // database until its pages are read.
    const struct {
        const char* name;
        std::function<QByteArray(const QByteArray&)> damage;
    } cases[] = {
        {"text in its place", [](const QByteArray&) { return QByteArray(5000, 'x'); }},
        {"its pages overwritten",
         [](const QByteArray& b) { return b.left(100) + QByteArray(b.size() - 100, '\x55'); }},
        {"its second half gone", [](const QByteArray& b) { return b.left(b.size() / 2); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Filled f;
        const QByteArray damaged = c.damage(readAll(f.a.book()));
        f.a.put(QStringLiteral("flugbuch.sqlite"), damaged);
        // Read before the open, which moves this backup to another name and writes a new one under
        // the old name.
        const QByteArray backup = readAll(f.a.path(QStringLiteral("flugbuch-sicherung.sqlite")));
        TestClock day2{Day2};
        Logbook book(day2.clock());
        const OpenResult r = book.open(f.a.folder);
        EXPECT_EQ(r.state, OpenResult::State::RenamedDamaged) << r.message.toStdString();
        // The stamp is the clock's time at the open. It follows the whole name for the damaged
        // book but goes before the suffix for the backup, which therefore stays an ordinary
        // .sqlite file.
        const QString aside =
            f.a.path(QStringLiteral("flugbuch.sqlite.defekt-2026-12-17 18-21-44"));
        const QString keptBackup =
            f.a.path(QStringLiteral("flugbuch-sicherung-2026-12-17 18-21-44.sqlite"));
        EXPECT_EQ(r.movedTo, aside);
        // Both paths go into one arg() call, which fills the markers in a single pass; a "%"
        // sequence inside the first path is not taken for a marker.
        EXPECT_EQ(r.message,
                  QStringLiteral("Das Flugbuch war beschädigt und liegt jetzt unter %1. Ein neues "
                                 "wird aus den Flügen im Ordner aufgebaut. Modelle, Orte und "
                                 "Notizen der letzten Sicherung stehen in %2.")
                      .arg(shown(aside), shown(keptBackup)));
        EXPECT_EQ(readAll(aside), damaged);
        EXPECT_EQ(readAll(keptBackup), backup);
        // Of the three flights one has a note, so the query gives a single row, and a value from
        // it proves that the kept backup can still be read as a database.
        EXPECT_EQ(
            RawBook(keptBackup).value(QStringLiteral("SELECT note FROM flights WHERE note <> ''")),
            QStringLiteral("Notiz"));
        // The open builds an empty book and leaves the rows to the scan, which finds the three
        // flight files and takes neither the damaged book nor the kept backup for a flight.
        const ScanResult s = book.scan();
        EXPECT_EQ(s.added, 3);
        EXPECT_EQ(book.flights().size(), 3u);
        // The new book's own backup of the day.
        EXPECT_TRUE(QFileInfo::exists(f.a.path(QStringLiteral("flugbuch-sicherung.sqlite"))));
    }
}

// Covers the three ways to Rebuilt: a book gone from a folder in use, which is reported, a folder
// used for the first time, which is not, and a folder that has yet to be made.
TEST(LogbookOpen, AMissingBookIsRebuiltFromTheFolder) {
    Filled f;
    ASSERT_TRUE(QFile::remove(f.a.book()));
    TestClock day2{Day2};
    Logbook book(day2.clock());
    const OpenResult r = book.open(f.a.folder);
    EXPECT_EQ(r.state, OpenResult::State::Rebuilt);
    // The old backup is moved to a dated name here too; otherwise the new book's first backup
    // would overwrite the last copy of the notes.
    const QString kept = f.a.path(QStringLiteral("flugbuch-sicherung-2026-12-17 18-21-44.sqlite"));
    EXPECT_EQ(r.message, QStringLiteral("Das Flugbuch fehlte; ein neues wird aus den Flügen im "
                                        "Ordner aufgebaut. Modelle, Orte und Notizen der letzten "
                                        "Sicherung stehen in %1.")
                             .arg(shown(kept)));
    EXPECT_TRUE(QFileInfo::exists(kept));
    EXPECT_EQ(book.scan().added, 3);
    EXPECT_EQ(book.flights().size(), 3u);
    // The old id still finds the flight, since an identity is worked out from the recording and
    // not handed out by the book.
    EXPECT_EQ(book.flight(f.id)->note, QString()); // the notes were only in the book
    // The first use of a folder is no news.
    Archive empty;
    Logbook first;
    const OpenResult fresh = first.open(empty.folder);
    EXPECT_EQ(fresh.state, OpenResult::State::Rebuilt);
    EXPECT_EQ(fresh.message, QString());
    // And a folder not there yet is made.
    Logbook made;
    // Two levels are missing, "neu" and "Flüge" in it, and the open makes both.
    EXPECT_EQ(made.open(empty.path(QStringLiteral("neu/Flüge"))).state, OpenResult::State::Rebuilt);
}

// As root too: the open runs as an ordinary user, for whom the modes apply.
TEST(LogbookOpen, ABookThatCannotBeWrittenSaysSoAndStaysUntouched) {
    SKIP_WITHOUT_FILE_MODES();
    // 0555 lets everyone list and enter the folder but not write to it. The second case fails
    // although the book itself is writable, because SQLite has to create its journal beside the
    // database. Both must give the same message.
    const struct {
        const char* name;
        mode_t folderMode, bookMode;
        const char* message;
    } cases[] = {
        {"a read-only book in a read-only folder", 0555, 0444,
         "Das Flugbuch %1 ist schreibgeschützt (die Datei, ihr Ordner oder der Datenträger). Es "
         "bleibt unverändert."},
        {"a writable book in a read-only folder", 0555, 0666,
         "Das Flugbuch %1 ist schreibgeschützt (die Datei, ihr Ordner oder der Datenträger). Es "
         "bleibt unverändert."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Filled f;
        ::chmod(QFile::encodeName(f.a.book()).constData(), c.bookMode);
        ::chmod(QFile::encodeName(f.a.folder).constData(), c.folderMode);
        // Taken after Filled has written its files and the modes are set, right before the open
        // under test.
        const auto before = contents(f.a.folder);
        TestClock day2{Day2};
        OpenResult r;
        // The book is created and destroyed inside the call, so that its closing runs as the
        // ordinary user too. The result lives outside, to be checked afterwards.
        asOrdinaryUser([&] {
            Logbook book(day2.clock());
            r = book.open(f.a.folder);
        });
        EXPECT_EQ(r.state, OpenResult::State::Failed);
        EXPECT_EQ(r.message, QString::fromUtf8(c.message).arg(shown(f.a.book())));
        // Also shows that no backup for the new day was begun. The folder gets its write
        // permission back after this, as its files could not be deleted without it.
        EXPECT_TRUE(contents(f.a.folder) == before)
            << names(contents(f.a.folder)).join(u' ').toStdString();
        ::chmod(QFile::encodeName(f.a.folder).constData(), 0755);
    }
}

// A second connection keeps an exclusive transaction open while the book is opened. The open has
// to give up with a message about the lock, and not treat the book as damaged and put it aside.
TEST(LogbookOpen, ABookHeldTooLongByAnotherProgramSaysSoAndStaysUntouched) {
    Filled f;
    const auto before = contents(f.a.folder);
    RawBook other(f.a.book());
    ASSERT_TRUE(other.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    TestClock day2{Day2};
    Logbook book(day2.clock(), 200);
    const OpenResult r = book.open(f.a.folder);
    EXPECT_EQ(r.state, OpenResult::State::Failed);
    EXPECT_EQ(r.message, QStringLiteral("Das Flugbuch %1 ist zu lange von einem anderen Programm "
                                        "gesperrt. Es wurde nichts geändert; bitte später noch "
                                        "einmal versuchen.")
                             .arg(shown(f.a.book())));
    // The lock goes before the files are read again, as a locked file may not be readable on
    // Windows. The transaction wrote nothing, so its rollback leaves the bytes as they were.
    ASSERT_TRUE(other.exec(QStringLiteral("ROLLBACK")));
    EXPECT_TRUE(contents(f.a.folder) == before);
}

// A plain file stands where a parent folder is needed, which stops mkpath even for root, unlike a
// read-only mode.
TEST(LogbookOpen, AFolderThatCannotBeMadeSaysSo) {
    Archive a;
    a.put(QStringLiteral("Datei"), QByteArray("kein Ordner"));
    const QString folder = a.path(QStringLiteral("Datei/Flüge"));
    Logbook book;
    const OpenResult r = book.open(folder);
    EXPECT_EQ(r.state, OpenResult::State::Failed);
    EXPECT_EQ(r.message, QStringLiteral("Der Ordner %1 für die Flüge und das Flugbuch kann nicht "
                                        "angelegt werden.")
                             .arg(shown(folder)));
    // A failed open leaves the book unusable, and the scan says so by throwing instead of
    // reporting zero flights.
    EXPECT_THROW(book.scan(), Failure);
}

// A book there is left as it is; one that was to be made leaves no empty file behind.
TEST(LogbookOpen, AFullDiskSaysSoAndLeavesTheBookUntouched) {
    // The first round has a complete book whose bytes must stay. The second has none, so the open
    // starts to make one and must take it away again when the space runs out.
    for (const bool bookThere : {true, false}) {
        SCOPED_TRACE(bookThere ? "a book there" : "no book yet");
        Archive a;
        const QString disk = a.path(QStringLiteral("disk"));
        ASSERT_TRUE(QDir().mkpath(disk));
        // 256 KiB, or 64 blocks of 4096 bytes, is quickly filled and keeps the real disk out of
        // the test. The text returned is the reason the mount failed, empty if it worked.
        const std::string why = mountTmpfs(disk, 0, "size=256k");
        if (!why.empty()) GTEST_SKIP() << "no file system of our own here (" << why << ")";
        const QString folder = disk + QStringLiteral("/Flüge");
        // Made after the mount, because a folder made before it would be hidden beneath the new
        // file system.
        QDir().mkpath(folder);
        a.put(QStringLiteral("disk/Flüge/2026-12-16 10-00-00.csv"), flight(50, 1));
        if (bookThere) {
            Logbook book;
            // Opened, scanned and closed while there is still room, so that the disk runs full
            // only for the open under test.
            ASSERT_TRUE(book.open(folder).usable());
            book.scan();
        }
        // The rest of the disk filled.
        QFile filler(disk + QStringLiteral("/füllung"));
        // Lies beside the flights' folder and not in it, so contents(folder) does not count it.
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        // Stops at the first short write or failed flush. The flush is needed: QFile buffers, so
        // write() alone can report 4096 bytes that have not reached the disk.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        const auto before = contents(folder);
        TestClock day2{Day2};
        Logbook book(day2.clock());
        const OpenResult r = book.open(folder);
        EXPECT_EQ(r.state, OpenResult::State::Failed);
        EXPECT_EQ(r.message,
                  QStringLiteral("Der Datenträger des Flugbuchs %1 ist voll. Das Flugbuch "
                                 "bleibt unverändert.")
                      .arg(shown(folder + QStringLiteral("/flugbuch.sqlite"))));
        // Has to come before the unmount, after which the folder is gone. The mount is detached
        // lazily because the book is still in scope and may hold its file open.
        EXPECT_TRUE(contents(folder) == before) << names(contents(folder)).join(u' ').toStdString();
        ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH);
    }
}

// The folder or the book taken away while the book is open: reads and writes say so, with that
// reason, and change nothing; a new open follows the folder as it is now.
TEST(LogbookOpen, ABookWhoseFolderOrFileGoesWhileOpenSaysSoAndANewOpenFollowsTheFolder) {
    using Lost = Logbook::Lost;
    const QString folderGone =
        QStringLiteral("Das Flugbuch %1 ist nicht mehr da: Sein Ordner wurde gelöscht oder "
                       "verschoben, während es offen war. Es wurde nichts geändert.");
    const QString bookGone =
        QStringLiteral("Das Flugbuch %1 wurde gelöscht, verschoben oder ersetzt, während es "
                       "offen war. Es wurde nichts geändert.");
    // The open book holds its file without leave to delete it, as every SQLite file on Windows.
    const char* openFile = "Windows deletes no file that is open, and the book is";
    const char* openFolder = "Windows deletes no folder with an open file in it, and the book is";
    // Each case names how the folder or book goes, what lost() must then say, and what a new open
    // finds. The flight count is 3 where the flight files stay in the folder and 0 where they went
    // with it.
    const struct {
        const char* name;
        std::function<void(const Archive&)> takeAway;
        Lost lost;
        OpenResult::State reopened;
        size_t rows;              // after the new open's scan
        const char* notOnWindows; // why the case cannot happen there
    } cases[] = {
        {"the folder removed",
         [](const Archive& a) { ASSERT_TRUE(QDir(a.folder).removeRecursively()); }, Lost::Folder,
         OpenResult::State::Rebuilt, 0, openFolder},
        {"the folder removed and made again",
         [](const Archive& a) {
             // The path exists again at once, yet the answer must be Lost::Folder: checking that a
             // folder of that name is there would not be enough.
             ASSERT_TRUE(QDir(a.folder).removeRecursively() && QDir().mkpath(a.folder));
         },
         Lost::Folder, OpenResult::State::Rebuilt, 0, openFolder},
        {"the folder moved",
         [](const Archive& a) {
             // The flights now lie in a folder beside the old one. The new open does not follow
             // them; it makes an empty folder at the old path, hence 0 rows.
             ASSERT_TRUE(QDir().rename(a.folder, a.folder + QStringLiteral(" alt")));
         },
         Lost::Folder, OpenResult::State::Rebuilt, 0, nullptr},
        {"the book removed", [](const Archive& a) { ASSERT_TRUE(QFile::remove(a.book())); },
         Lost::Book, OpenResult::State::Rebuilt, 3, openFile},
        {"the book replaced",
         [](const Archive& a) {
             // A sound new book lies at the same path, so the reopening gives Ok and not Rebuilt.
             // It was made without a scan and has no rows yet; the three come from the test's own
             // scan.
             ASSERT_TRUE(QFile::remove(a.book()));
             Logbook other;
             ASSERT_TRUE(other.open(a.folder).usable());
         },
         Lost::Book, OpenResult::State::Ok, 3, openFile},
    };
    // Gives the message of the Failure, or an empty string if nothing was thrown. A call that
    // wrongly succeeds therefore fails the comparison with the expected text.
    const auto failureOf = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const Failure& e) {
            return e.message();
        }
        return QString();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (leftOutOnWindows(c.name, c.notOnWindows)) continue;
        Filled f;
        Logbook book;
        ASSERT_TRUE(book.open(f.a.folder).usable());
        EXPECT_EQ(book.lost(), Lost::No);
        c.takeAway(f.a);
        // Recorded after the loss, as the cases differ in whether a folder is there. The refused
        // calls must neither make a missing folder nor add a file to one that exists.
        const bool folderThere = QFileInfo(f.a.folder).isDir();
        const QStringList there = folderThere ? names(contents(f.a.folder)) : QStringList();
        // Asked before any read or write, so lost() has to notice the change by itself and not
        // from an earlier failure.
        EXPECT_EQ(book.lost(), c.lost);
        const QString expected =
            (c.lost == Lost::Folder ? folderGone : bookGone).arg(shown(f.a.book()));
        // A write, a read and a scan must all fail with the same text. The id is one the book
        // knew, so the refusal cannot come from an unknown flight.
        EXPECT_EQ(failureOf([&] { book.edit(f.id, {{}, {}, QStringLiteral("Neu")}); }), expected);
        EXPECT_EQ(failureOf([&] { book.flights(); }), expected);
        EXPECT_EQ(failureOf([&] { book.scan(); }), expected);
        // Nothing made or changed on the way.
        EXPECT_EQ(QFileInfo(f.a.folder).isDir(), folderThere);
        if (folderThere) {
            EXPECT_EQ(names(contents(f.a.folder)), there);
        }

        // The same object is opened again, with no need for a fresh Logbook, and its lost state is
        // cleared by that.
        const OpenResult r = book.open(f.a.folder);
        EXPECT_EQ(r.state, c.reopened) << r.message.toStdString();
        EXPECT_EQ(book.lost(), Lost::No);
        book.scan();
        const std::vector<FlightRow> rows = book.flights();
        EXPECT_EQ(rows.size(), c.rows);
        for (const FlightRow& row : rows)
            EXPECT_EQ(row.note, QString()); // the notes went with the book
    }
}

// Follows one book through four opens or uses over two days and reads the backup file directly
// after each step, to show which open wrote it.
TEST(LogbookOpen, TheBackupIsMadeOnceADayAtTheFirstUse) {
    Archive a;
    a.put(QStringLiteral("2026-12-16 10-00-00.csv"), flight(50, 1));
    TestClock clock;
    const QString backup = a.path(QStringLiteral("flugbuch-sicherung.sqlite"));
    // Opens the backup afresh for each count and closes it at the end of the statement, so no
    // connection is left on the file when a later open replaces it.
    const auto notesInBackup = [&] {
        return RawBook(backup)
            .value(QStringLiteral("SELECT count(*) FROM flights WHERE note <> ''"))
            .toInt();
    };
    {
        Logbook book(clock.clock());
        ASSERT_TRUE(book.open(a.folder).usable());
        // Made at the open, before this scan: the backup holds the book as the day found it.
        EXPECT_TRUE(QFileInfo::exists(backup));
        book.scan();
        book.editAt(QStringLiteral("2026-12-16 10-00-00.csv"), {{}, {}, QStringLiteral("Notiz")});
    }
    // The note was entered after the open that made the backup, so the backup lacks it although
    // the book has it.
    EXPECT_EQ(notesInBackup(), 0);
    const QByteArray first = readAll(backup);
    clock.now = Noon.addSecs(6 * 3600); // later the same day
    {
        Logbook book(clock.clock());
        ASSERT_TRUE(book.open(a.folder).usable());
    }
    // The book has changed since the first backup, but the day has not, so the file must be the
    // same byte for byte.
    EXPECT_EQ(readAll(backup), first);
    // 24 hours less 11 is 13 hours after the first backup. Less than a full day has gone by, so it
    // is the date that counts and not the time elapsed.
    clock.now = Noon.addDays(1).addSecs(-11 * 3600); // the next morning
    {
        Logbook book(clock.clock());
        const OpenResult r = book.open(a.folder);
        EXPECT_EQ(r.state, OpenResult::State::Ok);
        EXPECT_EQ(r.message, QString());
    }
    // The first open of the new day copies the book as it stands, now with the note of the day
    // before.
    EXPECT_EQ(notesInBackup(), 1);
    // Nothing left of the writing.
    EXPECT_EQ(QDir(a.folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{QStringLiteral("2026-12-16 10-00-00.csv"),
                           QStringLiteral("flugbuch-sicherung.sqlite"),
                           QStringLiteral("flugbuch.sqlite")}));
}

// Puts a folder where the backup file belongs and opens on a new day. The failed backup must not
// cost the user the book.
TEST(LogbookOpen, ABackupThatCannotBeWrittenIsReportedAndTheBookStillOpens) {
    Archive a;
    TestClock clock;
    {
        Logbook book(clock.clock());
        ASSERT_TRUE(book.open(a.folder).usable());
    }
    // A folder in the backup's place.
    const QString backup = a.path(QStringLiteral("flugbuch-sicherung.sqlite"));
    // Removing it must succeed, which also proves that the first open had made a backup.
    ASSERT_TRUE(QFile::remove(backup) && QDir().mkpath(backup));
    clock.now = Day2;
    Logbook book(clock.clock());
    const OpenResult r = book.open(a.folder);
    // The state is Ok although there is a message, so a caller that looks at the state alone would
    // miss the failed backup.
    EXPECT_EQ(r.state, OpenResult::State::Ok);
    EXPECT_EQ(r.message, QStringLiteral("Die tägliche Sicherung %1 wurde nicht geschrieben: Der "
                                        "Name gehört zu einem Ordner, nicht zu einer Datei.")
                             .arg(shown(backup)));
    EXPECT_NO_THROW(book.scan());
    // AllEntries lists the folder in the backup's place as well. With just these two names,
    // nothing half-written was left behind by the attempt.
    EXPECT_EQ(QDir(a.folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                       QDir::Name),
              (QStringList{QStringLiteral("flugbuch-sicherung.sqlite"),
                           QStringLiteral("flugbuch.sqlite")}));
    // Tried again at the next open.
    Logbook again(clock.clock());
    // Still the same day by the clock: a failed backup does not count as the day's, so the next
    // open tries and reports again. The first book is still open meanwhile.
    EXPECT_EQ(again.open(a.folder).message, r.message);
}
