// The book's statements, their errors as the user reads them, and its rows read by column name.

#include "logbook/LogbookInternals.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlRecord>

namespace flightbook {

// Runs the logbook's statements and turns their errors into sentences for the user. run prepares,
// binds and executes and throws an SqlFault with the query's error; scalar builds on it for a
// single value. faultOf sorts such an error by SQLite's result code, and faultText words it from
// that. For reading, a FlightReader looks its columns up by name when it is constructed on a query
// and then turns the row the query stands on into a FlightRow.
Fault faultOf(const QSqlError& e) {
    // An error without a native code, such as the one Column makes, gives 0 here and ends at
    // Other.
    const int code = e.nativeErrorCode().toInt();
    // SQLITE_READONLY_DBMOVED: the file was removed or renamed while open. SQLite calls it
    // read-only, but nothing is protected.
    if (code == 1032) return Fault::Moved;
    // Extended codes carry the primary one in the low byte: 266 is 256 + 10 and counts as 10, an
    // I/O error. 1032 is 1024 + 8 and would count as read-only, which is why it is tested before.
    switch (code & 0xFF) { // the primary result code
    case 11:               // SQLITE_CORRUPT
    case 26:               // SQLITE_NOTADB
        return Fault::Damaged;
    case 5: // SQLITE_BUSY
    case 6: // SQLITE_LOCKED
        return Fault::Busy;
    case 8: // SQLITE_READONLY
        return Fault::ReadOnly;
    case 14: // SQLITE_CANTOPEN
        return Fault::CantOpen;
    case 13: // SQLITE_FULL
        return Fault::Full;
    case 10: // SQLITE_IOERR
        return Fault::Io;
    default:
        return Fault::Other;
    }
}

QString folderGoneText(const QString& path) {
    return QStringLiteral("Das Flugbuch %1 ist nicht mehr da: Sein Ordner wurde gelöscht oder "
                          "verschoben, während es offen war. Es wurde nichts geändert.")
        .arg(QDir::toNativeSeparators(path));
}

QString bookGoneText(const QString& path) {
    return QStringLiteral("Das Flugbuch %1 wurde gelöscht, verschoben oder ersetzt, während es "
                          "offen war. Es wurde nichts geändert.")
        .arg(QDir::toNativeSeparators(path));
}

// path is the book file itself; its folder is looked at when the text is made, not when the error
// arose. Busy keeps its own text even then.
QString faultText(const QSqlError& e, const QString& path) {
    const QString book = QDir::toNativeSeparators(path);
    const Fault fault = faultOf(e);
    // A folder gone is the reason, whatever SQLite made of it (a journal it could not create, a
    // book moved).
    if (fault != Fault::Busy && !QFileInfo(QFileInfo(path).absolutePath()).isDir())
        return folderGoneText(path);
    switch (fault) {
    case Fault::Damaged:
        return QStringLiteral("Das Flugbuch %1 ist beschädigt.").arg(book);
    case Fault::Busy:
        return QStringLiteral("Das Flugbuch %1 ist zu lange von einem anderen Programm gesperrt. "
                              "Es wurde nichts geändert; bitte später noch einmal versuchen.")
            .arg(book);
    case Fault::ReadOnly:
        return QStringLiteral("Das Flugbuch %1 ist schreibgeschützt (die Datei, ihr Ordner oder "
                              "der Datenträger). Es bleibt unverändert.")
            .arg(book);
    case Fault::Moved:
        return bookGoneText(path);
    case Fault::CantOpen:
        return QStringLiteral("Das Flugbuch %1 kann nicht geöffnet oder geschrieben werden: Der "
                              "Ordner fehlt oder ist schreibgeschützt. Es bleibt unverändert.")
            .arg(book);
    case Fault::Full:
        return QStringLiteral("Der Datenträger des Flugbuchs %1 ist voll. Das Flugbuch bleibt "
                              "unverändert.")
            .arg(book);
    case Fault::Io:
        return QStringLiteral("Ein-/Ausgabefehler beim Flugbuch %1. Es bleibt unverändert.")
            .arg(book);
    // Listed instead of a default, so that a compiler can warn when a new Fault has no text; such
    // a value would still reach the general sentence below.
    case Fault::Other:
        break;
    }
    // Column's error has only a driver text, so that is the fallback. Both arguments go in with
    // one call: a percent sign and digit in the path are then not taken for a place marker.
    return QStringLiteral("Fehler im Flugbuch %1: %2")
        .arg(book, e.databaseText().isEmpty() ? e.driverText() : e.databaseText());
}

// The values are bound by position, so their order must be that of the question marks. The query
// comes back executed but before its first row: the caller has to call next() before it reads.
QSqlQuery run(const QSqlDatabase& db, const QString& sql, const QVariantList& values) {
    QSqlQuery q(db);
    // Has to be set before the statement is executed. Rows can then be read just once, from first
    // to last.
    q.setForwardOnly(true);
    if (!q.prepare(sql)) throw SqlFault{q.lastError()};
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec()) throw SqlFault{q.lastError()};
    return q;
}

