#include "logbook/Logbook.h"

#include "flightdata/ChartGeometry.h"
#include "flightdata/CsvFormat.h"
#include "flightdata/ExportFile.h"
#include "flightdata/Failure.h"
#include "flightdata/FlightAnalysis.h"
#include "flightdata/FlightFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <map>
#include <system_error>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

const QString BookName = QStringLiteral("flugbuch.sqlite");
const QString BackupName = QStringLiteral("flugbuch-sicherung.sqlite");
const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss"); // local time, sorts as text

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

// An SQLite error on its way to a Failure with the book's name.
struct SqlFault {
    QSqlError error;
};

enum class Fault { Damaged, Busy, ReadOnly, Moved, CantOpen, Full, Io, Other };

Fault faultOf(const QSqlError& e) {
    const int code = e.nativeErrorCode().toInt();
    // SQLITE_READONLY_DBMOVED: the file was removed or renamed while open. SQLite calls it
    // read-only, but nothing is protected.
    if (code == 1032) return Fault::Moved;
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
    case Fault::Other:
        break;
    }
    return QStringLiteral("Fehler im Flugbuch %1: %2")
        .arg(book, e.databaseText().isEmpty() ? e.driverText() : e.databaseText());
}

// One statement with its values bound; the query is to be read and let go at once, as an open
// one keeps other programs from writing.
QSqlQuery run(const QSqlDatabase& db, const QString& sql, const QVariantList& values = {}) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) throw SqlFault{q.lastError()};
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec()) throw SqlFault{q.lastError()};
    return q;
}

QVariant scalar(const QSqlDatabase& db, const QString& sql, const QVariantList& values = {}) {
    QSqlQuery q = run(db, sql, values);
    return q.next() ? q.value(0) : QVariant();
}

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
QVariant text(const QString& s) {
    return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s);
}

template <class T> QVariant orNull(const std::optional<T>& v) {
    return v ? QVariant::fromValue(*v) : QVariant();
}

template <class T> std::optional<T> optionalOf(const QVariant& v) {
    return v.isNull() ? std::nullopt : std::optional<T>(v.value<T>());
}

qint64 mtimeOf(const QFileInfo& f) {
    return f.lastModified().toMSecsSinceEpoch();
}

QString stamp(const QDateTime& t) {
    return t.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
}

// The first of "name", "name (2)", ... that is not taken.
QString freeName(const QString& folder, const QString& base, const QString& suffix) {
    for (int n = 1;; ++n) {
        const QString path = QDir(folder).filePath(
            (n == 1 ? base : QStringLiteral("%1 (%2)").arg(base).arg(n)) + suffix);
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) return path;
    }
}

// The book's own files, its backups and the damaged ones put aside are no flights.
bool isBookFile(const QString& name) {
    return name.startsWith(QStringLiteral("flugbuch")) && name.contains(QStringLiteral(".sqlite"));
}

std::filesystem::path nativePath(const QString& p) {
#ifdef Q_OS_WIN
    return std::filesystem::path(p.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(p).toStdString());
#endif
}

// The time an archive name gives ("2026-12-16 18-21-44.csv", maybe " (2)" before ".csv"),
// else the file's modification time.
QDateTime timeOfFile(const QFileInfo& file) {
    const QDateTime t = archiveNameTime(file.fileName());
    return t.isValid() ? t : file.lastModified();
}

