// The files of the folder: their names, reading them, copying a flight from outside into the
// folder, and the trash.

#include "flightdata/ExportFile.h"
#include "flightdata/FlightFile.h"
#include "logbook/LogbookInternals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>

namespace flightbook {

// Moves flight files into and out of the folder and settles how their paths and times are written.
// enterFile parses a file from outside, looks for the same flight in the book and otherwise copies
// it in under a free name; moveToTrash takes all known copies of a flight away. Both end in store,
// which brings the book's tables in line with the disk. The size and mtimeOf value noted there are
// what later tells an unchanged file from a changed one.
qint64 mtimeOf(const QFileInfo& f) {
    return f.lastModified().toMSecsSinceEpoch();
}

// Hyphens in the time instead of colons, which Windows does not allow in file names.
QString stamp(const QDateTime& t) {
    return t.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
}

// Tries "Flug.csv", then "Flug (2).csv", "Flug (3).csv" and so on. Nothing is created, so the name
// is free only as of the check.
QString freeName(const QString& folder, const QString& base, const QString& suffix) {
    for (int n = 1;; ++n) {
        const QString path = QDir(folder).filePath(
            (n == 1 ? base : QStringLiteral("%1 (%2)").arg(base).arg(n)) + suffix);
        // exists() follows links and is false for one whose target is gone; the second test keeps
        // that name from counting as free.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) return path;
    }
}

// Also matches names that go on after the ending, such as the rollback journal
// "flugbuch.sqlite-journal". The comparison is case-sensitive.
bool isBookFile(const QString& name) {
    return name.startsWith(QStringLiteral("flugbuch")) && name.contains(QStringLiteral(".sqlite"));
}

// A time in the file name wins over the modification time, which copying can change.
QDateTime timeOfFile(const QFileInfo& file) {
    const QDateTime t = archiveNameTime(file.fileName());
    return t.isValid() ? t : file.lastModified();
}

// Resolves links in the folder part only, so a linked file keeps its own name and a file that no
// longer exists still gets a path. If the folder is gone too, the plain absolute path is returned.
QString canonical(const QString& path) {
    const QFileInfo f(QDir::cleanPath(path));
    const QString folder = QFileInfo(f.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? f.absoluteFilePath() : QDir(folder).filePath(f.fileName());
}

QString readFailure(const QFile& f, int error) {
    return QStringLiteral("%1 kann nicht gelesen werden (%2).")
        .arg(QDir::toNativeSeparators(f.fileName()),
             error ? fileErrorText(error) : fileDeviceErrorText(f, f.fileName()));
}

// errno, where the system sets it, says more than Qt.
std::optional<QString> openToRead(QFile& f) {
    // A successful call does not clear errno, so an old value could otherwise be told as the
    // reason.
    errno = 0;
    if (f.open(QIODevice::ReadOnly)) return std::nullopt;
    // Windows sets no errno there: a file not there is told as on every other system.
    return readFailure(f, errno != 0 || f.exists() ? errno : ENOENT);
}

} // namespace flightbook

using namespace flightbook;

QString Logbook::relativePath(const QString& path) const {
    const QString absolute = canonical(QDir(folder_).absoluteFilePath(path));
    const QString relative = QDir(folder_).relativeFilePath(absolute);
    // With the folder /f, /f/2024/a.csv gives 2024/a.csv and passes, while /g/a.csv gives
    // ../g/a.csv. On Windows a path on another drive stays absolute.
    if (relative.isEmpty() || relative == u"." || relative == u".." ||
        relative.startsWith(QStringLiteral("../")) || QDir::isAbsolutePath(relative))
        throw Failure(QStringLiteral("%1 liegt nicht im Ordner der Flüge %2.")
                          .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(folder_)));
    return relative;
}

FlightRow Logbook::enterFile(const QString& outside) {
    requireOpen();
    const QString source = canonical(QFileInfo(outside).absoluteFilePath());
    const QString shown = QDir::toNativeSeparators(source);
    const QString relative = QDir(folder_).relativeFilePath(source);
    // A file already inside the folder is not copied; it is looked up, and entered if need be,
    // where it lies.
    if (!relative.startsWith(QStringLiteral("../")) && !QDir::isAbsolutePath(relative)) {
        if (std::optional<FlightRow> row = flightAt(source)) return *row;
        throw Failure(QStringLiteral("%1 ist keine Flugdatei.").arg(shown));
    }
    QFile in(source);
    if (const std::optional<QString> failure = openToRead(in)) throw Failure(*failure);
    // One byte more than the limit, so that a longer file reaches the parser as too long and not
    // cut to a length that fits.
    const QByteArray bytes = in.read(MaxFlightFileBytes + 1);
    const auto parsed = parseFlightCsv(bytes);
    if (const auto* e = std::get_if<FlightFileError>(&parsed))
        throw Failure(QStringLiteral("%1 ist keine Flugdatei: %2").arg(shown, e->text()));
    const Recording& r = std::get<Recording>(parsed);
    // A flight marked missing goes on to be copied: store leaves its row in place, and reconcile
    // clears the mark and gives it the new path.
    if (std::optional<FlightRow> row = flight(identity(r)); row && !row->missing) return *row;

    const QFileInfo from(source);
    const QString target =
        writeUnderFreeName(folder_, from.completeBaseName(),
                           from.suffix().isEmpty() ? QString() : u'.' + from.suffix(), bytes);
    // The source's time goes along: a book rebuilt later dates the flight the same.
    QFile stamped(target);
    // ReadWrite keeps the content, which WriteOnly would truncate. If the time cannot be set, the
    // copy is still entered.
    if (stamped.open(QIODevice::ReadWrite))
        stamped.setFileTime(from.lastModified(), QFileDevice::FileModificationTime);
    stamped.close();
    const QFileInfo info(target);
    // Size and time are read after the close, so that they match what the next scan finds. The
    // flight is dated from the source, not from the copy.
    FileEntry e{relativePath(target), info.size(), mtimeOf(info), factsOf(r, timeOfFile(from))};
    guarded(bookPath(), [&] { store({e}, {}); });
    return existing(e.flight->id);
}

void Logbook::moveToTrash(const QString& id) {
    requireOpen();
    existing(id);
    QStringList gone;
    QString failure;
    // The paths are collected first, so that the query is finished before files are moved and
    // store writes.
    guarded(bookPath(), [&] {
        QSqlQuery q = run(QSqlDatabase::database(connection_, false),
                          QStringLiteral("SELECT path FROM files WHERE flight = ?"), {id});
        const Column path(q, "path");
        while (q.next())
            gone << path().toString();
    });
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // Qt 6.4 puts the file into the working folder when the user's data folder, home of the
    // trash, does not exist.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
#endif
    for (const QString& path : std::as_const(gone)) {
        const QString file = QDir(folder_).filePath(path);
        if (!QFileInfo::exists(file)) continue;
        QString trashed;
        const bool moved = QFile::moveToTrash(file, &trashed);
        if (moved && QDir::isAbsolutePath(trashed)) continue;
        if (moved) QFile::rename(trashed, file); // no trash after all: back to its place
        failure = QStringLiteral("%1 kann nicht in den Papierkorb gelegt werden; die Datei "
                                 "bleibt im Ordner.")
                      .arg(QDir::toNativeSeparators(file));
    }
    // All paths are passed, also those that could not be moved: store forgets only files that are
    // really gone. The failure is therefore thrown afterwards, and of several the last is told.
    guarded(bookPath(), [&] { store({}, gone); });
    if (!failure.isEmpty()) throw Failure(failure);
}
