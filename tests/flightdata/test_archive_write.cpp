// Files written whole or not at all: the archive and the command line's output are staged beside
// their name under a hidden one, checked after every step, read back, and only then take their
// name. A full disk, a failed flush or close, or a file that reads back otherwise leaves nothing
// behind and says why; an existing file stays as it was. The window's export keeps what reached
// its file and says that it is incomplete.
#include "flightdata/CsvFormat.h"
#include "flightdata/ExportFile.h"
#include "flightdata/FlightFile.h"
#include "logbook/Logbook.h"
#include "support/FileContents.h"
#include "support/FileSystemFaults.h"
#include "support/FlightStreams.h"
#include "support/Portable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#ifndef _WIN32
#include <sys/mount.h>
#include <sys/statvfs.h>
#endif

using namespace flighttest;

// Its own namespace: the test programs are built in one piece, beside files with names alike.
namespace wholewrite {
namespace {
const QDateTime When(QDate(2026, 12, 16), QTime(14, 5, 33));
const QString Stem = QStringLiteral("2026-12-16 14-05-33");
const QString Taken = Stem + QStringLiteral(".csv"); // the name each write aims at
const QByteArray Old = "alt\r\n";                    // what a file of that name held before
const QString Incomplete = QStringLiteral("\nDie Datei ist unvollständig.");
const QString Mismatch = QStringLiteral("Zurückgelesene Daten stimmen nicht überein");

// Everything in the folder, hidden files too.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

void put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size())
        << path.toStdString();
}

// Bytes in which a shifted or lost piece shows.
QByteArray pattern(qint64 size) {
    QByteArray out(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        out[i] = char('a' + i % 23);
    return out;
}

Recording downloaded(int n) {
    Recording r;
    r.header = {0xFF, 12, 0, 0, {9, 8, 7, 6}};
    for (int i = 0; i < n; ++i)
        r.blocks.push_back(sample(i));
    r.lastBlock = n - 1;
    return r;
}

QByteArray bytesOf(const Recording& r) {
    const std::string s = csvText(r, 0, r.lastBlock);
    return QByteArray(s.data(), qsizetype(s.size()));
}

// The flight of the fewest blocks whose file is larger than `size` bytes.
Recording flightLargerThan(qint64 size) {
    int low = 1, high = MaxBlocks;
    while (low < high) {
        const int mid = (low + high) / 2;
        if (bytesOf(downloaded(mid)).size() > size)
            high = mid;
        else
            low = mid + 1;
    }
    return downloaded(low);
}

// How a write ended: the bytes meant, the file written, or the failure's text and reason.
struct Outcome {
    QByteArray bytes;
    QString path;
    QString message;
    QString reason;
};

// One of the program's writers, aiming at Taken in the folder.
struct Writer {
    const char* name;
    bool whole; // a failure leaves nothing; else what reached the file stays
    std::function<Outcome(const QString& folder, const QByteArray& bytes, const WriteFaults&)>
        write;
    // What a failure says of the file meant, for the reason given.
    std::function<QString(const QString& path, const QString& reason)> failure;
};

const Writer Archive{
    "the archive", true,
    [](const QString& folder, const QByteArray& bytes, const WriteFaults& faults) {
        Outcome o{bytes, {}, {}, {}};
        try {
            o.path = writeUnderFreeName(folder, Stem, QStringLiteral(".csv"), bytes, faults);
        } catch (const ArchiveFailure& e) {
            o.message = e.message();
            o.reason = e.reason();
        }
        return o;
    },
    [](const QString& path, const QString& reason) {
        return QStringLiteral("%1 kann nicht geschrieben werden (%2).").arg(path, reason);
    }};

// The command line's output, or the window's export.
Writer exportWriter(bool whole) {
    return {whole ? "the command line's output" : "the window's export", whole,
            [whole](const QString& folder, const QByteArray& bytes, const WriteFaults& faults) {
                Outcome o{bytes, QDir(folder).filePath(Taken), {}, {}};
                try {
                    const std::string s = bytes.toStdString();
                    whole ? writeExportFileWhole(o.path, s, faults)
                          : writeExportFile(o.path, s, faults);
                } catch (const FileWriteFailure& e) {
                    o.message = e.message();
                    o.reason = e.reason();
                }
                return o;
            },
            [whole](const QString& path, const QString& reason) {
                return reason + u'\n' + path + (whole ? QString() : Incomplete);
            }};
}

// A small file system of the test's own, gone with the test.
struct SmallDisk {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("disk"));
    std::string why; // empty when it is mounted
    explicit SmallDisk(const char* options) {
        QDir().mkpath(path);
        why = mountTmpfs(path, 0, options);
    }
    ~SmallDisk() {
        if (why.empty()) ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
    }
    qint64 freeBytes() const {
#ifdef _WIN32
        return -1;
#else
        struct statvfs s {};
        if (::statvfs(QFile::encodeName(path).constData(), &s) != 0) return -1;
        return qint64(s.f_bavail) * qint64(s.f_frsize);
#endif
    }
};
} // namespace