// A folder given with links or "..": the same folder by its canonical name, so that paths
// inside compare as text. A path not there yet keeps its name below its canonical folder.
QString canonical(const QString& path) {
    const QFileInfo f(QDir::cleanPath(path));
    const QString folder = QFileInfo(f.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? f.absoluteFilePath() : QDir(folder).filePath(f.fileName());
}

// TimeFormat read back; by hand, as QDateTime::fromString takes most of the time of a listing.
QDateTime timeOf(const QString& t) {
    const auto n = [&](int at, int length) { return QStringView(t).mid(at, length).toInt(); };
    return t.size() == 19
               ? QDateTime(QDate(n(0, 4), n(5, 2), n(8, 2)), QTime(n(11, 2), n(14, 2), n(17, 2)))
               : QDateTime();
}

constexpr const char* RowColumns =
    "id, file, flown, blocks, sample_interval, duration, channels, gained, climb, sink, model, "
    "place, note, missing, motor_runs, start_height, motor_time";

FlightRow rowOf(const QSqlQuery& q) {
    FlightRow r;
    r.id = q.value(0).toString();
    r.path = q.value(1).toString();
    r.when = timeOf(q.value(2).toString());
    r.blocks = q.value(3).toInt();
    r.interval = q.value(4).toDouble();
    r.duration = q.value(5).toDouble();
    r.channels = uint8_t(q.value(6).toUInt());
    r.gained = optionalOf<int>(q.value(7));
    r.maxClimbRate = optionalOf<double>(q.value(8));
    r.maxSinkRate = optionalOf<double>(q.value(9));
    r.model = q.value(10).toString();
    r.place = q.value(11).toString();
    r.note = q.value(12).toString();
    r.missing = q.value(13).toBool();
    r.motorRuns = optionalOf<int>(q.value(14));
    r.startHeight = optionalOf<double>(q.value(15));
    r.motorTime = optionalOf<double>(q.value(16));
    return r;
}

// Models no flight uses and nothing is set for are forgotten.
void forgetUnusedModels(const QSqlDatabase& db) {
    run(db, QStringLiteral("DELETE FROM models WHERE motor_channel IS NULL AND "
                           "motor_threshold IS NULL AND motor_inverted IS NULL AND NOT EXISTS "
                           "(SELECT 1 FROM flights WHERE model = models.name)"));
}

// A row is missing when no file of it is known; its path follows a copy that is left.
// Returns the rows that turned missing.
int reconcile(const QSqlDatabase& db) {
    run(db, QStringLiteral("UPDATE flights SET missing = 0 WHERE missing = 1 AND EXISTS "
                           "(SELECT 1 FROM files WHERE flight = flights.id)"));
    const int missing = run(db, QStringLiteral("UPDATE flights SET missing = 1 WHERE missing = 0 "
                                               "AND NOT EXISTS (SELECT 1 FROM files WHERE flight "
                                               "= flights.id)"))
                            .numRowsAffected();
    run(db, QStringLiteral("UPDATE flights SET file = (SELECT min(path) FROM files WHERE flight "
                           "= flights.id) WHERE missing = 0 AND NOT EXISTS (SELECT 1 FROM files "
                           "WHERE flight = flights.id AND path = flights.file)"));
    return missing;
}

FlightRow factsOf(const Recording& r, const QDateTime& when) {
    FlightRow f;
    f.id = Logbook::identity(r);
    f.when = when.toLocalTime();
    f.blocks = r.blockCount();
    f.channels = r.header.flags;
    // The analysis window's figures, in counts: raw units.
    const RangeStats s = rangeStats(r, {0, r.lastBlock}, ChannelUnits{});
    f.interval = double(samplePeriod(r.header.rate));
    f.duration = s.duration;
    if (s.altitude) {
        f.gained = int(std::lround(s.altitude->gained));
        f.maxClimbRate = s.altitude->maxClimbRate;
        f.maxSinkRate = s.altitude->maxSinkRate;
    }
    return f;
}

enum class Step { Ready, Newer, Damaged };

// Opens the connection, checks the book and brings it to this version; a write is tried on the
// way, so that a book that cannot be changed says so now. Throws an SqlFault.
Step connectBook(const QString& connection, const QString& book, int busyTimeoutMs,
                 const QString& now, int& version) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(book);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    if (!db.open()) throw SqlFault{db.lastError()};
    // The first read: a file that is no database shows here, a damaged one in the check.
    version = scalar(db, QStringLiteral("PRAGMA user_version")).toInt();
    if (version > Logbook::SchemaVersion) return Step::Newer;
    if (version > 0 && scalar(db, QStringLiteral("PRAGMA quick_check")).toString() != u"ok")
        return Step::Damaged;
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
    return newer ? Step::Newer : Step::Ready;
}

