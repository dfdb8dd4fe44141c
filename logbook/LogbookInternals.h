#pragma once
// What the parts of the flight book share: the names of its files, its statements and their
// errors, reading its rows, and the files of the folder. Only logbook/ includes it.

#include "flightdata/Failure.h"
#include "logbook/Logbook.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <optional>

class QFile;
class QFileInfo;

namespace flightbook {

inline const QString BookName = QStringLiteral("flugbuch.sqlite");
inline const QString BackupName = QStringLiteral("flugbuch-sicherung.sqlite");
inline const QString TimeFormat =
    QStringLiteral("yyyy-MM-dd HH:mm:ss"); // local time, sorts as text

// --- Statements and their errors (BookSql.cpp) ---

// An SQLite error on its way to a Failure with the book's name.
struct SqlFault {
    QSqlError error;
};

enum class Fault { Damaged, Busy, ReadOnly, Moved, CantOpen, Full, Io, Other };
Fault faultOf(const QSqlError& e);

// German, for the user; path is the book's.
QString folderGoneText(const QString& path);
QString bookGoneText(const QString& path);
QString faultText(const QSqlError& e, const QString& path);

// One statement with its values bound; the query is to be read and let go at once, as an open
// one keeps other programs from writing.
QSqlQuery run(const QSqlDatabase& db, const QString& sql, const QVariantList& values = {});
// The one value a statement selects; invalid without a row.
QVariant scalar(const QSqlDatabase& db, const QString& sql, const QVariantList& values = {});

// A change: all of it or nothing. IMMEDIATE takes the write lock at once, waiting for another
// program's change to end; a transaction that first reads and then writes could fail instead.
template <class F> void change(const QSqlDatabase& db, F f) {
    run(db, QStringLiteral("BEGIN IMMEDIATE"));
    try {
        f();
        run(db, QStringLiteral("COMMIT"));
    } catch (...) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

// Turns an SQLite error into a Failure that names the book.
template <class F> auto guarded(const QString& book, F f) {
    try {
        return f();
    } catch (const SqlFault& e) {
        throw Failure(faultText(e.error, book));
    }
}

// Text for a NOT NULL column: Qt binds a null QString as NULL.
inline QVariant text(const QString& s) {
    return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s);
}

template <class T> QVariant orNull(const std::optional<T>& v) {
    return v ? QVariant::fromValue(*v) : QVariant();
}

template <class T> std::optional<T> optionalOf(const QVariant& v) {
    return v.isNull() ? std::nullopt : std::optional<T>(v.value<T>());
}

// --- Reading rows ---

// One column of a query's result, found by its name when made, so that the rows are read
// without looking the name up again. Made before the first row; the query outlives it.
class Column {
  public:
    // Throws an SqlFault when the query selected no such column.
    Column(const QSqlQuery& q, const char* name);
    QVariant operator()() const { return q_.value(index_); } // of the row the query is on

  private:
    const QSqlQuery& q_;
    int index_;
};

// The columns a FlightReader reads, for "SELECT %1 FROM flights ...".
inline constexpr char FlightColumns[] =
    "id, file, flown, blocks, sample_interval, duration, channels, gained, climb, sink, model, "
    "place, note, missing, motor_runs, start_height, motor_time";

// The rows of a query that selected FlightColumns.
class FlightReader {
  public:
    explicit FlightReader(const QSqlQuery& q);
    FlightRow operator()() const; // the row the query is on

  private:
    Column id_, file_, flown_, blocks_, interval_, duration_, channels_, gained_, climb_, sink_,
        model_, place_, note_, missing_, motorRuns_, startHeight_, motorTime_;
};

// --- The files of the folder (FlightFiles.cpp) ---

qint64 mtimeOf(const QFileInfo& f);
// A time for file names: "2026-12-16 18-21-44".
QString stamp(const QDateTime& t);
// The first of "name", "name (2)", ... that is not taken.
QString freeName(const QString& folder, const QString& base, const QString& suffix);
// The book's own files, its backups and the damaged ones put aside are no flights.
bool isBookFile(const QString& name);
// The time an archive name gives ("2026-12-16 18-21-44.csv", maybe " (2)" before ".csv"),
// else the file's modification time.
QDateTime timeOfFile(const QFileInfo& file);
// A folder given with links or "..": the same folder by its canonical name, so that paths
// inside compare as text. A path not there yet keeps its name below its canonical folder.
QString canonical(const QString& path);
QString readFailure(const QFile& f, int error = 0);
// Opens a file to read; else why not.
std::optional<QString> openToRead(QFile& f);

// --- Entering flights (FolderScan.cpp) ---

// The figures of a recording, as the book keeps them; no notes.
FlightRow factsOf(const Recording& r, const QDateTime& when);

} // namespace flightbook

// What the book keeps of one file of the folder.
struct Logbook::FileEntry {
    QString path; // relative to the folder
    qint64 size = 0;
    qint64 mtime = 0;
    std::optional<FlightRow> flight; // none: the file is no flight
};
