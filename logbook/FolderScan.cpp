// Bringing the book up to the folder: reading the files new or changed, entering their flights
// and marking those whose last copy is gone.

#include "flightdata/ChartGeometry.h"
#include "flightdata/FlightAnalysis.h"
#include "flightdata/FlightFile.h"
#include "logbook/LogbookInternals.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace flightbook {

// Compares the folder with the files table and enters what differs. scan goes by size and
// modification time, has readFile parse the new and changed files and hands them to store together
// with the paths it did not meet; enterDownload and flightAt pass single files the same way. store
// writes everything in one change, lets reconcile settle which flights still have a file, and then
// calls updateLaunches. factsOf supplies a row's figures from the recording alone; path and model
// are added by store.
FlightRow factsOf(const Recording& r, const QDateTime& when) {
    FlightRow f;
    f.id = Logbook::identity(r);
    // The book keeps local time as text, and store compares and orders flights by that text.
    f.when = when.toLocalTime();
    f.blocks = r.blockCount();
    f.channels = r.header.flags;
    // The analysis window's figures, in counts: raw units.
    const RangeStats s = rangeStats(r, {0, r.lastBlock}, ChannelUnits{});
    f.interval = double(samplePeriod(r.header.rate));
    f.duration = s.duration;
    // Without altitude the three figures stay unset and are stored as NULL, not as 0.
    if (s.altitude) {
        f.gained = int(std::lround(s.altitude->gained));
        f.maxClimbRate = s.altitude->maxClimbRate;
        f.maxSinkRate = s.altitude->maxSinkRate;
    }
    return f;
}

} // namespace flightbook

using namespace flightbook;

namespace {

// A row is missing when no file of it is known; its path follows a copy that is left.
// Returns the rows that turned missing.
int reconcile(const QSqlDatabase& db) {
    // Has to come first: a flight whose file is back must count as present again before the last
    // statement, which passes over missing rows, can give it the new path.
    run(db, QStringLiteral("UPDATE flights SET missing = 0 WHERE missing = 1 AND EXISTS "
                           "(SELECT 1 FROM files WHERE flight = flights.id)"));
    const int missing = run(db, QStringLiteral("UPDATE flights SET missing = 1 WHERE missing = 0 "
                                               "AND NOT EXISTS (SELECT 1 FROM files WHERE flight "
                                               "= flights.id)"))
                            .numRowsAffected();
    // Only rows whose own path is no longer known are changed; min() makes the choice among
    // several copies repeatable. A missing row keeps its last path, by which flightAt can still
    // find it.
    run(db, QStringLiteral("UPDATE flights SET file = (SELECT min(path) FROM files WHERE flight "
                           "= flights.id) WHERE missing = 0 AND NOT EXISTS (SELECT 1 FROM files "
                           "WHERE flight = flights.id AND path = flights.file)"));
    return missing;
}

} // namespace

// Three results: nothing, with the reason in why, when the file cannot be read; an entry without a
// flight for a file that is none; an entry with its flight. The second is stored too, so that the
// file is not read again until it changes.
std::optional<Logbook::FileEntry> Logbook::readFile(const QString& relative, QString* why) const {
    const QString path = QDir(folder_).filePath(relative);
    const QFileInfo info(path);
    // Size and time are taken before the content. A file that is written to meanwhile then differs
    // from its entry and is read again by the next scan.
    FileEntry e{relative, info.size(), mtimeOf(info), {}};
    QFile f(path);
    if (const std::optional<QString> failure = openToRead(f)) {
        *why = *failure;
        return std::nullopt;
    }
    // Too large for a flight: entered as a file that is none, without reading it.
    if (f.size() > MaxFlightFileBytes) return e;
    const QByteArray bytes = f.read(MaxFlightFileBytes + 1);
    // Checked before parsing, as a file read only in part would otherwise be entered for good as
    // no flight.
    if (f.error() != QFileDevice::NoError) {
        *why = readFailure(f);
        return std::nullopt;
    }
    const auto parsed = parseFlightCsv(bytes);
    if (const auto* r = std::get_if<Recording>(&parsed)) e.flight = factsOf(*r, timeOfFile(info));
    return e;
}

// Enters files and forgets those gone, in one change. A new flight takes the model of the flight
// before it: most pilots fly one model a day. Returns the flights added and newly missing.
std::pair<int, int> Logbook::store(std::vector<FileEntry> entries, const QStringList& gone) {
    // Files without a flight come first, then the flights from oldest to newest. The insert below
    // looks up the model of the flight before, so of two flights entered together, at 10:00 and
    // 11:00, the earlier must already be in the table.
    const auto order = [](const FileEntry& e) {
        return std::pair(e.flight.has_value(), e.flight ? e.flight->when : QDateTime());
    };
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const FileEntry& a, const FileEntry& b) { return order(a) < order(b); });
    int added = 0, missing = 0;
    const QSqlDatabase db = QSqlDatabase::database(connection_, false);
    change(db, [&] {
        for (const FileEntry& e : entries) {
            if (const std::optional<FlightRow>& f = e.flight) {
                const QString when = f->when.toString(TimeFormat);
                // A flight already in the book is left as it is, with its model, place and note,
                // and adds 0 to the count. The time is bound twice, once for the row and once for
                // the search for the model.
                added +=
                    run(db,
                        QStringLiteral(
                            "INSERT INTO flights(id, file, flown, blocks, sample_interval, "
                            "duration, channels, gained, climb, sink, model) VALUES(?, ?, ?, "
                            "?, ?, ?, ?, ?, ?, ?, (SELECT model FROM flights WHERE flown <= "
                            "? ORDER BY flown DESC, file DESC LIMIT 1)) ON CONFLICT(id) DO "
                            "NOTHING"),
                        {f->id, e.path, when, f->blocks, f->interval, f->duration, int(f->channels),
                         orNull(f->gained), orNull(f->maxClimbRate), orNull(f->maxSinkRate), when})
                        .numRowsAffected();
            }
            // After the flight, because files.flight refers to its row and foreign keys are
            // enforced. A file that is no flight gets NULL there.
            run(db,
                QStringLiteral("INSERT INTO files(path, size, mtime, flight) VALUES(?, ?, ?, ?) "
                               "ON CONFLICT(path) DO UPDATE SET size = excluded.size, mtime = "
                               "excluded.mtime, flight = excluded.flight"),
                {e.path, e.size, e.mtime, e.flight ? QVariant(e.flight->id) : QVariant()});
        }
        // Looked at again: another program may have put a file there since the listing.
        for (const QString& path : gone)
            if (!QFileInfo::exists(QDir(folder_).filePath(path)))
                run(db, QStringLiteral("DELETE FROM files WHERE path = ?"), {path});
        // Only after both loops: when a.csv was renamed to b.csv, the new path is in and the old
        // one out by now, so the flight gets the path b.csv and never counts as missing.
        missing = reconcile(db);
    });
    updateLaunches();
    return {added, missing};
}