// Totals of rows grouped by a key, in the key's order.
std::vector<FlightTotal> totalsOf(const std::vector<FlightRow>& rows,
                                  const std::function<QString(const FlightRow&)>& keyOf) {
    struct Sum {
        FlightTotal total;
        double heights = 0; // of the start heights there are, for their mean
        int withHeight = 0;
    };
    std::map<QString, Sum> byKey;
    for (const FlightRow& r : rows) {
        const QString key = keyOf(r);
        Sum& s = byKey[key];
        FlightTotal& t = s.total;
        t.key = key;
        ++t.flights;
        t.flightTime += r.duration;
        if (r.gained) t.highestGain = std::max(t.highestGain.value_or(*r.gained), *r.gained);
        if (r.startHeight) {
            t.bestStartHeight =
                std::max(t.bestStartHeight.value_or(*r.startHeight), *r.startHeight);
            s.heights += *r.startHeight;
            ++s.withHeight;
        }
    }
    std::vector<FlightTotal> out;
    for (auto& [key, s] : byKey) {
        if (s.withHeight > 0) s.total.meanStartHeight = s.heights / s.withHeight;
        out.push_back(std::move(s.total));
    }
    return out;
}

QString readFailure(const QFile& f, int error = 0) {
    return QStringLiteral("%1 kann nicht gelesen werden (%2).")
        .arg(QDir::toNativeSeparators(f.fileName()),
             error ? fileErrorText(error) : fileDeviceErrorText(f, f.fileName()));
}

// Opens a file to read; else why not: errno, where the system sets it, says more than Qt.
std::optional<QString> openToRead(QFile& f) {
    errno = 0;
    if (f.open(QIODevice::ReadOnly)) return std::nullopt;
    // Windows sets no errno there: a file not there is told as on every other system.
    return readFailure(f, errno != 0 || f.exists() ? errno : ENOENT);
}

QString joined(const QString& a, const QString& b) {
    return a.isEmpty() ? b : a + u'\n' + b;
}

// The settings a flight's launch is worked out with, as text: they change when the model's or the
// default settings do.
QString launchKey(const ResolvedLaunchSettings& r) {
    const LaunchSettings& s = r.values;
    if (!s.motorChannel) return QStringLiteral("-");
    return QStringLiteral("rc%1 %2 %3")
        .arg(channelIndex(*s.motorChannel) - channelIndex(Channel::Rc1) + 1)
        .arg(s.threshold ? QString::number(*s.threshold) : QStringLiteral("mitte"))
        .arg(s.inverted.value_or(false) ? QStringLiteral("umgekehrt") : QStringLiteral("normal"));
}
} // namespace

LaunchSettings launchSettingsOf(const ModelSettings& m) {
    LaunchSettings s;
    if (m.motorChannel && *m.motorChannel >= 1 && *m.motorChannel <= 4)
        s.motorChannel = rcChannel(*m.motorChannel - 1);
    s.threshold = m.motorThreshold;
    s.inverted = m.motorInverted;
    return s;
}

ModelSettings modelSettingsOf(const LaunchSettings& s) {
    ModelSettings m;
    if (s.motorChannel)
        m.motorChannel = channelIndex(*s.motorChannel) - channelIndex(Channel::Rc1) + 1;
    m.motorThreshold = s.threshold;
    m.motorInverted = s.inverted;
    return m;
}

// What the book keeps of one file of the folder.
struct Logbook::FileEntry {
    QString path; // relative to the folder
    qint64 size = 0;
    qint64 mtime = 0;
    std::optional<FlightRow> flight; // none: the file is no flight
};

Logbook::Logbook(Clock now, int busyTimeoutMs)
    : now_(std::move(now)), busyTimeoutMs_(busyTimeoutMs),
      connection_(QStringLiteral("flugbuch-") +
                  QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

Logbook::~Logbook() {
    close();
}

void Logbook::close() {
    open_ = false;
    if (!QSqlDatabase::contains(connection_)) return;
    QSqlDatabase::database(connection_, false).close();
    QSqlDatabase::removeDatabase(connection_);
}

void Logbook::requireOpen() const {
    if (!open_) throw Failure(QStringLiteral("Das Flugbuch ist nicht geöffnet."));
    switch (lost()) {
    case Lost::No:
        return;
    case Lost::Folder:
        throw Failure(folderGoneText(bookPath()));
    case Lost::Book:
        throw Failure(bookGoneText(bookPath()));
    }
}

std::optional<Logbook::Identity> Logbook::identityOf(const QString& path) {
#ifdef Q_OS_UNIX
    struct stat s {};
    if (::stat(QFile::encodeName(path).constData(), &s) != 0) return std::nullopt;
    return Identity{quint64(s.st_dev), quint64(s.st_ino)};
#else
    // Windows removes or renames neither a file open nor the folders above it: the name is
    // enough.
    if (!QFileInfo::exists(path)) return std::nullopt;
    return Identity{};
#endif
}

Logbook::Lost Logbook::lost() const {
    if (!open_) return Lost::No;
    const auto gone = [](const std::optional<Identity>& opened, const QString& path) {
        const std::optional<Identity> now = identityOf(path);
        return !now || (opened && *now != *opened);
    };
    if (gone(folderIdentity_, folder_)) return Lost::Folder;
    if (gone(bookIdentity_, bookPath())) return Lost::Book;
    return Lost::No;
}

QString Logbook::bookPath() const {
    return QDir(folder_).filePath(BookName);
}

QString Logbook::identity(const Recording& r) {
    const std::string bytes = csvText(r, 0, r.lastBlock);
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())),
                                 QCryptographicHash::Sha256)
            .toHex());
}