// The archive's file is never there before it is whole, and the staged one is nothing a folder
// scan or the archive takes for a flight.
TEST(WholeWrite, TheFileIsStagedHiddenBesideItsNameAndAppearsOnlyWhole) {
    QTemporaryDir dir;
    const QByteArray bytes = bytesOf(downloaded(40));
    for (const Writer& w : {Archive, exportWriter(true)}) {
        SCOPED_TRACE(w.name);
        const QString folder = dir.filePath(QString::fromUtf8(w.name));
        ASSERT_TRUE(QDir().mkpath(folder));
        QString staged;
        QStringList seen;
        WriteFaults watch;
        watch.afterClose = [&](const QString& path) {
            staged = path;
            seen = entries(folder);
        };
        const Outcome o = w.write(folder, bytes, watch);
        ASSERT_TRUE(o.message.isEmpty()) << o.message.toStdString();
        EXPECT_EQ(o.path, QDir(folder).filePath(Taken));
        EXPECT_EQ(readAll(o.path), bytes);
        EXPECT_EQ(entries(folder), QStringList{Taken});

        const QFileInfo s(staged);
        EXPECT_EQ(s.absolutePath(), QFileInfo(folder).absoluteFilePath());
        EXPECT_EQ(seen, QStringList{s.fileName()}); // no placeholder under the name
        EXPECT_TRUE(s.fileName().startsWith(u'.' + Taken + StagedFile::partMarker()))
            << s.fileName().toStdString();
        EXPECT_FALSE(s.fileName().endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive));
        EXPECT_FALSE(archiveNameTime(s.fileName()).isValid());
    }
}

// A flight larger than the space left: no archive, "Datenträger voll", nothing in the folder.
// Tmpfs refuses a write at once; the bytes that fit are written first when the file is less
// than a page too large.
TEST(WholeWrite, AFullDiskLeavesNoFileAndSaysSo) {
    SKIP_IN_PORTABLE_BUILD("system reason for each failed write");
    const struct {
        const char* name;
        qint64 over; // bytes beyond the free space
    } sizes[] = {
        {"one byte too large", 1},
        {"less than a page too large", 4000},
        {"many pages too large", 200 * 1024},
        {"as large as the space left", 0},
    };
    for (const Writer& w : {Archive, exportWriter(true)}) {
        for (const auto& c : sizes) {
            SCOPED_TRACE(std::string(w.name) + ", " + c.name);
            SmallDisk disk("size=64k");
            if (!disk.why.empty()) GTEST_SKIP() << "no file system of our own here: " << disk.why;
            const QString folder = disk.path + QStringLiteral("/Flüge");
            ASSERT_TRUE(QDir().mkpath(folder));
            put(QDir(folder).filePath(Taken), Old);
            const qint64 free = disk.freeBytes();
            ASSERT_GT(free, 8 * 4096);

            const Outcome o = w.write(folder, pattern(free + c.over), {});
            if (c.over == 0) {
                EXPECT_TRUE(o.message.isEmpty()) << o.message.toStdString();
                EXPECT_TRUE(readAll(o.path) == o.bytes);
                continue;
            }
            EXPECT_EQ(o.reason, QStringLiteral("Datenträger voll"));
            EXPECT_EQ(o.message, w.failure(QDir(folder).filePath(Taken), o.reason));
            EXPECT_EQ(entries(folder), QStringList{Taken}); // no placeholder, nothing staged
            EXPECT_EQ(readAll(QDir(folder).filePath(Taken)), Old);
            EXPECT_EQ(disk.freeBytes(), free);
        }
    }
}