ScanResult Logbook::scan() {
    requireOpen();
    return guarded(bookPath(), [&] {
        QHash<QString, std::pair<qint64, qint64>> known;
        {
            // The block ends the query before store begins to write.
            QSqlQuery q = run(QSqlDatabase::database(connection_, false),
                              QStringLiteral("SELECT path, size, mtime FROM files"));
            const Column path(q, "path"), size(q, "size"), mtime(q, "mtime");
            while (q.next())
                known.insert(path().toString(), {size().toLongLong(), mtime().toLongLong()});
        }
        ScanResult result;
        std::vector<FileEntry> entries;
        // Hidden files and folders are left out: a trash folder on the disk is one.
        QDirIterator it(folder_, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            if (isBookFile(info.fileName())) continue;
            // With the folder /home/f, 7 characters long, /home/f/2024/a.csv is cut at 8 and gives
            // 2024/a.csv. This needs folder_ without a slash at its end.
            const QString relative = info.filePath().mid(folder_.size() + 1);
            const auto k = known.constFind(relative);
            const bool same =
                k != known.cend() && k->first == info.size() && k->second == mtimeOf(info);
            // Taken out before the file is read, so that what remains in known are the paths not
            // met. A file that cannot be read is thus reported but not taken for gone, and its old
            // entry stays.
            if (k != known.cend()) known.erase(k);
            if (same) continue;
            ++result.read;
            QString why;
            if (std::optional<FileEntry> e = readFile(relative, &why))
                entries.push_back(std::move(*e));
            else
                result.unreadable << why;
        }
        const QStringList gone = known.keys();
        // Also taken when the only files that differ were unreadable; the book is then not written
        // at all.
        if (entries.empty() && gone.isEmpty()) return result; // nothing to write
        std::tie(result.added, result.missing) = store(std::move(entries), gone);
        return result;
    });
}

FlightRow Logbook::enterDownload(const QString& path, const Recording& r,
                                 const QDateTime& downloadEnd) {
    requireOpen();
    const QString relative = relativePath(path);
    const QFileInfo info(QDir(folder_).filePath(relative));
    if (!info.isFile())
        throw Failure(QStringLiteral("%1 fehlt; der Flug steht nicht im Flugbuch.")
                          .arg(QDir::toNativeSeparators(info.filePath())));
    // The recording is at hand, so the file is not parsed again. The flight is dated by the end of
    // the download, not by the file's name or time.
    FileEntry e{relative, info.size(), mtimeOf(info), factsOf(r, downloadEnd)};
    guarded(bookPath(), [&] { store({e}, {}); });
    return existing(e.flight->id);
}

std::optional<FlightRow> Logbook::flightAt(const QString& path) {
    requireOpen();
    const QString relative = relativePath(path);
    const QFileInfo info(QDir(folder_).filePath(relative));
    const QSqlDatabase db = QSqlDatabase::database(connection_, false);
    // Unset means that no step below has found an answer yet, which is different from a null
    // value: that is an answer and ends the search.
    std::optional<QVariant> id; // the flight of the file; a null one for a file that is none
    guarded(bookPath(), [&] {
        QSqlQuery q = run(
            db, QStringLiteral("SELECT size, mtime, flight FROM files WHERE path = ?"), {relative});
        const Column size(q, "size"), mtime(q, "mtime"), flightId(q, "flight");
        // The entry answers if size and time still match, or if the file is gone and only its
        // entry is left. For a changed file id stays unset, and the file is read again.
        if (q.next() && (!info.isFile() || (size().toLongLong() == info.size() &&
                                            mtime().toLongLong() == mtimeOf(info))))
            id = flightId();
    });
    if (!id && info.isFile() && !isBookFile(info.fileName())) {
        // Not seen yet, or changed since.
        QString why;
        const std::optional<FileEntry> e = readFile(relative, &why);
        if (!e) throw Failure(why);
        guarded(bookPath(), [&] { store({*e}, {}); });
        // Null for a file that is no flight, so that the search by the rows' last path is not made
        // for it.
        id = e->flight ? QVariant(e->flight->id) : QVariant();
    }
    if (!id) // gone from the folder: the row that last had that file
        id = guarded(bookPath(), [&] {
            return scalar(db, QStringLiteral("SELECT id FROM flights WHERE file = ?"), {relative});
        });
    if (id->isNull()) return std::nullopt;
    return flight(id->toString());
}