OpenResult Logbook::open(const QString& folder) {
    close();
    OpenResult result;
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        result.message = QStringLiteral("Das Flugbuch kann nicht benutzt werden: Der "
                                        "SQLite-Treiber von Qt fehlt (Paket libqt6sql6-sqlite).");
        return result;
    }
    if (!QDir().mkpath(folder)) {
        result.message = QStringLiteral("Der Ordner %1 für die Flüge und das Flugbuch kann nicht "
                                        "angelegt werden.")
                             .arg(QDir::toNativeSeparators(folder));
        return result;
    }
    folder_ = QFileInfo(folder).canonicalFilePath();
    const QString book = bookPath();
    const QString shown = QDir::toNativeSeparators(book);
    const bool existed = QFileInfo::exists(book);
    bool renamed = false;
    for (;;) {
        int version = 0;
        Step step = Step::Damaged;
        try {
            step = connectBook(connection_, book, busyTimeoutMs_, now_().toString(TimeFormat),
                               version);
        } catch (const SqlFault& e) {
            close();
            if (faultOf(e.error) != Fault::Damaged || renamed) {
                result.message = faultText(e.error, book);
                // A book this open began and could not make (a full disk): nothing half-made
                // stays. One another program holds is its own.
                if ((!existed || renamed) && faultOf(e.error) != Fault::Busy &&
                    QFileInfo(book).size() == 0 && QFile::remove(book))
                    QFile::remove(book + QStringLiteral("-journal"));
                return result;
            }
        }
        if (step == Step::Ready) break;
        close();
        if (step == Step::Newer) {
            result.state = OpenResult::State::NewerVersion;
            result.message = QStringLiteral("Das Flugbuch %1 stammt von einer neueren Version von "
                                            "Wolkenbuch (Fassung %2; diese Version kennt bis "
                                            "Fassung %3). Es bleibt unverändert und wird hier "
                                            "nicht benutzt.")
                                 .arg(shown)
                                 .arg(version)
                                 .arg(SchemaVersion);
            return result;
        }
        if (renamed) {
            result.message = QStringLiteral("Das neue Flugbuch %1 ist gleich wieder beschädigt; "
                                            "der Datenträger ist zu prüfen.")
                                 .arg(shown);
            return result;
        }
        // Damaged: put aside, never deleted; with its journal, which would else be played
        // into the new book.
        const QString aside =
            freeName(folder_, BookName + QStringLiteral(".defekt-") + stamp(now_()), {});
        if (!QFile::rename(book, aside)) {
            result.message = QStringLiteral("Das Flugbuch %1 ist beschädigt und kann nicht "
                                            "beiseitegelegt werden. Es bleibt unverändert.")
                                 .arg(shown);
            return result;
        }
        QFile::rename(book + QStringLiteral("-journal"), aside + QStringLiteral("-journal"));
        renamed = true;
        result.movedTo = aside;
    }
    open_ = true;
    folderIdentity_ = identityOf(folder_);
    bookIdentity_ = identityOf(book);
    // The last backup holds the notes of the book that is gone: the new book's first backup
    // must not replace it.
    QString kept;
    bool backupDue = true;
    const QString backup = QDir(folder_).filePath(BackupName);
    if ((!existed || renamed) && QFileInfo::exists(backup)) {
        QString aside = freeName(folder_, QStringLiteral("flugbuch-sicherung-") + stamp(now_()),
                                 QStringLiteral(".sqlite"));
        if (!QFile::rename(backup, aside)) {
            aside = backup; // stays, and is not replaced today
            backupDue = false;
        }
        kept = QStringLiteral(" Modelle, Orte und Notizen der letzten Sicherung stehen in %1.")
                   .arg(QDir::toNativeSeparators(aside));
    }
    if (renamed) {
        result.state = OpenResult::State::RenamedDamaged;
        result.message = QStringLiteral("Das Flugbuch war beschädigt und liegt jetzt unter %1. "
                                        "Ein neues wird aus den Flügen im Ordner aufgebaut.")
                             .arg(QDir::toNativeSeparators(result.movedTo)) +
                         kept;
    } else if (!existed) {
        result.state = OpenResult::State::Rebuilt;
        if (!kept.isEmpty())
            result.message = QStringLiteral("Das Flugbuch fehlte; ein neues wird aus den Flügen "
                                            "im Ordner aufgebaut.") +
                             kept;
    } else {
        result.state = OpenResult::State::Ok;
    }
    if (backupDue) dailyBackup(result);
    return result;
}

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