TEST(WholeWrite, ADownloadLargerThanTheSpaceLeftIsNotArchived) {
    SKIP_IN_PORTABLE_BUILD("system reason for each failed write");
    const struct {
        const char* name;
        qint64 over;
    } sizes[] = {{"by less than a page", 1}, {"by pages", 5 * 4096}};
    for (const auto& c : sizes) {
        SCOPED_TRACE(c.name);
        SmallDisk disk("size=64k");
        if (!disk.why.empty()) GTEST_SKIP() << "no file system of our own here: " << disk.why;
        const QString folder = disk.path + QStringLiteral("/Flüge");
        ASSERT_TRUE(QDir().mkpath(folder));
        const qint64 free = disk.freeBytes();
        const Recording flight = flightLargerThan(free + c.over);
        ASSERT_LT(bytesOf(flight).size() - free - c.over, 4096);
        try {
            const QString path = archiveRecording(flight, When, folder);
            ADD_FAILURE() << "archived: " << path.toStdString();
        } catch (const ArchiveFailure& e) {
            EXPECT_EQ(e.reason(), QStringLiteral("Datenträger voll"));
            EXPECT_EQ(e.message(), QStringLiteral("%1/%2 kann nicht geschrieben werden "
                                                  "(Datenträger voll).")
                                       .arg(folder, Taken));
        }
        EXPECT_TRUE(entries(folder).isEmpty()) << entries(folder).join(u' ').toStdString();
    }
}

// Each step's failure, put in by the test where a real disk would need a network or a quota:
// the flush or close that fails after every write succeeded, and a file that reads back
// otherwise than written.
TEST(WholeWrite, EveryStepIsCheckedAndAFailureLeavesNothing) {
    const auto changed = [](std::function<void(QByteArray&)> change) {
        return [change](const QString& path) {
            QByteArray bytes = readAll(path);
            change(bytes);
            QFile f(path);
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
        };
    };
    const struct {
        const char* name;
        WriteFaults faults;
        QString reason;
        int keptBytes; // of 4000, what the window's export keeps; -1: a fault of staging alone
    } cases[] = {
        {"a write, disk full", {ENOSPC, 0, 0, {}}, QStringLiteral("Datenträger voll"), 2000},
        {"the flush to the disk, disk full",
         {0, ENOSPC, 0, {}},
         QStringLiteral("Datenträger voll"),
         4000},
#ifdef EDQUOT // not on Windows
        {"the flush to the disk, quota",
         {0, EDQUOT, 0, {}},
         QStringLiteral("Datenträger voll"),
         4000},
        {"the close, quota", {0, 0, EDQUOT, {}}, QStringLiteral("Datenträger voll"), 4000},
#endif
        {"the close, a lost write", {0, 0, EIO, {}}, fileErrorText(EIO), 4000},
        {"a byte changed", {0, 0, 0, changed([](QByteArray& b) { b[1234] = '#'; })}, Mismatch, -1},
        {"a byte short", {0, 0, 0, changed([](QByteArray& b) { b.chop(1); })}, Mismatch, -1},
        {"a byte more", {0, 0, 0, changed([](QByteArray& b) { b += 'x'; })}, Mismatch, -1},
        {"empty", {0, 0, 0, changed([](QByteArray& b) { b.clear(); })}, Mismatch, -1},
        {"gone",
         {0, 0, 0, [](const QString& p) { QFile::remove(p); }},
         QStringLiteral("Pfad nicht gefunden"),
         -1},
    };
    const QByteArray bytes = pattern(4000);
    for (const Writer& w : {Archive, exportWriter(true), exportWriter(false)}) {
        for (const auto& c : cases) {
            if (!w.whole && c.keptBytes < 0) continue;
            SCOPED_TRACE(std::string(w.name) + ", " + c.name);
            QTemporaryDir dir;
            put(dir.filePath(Taken), Old);
            const Outcome o = w.write(dir.path(), bytes, c.faults);
            EXPECT_EQ(o.reason, c.reason);
            EXPECT_EQ(o.message, w.failure(dir.filePath(Taken), c.reason));
            EXPECT_EQ(entries(dir.path()), QStringList{Taken});
            EXPECT_EQ(readAll(dir.filePath(Taken)),
                      w.whole ? Old : bytes.left(qMax(c.keptBytes, 0)));
        }
    }
}

