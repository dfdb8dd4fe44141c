// The book's tables, its migrations from older versions, and its daily backup.

#include "logbook/BookSchema.h"

#include "flightdata/ExportFile.h"
#include "logbook/LogbookInternals.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <filesystem>
#include <system_error>
#include <vector>

using namespace flightbook;

namespace {

// Each list brings the schema from the version before to its own.
const std::vector<QStringList> Migrations = {
    {
        QStringLiteral("CREATE TABLE models ("
                       " name TEXT PRIMARY KEY NOT NULL,"
                       " motor_channel INTEGER CHECK (motor_channel BETWEEN 1 AND 4),"
                       " motor_threshold INTEGER CHECK (motor_threshold BETWEEN 0 AND 255),"
                       " motor_inverted INTEGER CHECK (motor_inverted IN (0, 1)))"),
        QStringLiteral("CREATE TABLE flights ("
                       " id TEXT PRIMARY KEY NOT NULL," // SHA-256 of the export bytes, hex
                       " file TEXT NOT NULL,"           // a copy, relative to the folder
                       " flown TEXT NOT NULL,"          // local time, TimeFormat
                       " blocks INTEGER NOT NULL,"
                       " sample_interval REAL NOT NULL," // seconds
                       " duration REAL NOT NULL,"        // seconds
                       " channels INTEGER NOT NULL,"     // the header's flags
                       " gained INTEGER,"                // counts
                       " climb REAL,"                    // counts per second
                       " sink REAL,"
                       " model TEXT REFERENCES models(name) ON UPDATE CASCADE,"
                       " place TEXT NOT NULL DEFAULT '',"
                       " note TEXT NOT NULL DEFAULT '',"
                       " missing INTEGER NOT NULL DEFAULT 0)"),
        QStringLiteral("CREATE INDEX flights_by_time ON flights(flown)"),
        // Every file of the folder seen, flight or not, so that a scan reads only what changed.
        QStringLiteral("CREATE TABLE files ("
                       " path TEXT PRIMARY KEY NOT NULL,"
                       " size INTEGER NOT NULL,"
                       " mtime INTEGER NOT NULL," // ms since the epoch
                       " flight TEXT REFERENCES flights(id))"),
        QStringLiteral("CREATE INDEX files_by_flight ON files(flight)"),
        QStringLiteral("CREATE TABLE meta (key TEXT PRIMARY KEY NOT NULL, value TEXT)"),
    },
    {
        // The launch: the settings it was worked out with (a flight is worked out again when
        // they change), the motor runs, the first run's start height and motor run time.
        QStringLiteral("ALTER TABLE flights ADD COLUMN launch TEXT"),
        QStringLiteral("ALTER TABLE flights ADD COLUMN motor_runs INTEGER"),
        QStringLiteral("ALTER TABLE flights ADD COLUMN start_height REAL"), // counts
        QStringLiteral("ALTER TABLE flights ADD COLUMN motor_time REAL"),   // seconds
    },
};

QString joined(const QString& a, const QString& b) {
    return a.isEmpty() ? b : a + u'\n' + b;
}

} // namespace

namespace flightbook {

SchemaStep connectBook(const QString& connection, const QString& book, int busyTimeoutMs,
                       const QString& now, int& version) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(book);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    if (!db.open()) throw SqlFault{db.lastError()};
    // The first read: a file that is no database shows here, a damaged one in the check.
    version = scalar(db, QStringLiteral("PRAGMA user_version")).toInt();
    if (version > Logbook::SchemaVersion) return SchemaStep::Newer;
    if (version > 0 && scalar(db, QStringLiteral("PRAGMA quick_check")).toString() != u"ok")
        return SchemaStep::Damaged;
    // A rollback journal, not WAL: the book file alone is complete whenever no change runs.
    run(db, QStringLiteral("PRAGMA journal_mode = DELETE"));
    run(db, QStringLiteral("PRAGMA foreign_keys = ON"));
    bool newer = false;
    change(db, [&] {
        version = scalar(db, QStringLiteral("PRAGMA user_version")).toInt();
        newer = version > Logbook::SchemaVersion; // migrated meanwhile by a newer program
        if (newer) return;
        for (int to = version + 1; to <= Logbook::SchemaVersion; ++to) {
            for (const QString& statement : Migrations[size_t(to - 1)])
                run(db, statement);
            run(db, QStringLiteral("PRAGMA user_version = %1").arg(to));
        }
        run(db,
            QStringLiteral("INSERT INTO meta(key, value) VALUES('opened', ?) ON CONFLICT(key) DO "
                           "UPDATE SET value = excluded.value"),
            {now});
    });
    return newer ? SchemaStep::Newer : SchemaStep::Ready;
}

} // namespace flightbook

// VACUUM INTO writes a complete copy, under a name of its own first, so that the last backup
// stays whole until the new one replaces it.
void Logbook::dailyBackup(OpenResult& result) {
    const QSqlDatabase db = QSqlDatabase::database(connection_, false);
    const QString today = now_().date().toString(Qt::ISODate);
    const QString backup = QDir(folder_).filePath(BackupName);
    const QString temporary = backup + u'.' + QUuid::createUuid().toString(QUuid::Id128).left(12) +
                              QStringLiteral(".neu");
    QString why;
    try {
        if (scalar(db, QStringLiteral("SELECT value FROM meta WHERE key = 'backup'")).toString() ==
            today)
            return;
        run(db, QStringLiteral("VACUUM INTO ?"), {temporary});
        std::error_code error;
        std::filesystem::rename(nativePath(temporary), nativePath(backup), error);
        if (error) {
#ifdef Q_OS_UNIX
            why = fileErrorText(error.value()) + u'.';
#else
            // libstdc++ tells errno values on Windows too (EISDIR for a folder in the way).
            why = (error.category() == std::generic_category()
                       ? fileErrorText(error.value())
                       : QStringLiteral("Ein-/Ausgabefehler")) +
                  u'.';
#endif
        } else {
            change(db, [&] {
                run(db,
                    QStringLiteral("INSERT INTO meta(key, value) VALUES('backup', ?) ON "
                                   "CONFLICT(key) DO UPDATE SET value = excluded.value"),
                    {today});
            });
        }
    } catch (const SqlFault& e) {
        why = faultText(e.error, bookPath());
    }
    if (why.isEmpty()) return;
    QFile::remove(temporary);
    result.message = joined(result.message,
                            QStringLiteral("Die tägliche Sicherung %1 wurde nicht geschrieben: %2")
                                .arg(QDir::toNativeSeparators(backup), why));
}