QString Logbook::relativePath(const QString& path) const {
    const QString absolute = canonical(QDir(folder_).absoluteFilePath(path));
    const QString relative = QDir(folder_).relativeFilePath(absolute);
    if (relative.isEmpty() || relative == u"." || relative == u".." ||
        relative.startsWith(QStringLiteral("../")) || QDir::isAbsolutePath(relative))
        throw Failure(QStringLiteral("%1 liegt nicht im Ordner der Flüge %2.")
                          .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(folder_)));
    return relative;
}

std::optional<Logbook::FileEntry> Logbook::readFile(const QString& relative, QString* why) const {
    const QString path = QDir(folder_).filePath(relative);
    const QFileInfo info(path);
    FileEntry e{relative, info.size(), mtimeOf(info), {}};
    QFile f(path);
    if (const std::optional<QString> failure = openToRead(f)) {
        *why = *failure;
        return std::nullopt;
    }
    if (f.size() > MaxFlightFileBytes) return e;
    const QByteArray bytes = f.read(MaxFlightFileBytes + 1);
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
            QSqlQuery q = run(QSqlDatabase::database(connection_, false),
                              QStringLiteral("SELECT path, size, mtime FROM files"));
            while (q.next())
                known.insert(q.value(0).toString(),
                             {q.value(1).toLongLong(), q.value(2).toLongLong()});
        }
        ScanResult result;
        std::vector<FileEntry> entries;
        // Hidden files and folders are left out: a trash folder on the disk is one.
        QDirIterator it(folder_, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            if (isBookFile(info.fileName())) continue;
            const QString relative = info.filePath().mid(folder_.size() + 1);
            const auto k = known.constFind(relative);
            const bool same =
                k != known.cend() && k->first == info.size() && k->second == mtimeOf(info);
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
        if (entries.empty() && gone.isEmpty()) return result; // nothing to write
        std::tie(result.added, result.missing) = store(std::move(entries), gone);
        return result;
    });
}

FlightRow Logbook::existing(const QString& id) const {
    if (std::optional<FlightRow> row = flight(id)) return *row;
    throw Failure(QStringLiteral("Der Flug %1 steht nicht im Flugbuch.").arg(id.left(12)));
}

FlightRow Logbook::enterDownload(const QString& path, const Recording& r,
                                 const QDateTime& downloadEnd) {
    requireOpen();
    const QString relative = relativePath(path);
    const QFileInfo info(QDir(folder_).filePath(relative));
    if (!info.isFile())
        throw Failure(QStringLiteral("%1 fehlt; der Flug steht nicht im Flugbuch.")
                          .arg(QDir::toNativeSeparators(info.filePath())));
    FileEntry e{relative, info.size(), mtimeOf(info), factsOf(r, downloadEnd)};
    guarded(bookPath(), [&] { store({e}, {}); });
    return existing(e.flight->id);
}