// Another program takes the name while this one writes (the window and a command line ending
// their downloads in the same second): its file stays and the archive takes the next free name,
// past a link that leads nowhere.
TEST(WholeWrite, ANameTakenMeanwhileIsNeverReplaced) {
    QTemporaryDir dir;
    const QByteArray bytes = bytesOf(downloaded(40));
    WriteFaults other;
    other.afterClose = [&](const QString&) {
        put(dir.filePath(Taken), Old);
        QFile::link(dir.filePath(QStringLiteral("nirgends")),
                    dir.filePath(Stem + QStringLiteral(" (2).csv")));
    };
    const Outcome o = Archive.write(dir.path(), bytes, other);
    ASSERT_TRUE(o.message.isEmpty()) << o.message.toStdString();
    EXPECT_EQ(o.path, dir.filePath(Stem + QStringLiteral(" (3).csv")));
    EXPECT_EQ(readAll(o.path), bytes);
    EXPECT_EQ(readAll(dir.filePath(Taken)), Old);
#ifndef _WIN32 // QFile::link makes a shortcut there, a file that leads nowhere by itself
    EXPECT_EQ(QFileInfo(dir.filePath(Stem + QStringLiteral(" (2).csv"))).symLinkTarget(),
              dir.filePath(QStringLiteral("nirgends")));
#endif
    EXPECT_EQ(entries(dir.path()), (QStringList{Stem + QStringLiteral(" (2).csv"),
                                                Stem + QStringLiteral(" (3).csv"), Taken}));
}

// A program killed while it archived leaves its staged file: the book never takes it for a
// flight, and the next archive removes it once it is a day old. One younger may be another
// program's write in progress and stays.
TEST(WholeWrite, AStagedFileLeftByAKilledProgramIsNoFlight) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Flüge"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const Recording flight = downloaded(30);
    const QString stale = u'.' + Taken + StagedFile::partMarker() + QStringLiteral("Ab12Cd");
    const QString fresh = u'.' + Taken + StagedFile::partMarker() + QStringLiteral("Zz99Yy");
    for (const QString& name : {stale, fresh})
        put(QDir(folder).filePath(name), bytesOf(flight));
    {
        QFile f(QDir(folder).filePath(stale));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-2),
                                  QFileDevice::FileModificationTime));
    }

    Logbook book;
    ASSERT_TRUE(book.open(folder).usable());
    const ScanResult before = book.scan();
    EXPECT_EQ(before.read, 0);
    EXPECT_TRUE(book.flights().empty());

    const QString archived = archiveRecording(flight, When, folder);
    EXPECT_EQ(archived, QDir(folder).filePath(Taken));
    QStringList left = entries(folder);
    left.removeIf([](const QString& f) { return f.startsWith(QStringLiteral("flugbuch")); });
    EXPECT_EQ(left, (QStringList{fresh, Taken}));
    const ScanResult after = book.scan();
    EXPECT_EQ(after.read, 1);
    const std::vector<FlightRow> rows = book.flights();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].path, Taken);
}
} // namespace wholewrite