// No row and a NULL in the row both come back as a null QVariant; a caller cannot tell them apart.
QVariant scalar(const QSqlDatabase& db, const QString& sql, const QVariantList& values) {
    QSqlQuery q = run(db, sql, values);
    return q.next() ? q.value(0) : QVariant(); // the statement's only column
}

Column::Column(const QSqlQuery& q, const char* name)
    : q_(q), index_(q.record().indexOf(QLatin1String(name))) {
    // A statement that does not select what its reader reads: told, not read as empty values.
    if (index_ < 0)
        throw SqlFault{QSqlError(QStringLiteral("Spalte %1 fehlt").arg(QLatin1String(name)), {},
                                 QSqlError::StatementError)};
}

namespace {
// TimeFormat read back; by hand, as QDateTime::fromString takes most of the time of a listing.
QDateTime timeOf(const QString& t) {
    // Reads digits at fixed places: "2024-05-17 14:03:09" gives 2024, 5, 17 and 14, 3, 9. The
    // separators are not looked at, and a text of another length gives an invalid time.
    const auto n = [&](int at, int length) { return QStringView(t).mid(at, length).toInt(); };
    return t.size() == 19
               ? QDateTime(QDate(n(0, 4), n(5, 2), n(8, 2)), QTime(n(11, 2), n(14, 2), n(17, 2)))
               : QDateTime();
}
} // namespace

FlightReader::FlightReader(const QSqlQuery& q)
    : id_(q, "id"), file_(q, "file"), flown_(q, "flown"), blocks_(q, "blocks"),
      interval_(q, "sample_interval"), duration_(q, "duration"), channels_(q, "channels"),
      gained_(q, "gained"), climb_(q, "climb"), sink_(q, "sink"), model_(q, "model"),
      place_(q, "place"), note_(q, "note"), missing_(q, "missing"), motorRuns_(q, "motor_runs"),
      startHeight_(q, "start_height"), motorTime_(q, "motor_time") {}

// Does not move the query; the caller steps it with next() before each call.
FlightRow FlightReader::operator()() const {
    FlightRow r;
    r.id = id_().toString();
    r.path = file_().toString();
    r.when = timeOf(flown_().toString());
    r.blocks = blocks_().toInt();
    r.interval = interval_().toDouble();
    r.duration = duration_().toDouble();
    r.channels = uint8_t(channels_().toUInt());
    r.gained = optionalOf<int>(gained_());
    r.maxClimbRate = optionalOf<double>(climb_());
    r.maxSinkRate = optionalOf<double>(sink_());
    // A flight without a model has NULL here, which becomes an empty string; totalsByModel groups
    // such flights under that empty key.
    r.model = model_().toString();
    r.place = place_().toString();
    r.note = note_().toString();
    r.missing = missing_().toBool();
    r.motorRuns = optionalOf<int>(motorRuns_());
    r.startHeight = optionalOf<double>(startHeight_());
    r.motorTime = optionalOf<double>(motorTime_());
    return r;
}

} // namespace flightbook