FlightRow Logbook::enterFile(const QString& outside) {
    requireOpen();
    const QString source = canonical(QFileInfo(outside).absoluteFilePath());
    const QString shown = QDir::toNativeSeparators(source);
    const QString relative = QDir(folder_).relativeFilePath(source);
    if (!relative.startsWith(QStringLiteral("../")) && !QDir::isAbsolutePath(relative)) {
        if (std::optional<FlightRow> row = flightAt(source)) return *row;
        throw Failure(QStringLiteral("%1 ist keine Flugdatei.").arg(shown));
    }
    QFile in(source);
    if (const std::optional<QString> failure = openToRead(in)) throw Failure(*failure);
    const QByteArray bytes = in.read(MaxFlightFileBytes + 1);
    const auto parsed = parseFlightCsv(bytes);
    if (const auto* e = std::get_if<FlightFileError>(&parsed))
        throw Failure(QStringLiteral("%1 ist keine Flugdatei: %2").arg(shown, e->text()));
    const Recording& r = std::get<Recording>(parsed);
    if (std::optional<FlightRow> row = flight(identity(r)); row && !row->missing) return *row;

    const QFileInfo from(source);
    const QString target =
        writeUnderFreeName(folder_, from.completeBaseName(),
                           from.suffix().isEmpty() ? QString() : u'.' + from.suffix(), bytes);
    // The source's time goes along: a book rebuilt later dates the flight the same.
    QFile stamped(target);
    if (stamped.open(QIODevice::ReadWrite))
        stamped.setFileTime(from.lastModified(), QFileDevice::FileModificationTime);
    stamped.close();
    const QFileInfo info(target);
    FileEntry e{relativePath(target), info.size(), mtimeOf(info), factsOf(r, timeOfFile(from))};
    guarded(bookPath(), [&] { store({e}, {}); });
    return existing(e.flight->id);
}

void Logbook::moveToTrash(const QString& id) {
    requireOpen();
    existing(id);
    QStringList gone;
    QString failure;
    guarded(bookPath(), [&] {
        QSqlQuery q = run(QSqlDatabase::database(connection_, false),
                          QStringLiteral("SELECT path FROM files WHERE flight = ?"), {id});
        while (q.next())
            gone << q.value(0).toString();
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
    guarded(bookPath(), [&] { store({}, gone); });
    if (!failure.isEmpty()) throw Failure(failure);
}

std::vector<FlightRow> Logbook::flights(const FlightFilter& filter) const {
    requireOpen();
    QString sql = QStringLiteral("SELECT %1 FROM flights WHERE 1").arg(QLatin1String(RowColumns));
    QVariantList values;
    if (!filter.model.isEmpty()) {
        sql += QStringLiteral(" AND model = ?");
        values << filter.model;
    }
    // The time is local text: a day starts with its date.
    if (filter.since) {
        sql += QStringLiteral(" AND flown >= ?");
        values << filter.since->toString(Qt::ISODate);
    }
    if (filter.until) {
        sql += QStringLiteral(" AND flown < ?");
        values << filter.until->addDays(1).toString(Qt::ISODate);
    }
    if (!filter.withMissing) sql += QStringLiteral(" AND missing = 0");
    sql += QStringLiteral(" ORDER BY flown DESC, file DESC");
    return guarded(bookPath(), [&] {
        std::vector<FlightRow> rows;
        QSqlQuery q = run(QSqlDatabase::database(connection_, false), sql, values);
        // The text in C++: SQLite's case folding knows ASCII only, not "Ö".
        const QString& t = filter.text;
        while (q.next()) {
            FlightRow r = rowOf(q);
            if (t.isEmpty() || r.model.contains(t, Qt::CaseInsensitive) ||
                r.place.contains(t, Qt::CaseInsensitive) || r.note.contains(t, Qt::CaseInsensitive))
                rows.push_back(std::move(r));
        }
        return rows;
    });
}

std::optional<FlightRow> Logbook::flight(const QString& id) const {
    requireOpen();
    return guarded(bookPath(), [&]() -> std::optional<FlightRow> {
        QSqlQuery q = run(
            QSqlDatabase::database(connection_, false),
            QStringLiteral("SELECT %1 FROM flights WHERE id = ?").arg(QLatin1String(RowColumns)),
            {id});
        if (!q.next()) return std::nullopt;
        return rowOf(q);
    });
}

std::optional<FlightRow> Logbook::flightAt(const QString& path) {
    requireOpen();
    const QString relative = relativePath(path);
    const QFileInfo info(QDir(folder_).filePath(relative));
    const QSqlDatabase db = QSqlDatabase::database(connection_, false);
    std::optional<QVariant> id; // the flight of the file; a null one for a file that is none
    guarded(bookPath(), [&] {
        QSqlQuery q = run(
            db, QStringLiteral("SELECT size, mtime, flight FROM files WHERE path = ?"), {relative});
        if (q.next() && (!info.isFile() || (q.value(0).toLongLong() == info.size() &&
                                            q.value(1).toLongLong() == mtimeOf(info))))
            id = q.value(2);
    });
    if (!id && info.isFile() && !isBookFile(info.fileName())) {
        // Not seen yet, or changed since.
        QString why;
        const std::optional<FileEntry> e = readFile(relative, &why);
        if (!e) throw Failure(why);
        guarded(bookPath(), [&] { store({*e}, {}); });
        id = e->flight ? QVariant(e->flight->id) : QVariant();
    }
    if (!id) // gone from the folder: the row that last had that file
        id = guarded(bookPath(), [&] {
            return scalar(db, QStringLiteral("SELECT id FROM flights WHERE file = ?"), {relative});
        });
    if (id->isNull()) return std::nullopt;
    return flight(id->toString());
}

std::vector<FlightTotal> totalsByModel(const std::vector<FlightRow>& rows) {
    std::vector<FlightTotal> out = totalsOf(rows, [](const FlightRow& r) { return r.model; });
    std::stable_sort(out.begin(), out.end(), [](const FlightTotal& a, const FlightTotal& b) {
        return QString::compare(a.key, b.key, Qt::CaseInsensitive) < 0;
    });
    return out;
}

std::vector<FlightTotal> totalsByDay(const std::vector<FlightRow>& rows) {
    std::vector<FlightTotal> out =
        totalsOf(rows, [](const FlightRow& r) { return r.when.date().toString(Qt::ISODate); });
    std::reverse(out.begin(), out.end());
    return out;
}

QStringList Logbook::models() const {
    requireOpen();
    return guarded(bookPath(), [&] {
        QStringList names;
        QSqlQuery q = run(QSqlDatabase::database(connection_, false),
                          QStringLiteral("SELECT name FROM models"));
        while (q.next())
            names << q.value(0).toString();
        // Sorted here: SQLite's NOCASE knows no umlauts.
        names.sort(Qt::CaseInsensitive);
        return names;
    });
}

void Logbook::edit(const QString& id, const FlightEdit& e) {
    requireOpen();
    const QSqlDatabase db = QSqlDatabase::database(connection_, false);
    guarded(bookPath(), [&] {
        change(db, [&] {
            if (!scalar(db, QStringLiteral("SELECT 1 FROM flights WHERE id = ?"), {id}).isValid())
                throw Failure(
                    QStringLiteral("Der Flug %1 steht nicht im Flugbuch.").arg(id.left(12)));
            if (e.model) {
                QString model = e.model->trimmed();
                // A known model typed in another case is that model, not a new one.
                for (QSqlQuery q = run(db, QStringLiteral("SELECT name FROM models")); q.next();)
                    if (q.value(0).toString().compare(model, Qt::CaseInsensitive) == 0)
                        model = q.value(0).toString();
                if (!model.isEmpty())
                    run(db,
                        QStringLiteral(
                            "INSERT INTO models(name) VALUES(?) ON CONFLICT(name) DO NOTHING"),
                        {model});
                run(db, QStringLiteral("UPDATE flights SET model = ? WHERE id = ?"),
                    {model.isEmpty() ? QVariant() : QVariant(model), id});
            }
            if (e.place)
                run(db, QStringLiteral("UPDATE flights SET place = ? WHERE id = ?"),
                    {text(e.place->trimmed()), id});
            if (e.note)
                run(db, QStringLiteral("UPDATE flights SET note = ? WHERE id = ?"),
                    {text(*e.note), id});
            forgetUnusedModels(db);
        });
    });
    if (e.model) updateLaunches();
}

void Logbook::editAt(const QString& path, const FlightEdit& e) {
    const std::optional<FlightRow> row = flightAt(path);
    if (!row)
        throw Failure(
            QStringLiteral("%1 ist kein Flug im Flugbuch.").arg(QDir::toNativeSeparators(path)));
    edit(row->id, e);
}

ModelSettings Logbook::modelSettings(const QString& model) const {
    requireOpen();
    return guarded(bookPath(), [&] {
        ModelSettings s;
        QSqlQuery q = run(QSqlDatabase::database(connection_, false),
                          QStringLiteral("SELECT motor_channel, motor_threshold, motor_inverted "
                                         "FROM models WHERE name = ?"),
                          {model.trimmed()});
        if (q.next()) {
            s.motorChannel = optionalOf<int>(q.value(0));
            s.motorThreshold = optionalOf<int>(q.value(1));
            s.motorInverted = optionalOf<bool>(q.value(2));
        }
        return s;
    });
}

void Logbook::setModelSettings(const QString& model, const ModelSettings& s) {
    requireOpen();
    const QString name = model.trimmed();
    if (name.isEmpty()) throw Failure(QStringLiteral("Das Modell braucht einen Namen."));
    if (s.motorChannel && (*s.motorChannel < 1 || *s.motorChannel > 4))
        throw Failure(
            QStringLiteral("Der Motorkanal ist RC1 bis RC4, nicht %1.").arg(*s.motorChannel));
    if (s.motorThreshold && (*s.motorThreshold < 0 || *s.motorThreshold > 255))
        throw Failure(QStringLiteral("Die Motorschwelle liegt zwischen 0 und 255, nicht bei %1.")
                          .arg(*s.motorThreshold));
    const QSqlDatabase db = QSqlDatabase::database(connection_, false);
    guarded(bookPath(), [&] {
        change(db, [&] {
            run(db,
                QStringLiteral("INSERT INTO models(name, motor_channel, motor_threshold, "
                               "motor_inverted) VALUES(?, ?, ?, ?) ON CONFLICT(name) DO UPDATE "
                               "SET motor_channel = excluded.motor_channel, motor_threshold = "
                               "excluded.motor_threshold, motor_inverted = "
                               "excluded.motor_inverted"),
                {name, orNull(s.motorChannel), orNull(s.motorThreshold), orNull(s.motorInverted)});
            forgetUnusedModels(db);
        });
    });
    updateLaunches();
}

void Logbook::setLaunchDefault(const LaunchSettings& defaults) {
    requireOpen();
    launchDefault_ = defaults;
    updateLaunches();
}

void Logbook::updateLaunches() {
    if (!launchDefault_) return;
    const QSqlDatabase db = QSqlDatabase::database(connection_, false);
    guarded(bookPath(), [&] {
        struct Todo {
            QString id, file, key;
            LaunchSettings settings;
        };
        std::vector<Todo> todo;
        std::map<QString, LaunchSettings> models;
        {
            QSqlQuery q = run(db, QStringLiteral("SELECT name, motor_channel, motor_threshold, "
                                                 "motor_inverted FROM models"));
            while (q.next())
                models[q.value(0).toString()] =
                    launchSettingsOf({optionalOf<int>(q.value(1)), optionalOf<int>(q.value(2)),
                                      optionalOf<bool>(q.value(3))});
        }
        QSqlQuery q = run(db, QStringLiteral("SELECT id, file, model, launch FROM flights WHERE "
                                             "missing = 0"));
        while (q.next()) {
            const auto m = models.find(q.value(2).toString());
            const ResolvedLaunchSettings r = resolveLaunchSettings(
                {}, m == models.end() ? LaunchSettings{} : m->second, *launchDefault_);
            const QString key = launchKey(r);
            if (key != q.value(3).toString())
                todo.push_back({q.value(0).toString(), q.value(1).toString(), key, r.values});
        }
        if (todo.empty()) return;
        // Read outside the transaction: the files may take a while, the book waits for none.
        struct Figures {
            QVariant runs, height, time;
        };
        std::vector<Figures> figures;
        for (const Todo& t : todo) {
            Figures f;
            if (t.settings.motorChannel) {
                const auto read = readFlightFile(QDir(folder_).filePath(t.file));
                if (const auto* r = std::get_if<Recording>(&read)) {
                    const LaunchResult l = analyzeLaunch(*r, t.settings, ChannelUnits{});
                    if (l.reason != NoRunReason::ChannelNotRecorded &&
                        l.reason != NoRunReason::InvalidSettings)
                        f.runs = int(l.runs.size());
                    if (!l.runs.empty()) {
                        f.height = l.runs.front().startHeight;
                        f.time = orNull(l.runs.front().runTime);
                    }
                }
            }
            figures.push_back(f);
        }
        change(db, [&] {
            for (size_t i = 0; i < todo.size(); ++i)
                run(db,
                    QStringLiteral("UPDATE flights SET launch = ?, motor_runs = ?, start_height = "
                                   "?, motor_time = ? WHERE id = ?"),
                    {todo[i].key, figures[i].runs, figures[i].height, figures[i].time, todo[i].id});
        });
    });
}
