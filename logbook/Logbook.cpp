// The store: opening the book of a folder, and reading and changing what it says of the flights
// and models. The schema, the folder scan, the files and the launch figures have files of their
// own.

#include "logbook/Logbook.h"

#include "flightdata/CsvFormat.h"
#include "logbook/BookSchema.h"
#include "logbook/LogbookInternals.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace flightbook;

namespace {

// Models no flight uses and nothing is set for are forgotten.
void forgetUnusedModels(const QSqlDatabase& db) {
    // Called inside the caller's change(), so the removal is undone with it on an error. An
    // inversion set to false is not NULL and keeps its model.
    run(db, QStringLiteral("DELETE FROM models WHERE motor_channel IS NULL AND "
                           "motor_threshold IS NULL AND motor_inverted IS NULL AND NOT EXISTS "
                           "(SELECT 1 FROM flights WHERE model = models.name)"));
}

} // namespace

// Qt keeps connections by name for the whole process; the UUID keeps two Logbooks, even on one
// folder, from replacing each other's. Nothing is opened before open().
Logbook::Logbook(Clock now, int busyTimeoutMs)
    : now_(std::move(now)), busyTimeoutMs_(busyTimeoutMs),
      connection_(QStringLiteral("flugbuch-") +
                  QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

Logbook::~Logbook() {
    close();
}

void Logbook::close() {
    // Calling this again does no harm: open() starts with it, uses it between attempts, and the
    // destructor ends with it.
    open_ = false;
    if (!QSqlDatabase::contains(connection_)) return;
    // The handle is a temporary that ends with this statement; Qt wants none left when
    // removeDatabase() runs.
    QSqlDatabase::database(connection_, false).close();
    QSqlDatabase::removeDatabase(connection_);
}

void Logbook::requireOpen() const {
    if (!open_) throw Failure(QStringLiteral("Das Flugbuch ist nicht geöffnet."));
    // Asked anew at every call, since the folder or the book can go at any time while the
    // connection itself stays open.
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
    // A file number is unique only within its device, so both are kept. stat() follows links: the
    // identity is that of the target.
    struct stat s {};
    if (::stat(QFile::encodeName(path).constData(), &s) != 0) return std::nullopt;
    return Identity{quint64(s.st_dev), quint64(s.st_ino)};
#else
    // Windows removes or renames neither a file open nor the folders above it: the name is
    // enough.
    if (!QFileInfo::exists(path)) return std::nullopt;
    // Equal for every path, so lost() notices here only that a name is gone.
    return Identity{};
#endif
}

Logbook::Lost Logbook::lost() const {
    // A book not open is not lost; requireOpen() has a message of its own for that.
    if (!open_) return Lost::No;
    const auto gone = [](const std::optional<Identity>& opened, const QString& path) {
        const std::optional<Identity> now = identityOf(path);
        // Gone means nothing has the name now, or something else does. Without an identity from
        // the opening only the first can be told.
        return !now || (opened && *now != *opened);
    };
    // The folder comes first: when it is gone the book in it is gone too, and the message would
    // name the wrong one.
    if (gone(folderIdentity_, folder_)) return Lost::Folder;
    if (gone(bookIdentity_, bookPath())) return Lost::Book;
    return Lost::No;
}

QString Logbook::bookPath() const {
    return bookPathIn(folder_);
}

QString Logbook::bookPathIn(const QString& folder) {
    return QDir(folder).filePath(BookName);
}

QString Logbook::identity(const Recording& r) {
    // Hashes the export text from block 0 to the last block instead of the file's own bytes, so
    // two files with the same recording get the same id. The view below copies nothing; bytes must
    // live until the hash is made.
    const std::string bytes = csvText(r, 0, r.lastBlock);
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())),
                                 QCryptographicHash::Sha256)
            .toHex());
}

OpenResult Logbook::open(const QString& folder) {
    // The state starts as Failed, so the early returns below set only a message. Closing first
    // frees the connection name for the new book.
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
    // Only after mkpath(): the canonical path of a folder that does not exist is empty.
    folder_ = QFileInfo(folder).canonicalFilePath();
    const QString book = bookPath();
    const QString shown = QDir::toNativeSeparators(book);
    // Asked before connecting, which can create the file; afterwards a new book could not be told
    // from an old one.
    const bool existed = QFileInfo::exists(book);
    bool renamed = false;
    // Two rounds at most: a damaged book is put aside in the first, and the second either gets a
    // new one ready or returns.
    for (;;) {
        int version = 0;
        // Stays so when connectBook() throws: an error that means damage then takes the same way
        // as a step that reports it.
        SchemaStep step = SchemaStep::Damaged;
        try {
            step = connectBook(connection_, book, busyTimeoutMs_, now_().toString(TimeFormat),
                               version);
        } catch (const SqlFault& e) {
            close();
            // Only damage met for the first time goes on to the renaming below; any other error,
            // or damage in the new book, ends here.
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
        if (step == SchemaStep::Ready) break;
        // The connection must be closed before the file is renamed or left to its newer program.
        close();
        if (step == SchemaStep::Newer) {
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
        // A second damaged book in a row is not put aside, or the loop could go on filling the
        // folder with them.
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
        // The result is not looked at: often there is no journal.
        QFile::rename(book + QStringLiteral("-journal"), aside + QStringLiteral("-journal"));
        renamed = true;
        result.movedTo = aside;
    }
    open_ = true;
    // Taken only now, when the file is surely there and is the one in use; lost() compares with
    // these from here on.
    folderIdentity_ = identityOf(folder_);
    bookIdentity_ = identityOf(book);
    // The last backup holds the notes of the book that is gone: the new book's first backup
    // must not replace it.
    QString kept;
    bool backupDue = true;
    const QString backup = QDir(folder_).filePath(BackupName);
    // Only a book made anew puts the backup aside; one that existed and opened goes on with its
    // own.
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
    // Asked before existed, which is still true for a damaged book that was found and renamed.
    if (renamed) {
        result.state = OpenResult::State::RenamedDamaged;
        result.message = QStringLiteral("Das Flugbuch war beschädigt und liegt jetzt unter %1. "
                                        "Ein neues wird aus den Flügen im Ordner aufgebaut.")
                             .arg(QDir::toNativeSeparators(result.movedTo)) +
                         kept;
    } else if (!existed) {
        result.state = OpenResult::State::Rebuilt;
        // Without an old backup the message stays empty: this may simply be the first use of the
        // folder.
        if (!kept.isEmpty())
            result.message = QStringLiteral("Das Flugbuch fehlte; ein neues wird aus den Flügen "
                                            "im Ordner aufgebaut.") +
                             kept;
    } else {
        result.state = OpenResult::State::Ok;
    }
    // Left out when the old backup could not be moved, as it would be overwritten.
    if (backupDue) dailyBackup(result);
    return result;
}

FlightRow Logbook::existing(const QString& id) const {
    // For callers that need the row: an unknown id becomes a Failure instead of an empty optional.
    // The message shows the first 12 characters of the id.
    if (std::optional<FlightRow> row = flight(id)) return *row;
    throw Failure(QStringLiteral("Der Flug %1 steht nicht im Flugbuch.").arg(id.left(12)));
}

std::vector<FlightRow> Logbook::flights(const FlightFilter& filter) const {
    requireOpen();
    // "WHERE 1" is true for every row, so each condition can be added with AND. The values must be
    // appended in the order of their question marks.
    QString sql =
        QStringLiteral("SELECT %1 FROM flights WHERE 1").arg(QLatin1String(FlightColumns));
    QVariantList values;
    if (!filter.model.isEmpty()) {
        sql += QStringLiteral(" AND model = ?");
        values << filter.model;
    }
    // The time is local text: a day starts with its date.
    if (filter.since) {
        // A text sorts after its own beginning: "2026-05-03 00:00:00" is greater than
        // "2026-05-03", so the first day is included from midnight.
        sql += QStringLiteral(" AND flown >= ?");
        values << filter.since->toString(Qt::ISODate);
    }
    if (filter.until) {
        // Until 2026-05-03 asks for less than "2026-05-04", which takes in "2026-05-03 23:59:59".
        sql += QStringLiteral(" AND flown < ?");
        values << filter.until->addDays(1).toString(Qt::ISODate);
    }
    if (!filter.withMissing) sql += QStringLiteral(" AND missing = 0");
    // The file name settles the order of flights with the same time, so that it does not vary
    // between calls.
    sql += QStringLiteral(" ORDER BY flown DESC, file DESC");
    return guarded(bookPath(), [&] {
        std::vector<FlightRow> rows;
        QSqlQuery q = run(QSqlDatabase::database(connection_, false), sql, values);
        // The text in C++: SQLite's case folding knows ASCII only, not "Ö".
        const QString& t = filter.text;
        const FlightReader row(q);
        while (q.next()) {
            FlightRow r = row();
            if (t.isEmpty() || r.model.contains(t, Qt::CaseInsensitive) ||
                r.place.contains(t, Qt::CaseInsensitive) || r.note.contains(t, Qt::CaseInsensitive))
                rows.push_back(std::move(r));
        }
        return rows;
    });
}

std::optional<FlightRow> Logbook::flight(const QString& id) const {
    requireOpen();
    // The return type is spelled out because the two returns, nullopt and a row, have different
    // types.
    return guarded(bookPath(), [&]() -> std::optional<FlightRow> {
        QSqlQuery q = run(
            QSqlDatabase::database(connection_, false),
            QStringLiteral("SELECT %1 FROM flights WHERE id = ?").arg(QLatin1String(FlightColumns)),
            {id});
        const FlightReader row(q);
        if (!q.next()) return std::nullopt;
        return row();
    });
}

qint64 Logbook::changeCount() const {
    requireOpen();
    return guarded(bookPath(), [&] {
        // SQLite leaves this number alone for commits of this same connection. Numbers compare
        // only within one connection, so one from before a new open() says nothing.
        return scalar(QSqlDatabase::database(connection_, false),
                      QStringLiteral("PRAGMA data_version"))
            .toLongLong();
    });
}

QStringList Logbook::models() const {
    requireOpen();
    return guarded(bookPath(), [&] {
        QStringList names;
        QSqlQuery q = run(QSqlDatabase::database(connection_, false),
                          QStringLiteral("SELECT name FROM models"));
        const Column name(q, "name");
        while (q.next())
            names << name().toString();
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
            // An UPDATE that meets no row is no error in SQLite, so an unknown id has to be found
            // here. Being inside the transaction, the row cannot vanish before the updates.
            if (!scalar(db, QStringLiteral("SELECT 1 FROM flights WHERE id = ?"), {id}).isValid())
                throw Failure(
                    QStringLiteral("Der Flug %1 steht nicht im Flugbuch.").arg(id.left(12)));
            if (e.model) {
                QString model = e.model->trimmed();
                // A known model typed in another case is that model, not a new one.
                {
                    // With "Milan" known, "milan" becomes "Milan"; retyping a name in another case
                    // therefore does not rename it. The block lets the query go before the writes.
                    QSqlQuery q = run(db, QStringLiteral("SELECT name FROM models"));
                    const Column name(q, "name");
                    while (q.next())
                        if (name().toString().compare(model, Qt::CaseInsensitive) == 0)
                            model = name().toString();
                }
                // An empty name makes no model and is stored as NULL below. A known model keeps
                // its settings, as the conflict changes nothing.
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
            // Unlike the place, the note is kept as typed, with its spaces and line breaks at the
            // ends.
            if (e.note)
                run(db, QStringLiteral("UPDATE flights SET note = ? WHERE id = ?"),
                    {text(*e.note), id});
            // Comes after the update: until then the flight still counts as a user of its old
            // model.
            forgetUnusedModels(db);
        });
    });
    // After the transaction, since updateLaunches() may begin one of its own and SQLite does not
    // nest them. Place and note have no effect on the launch.
    if (e.model) updateLaunches();
}

void Logbook::editAt(const QString& path, const FlightEdit& e) {
    // flightAt() reads and enters a file not seen yet, so such a flight can be edited at once.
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
        const Column channel(q, "motor_channel"), threshold(q, "motor_threshold"),
            inverted(q, "motor_inverted");
        // An unknown model is no error: all its settings come back unset.
        if (q.next()) {
            s.motorChannel = optionalOf<int>(channel());
            s.motorThreshold = optionalOf<int>(threshold());
            s.motorInverted = optionalOf<bool>(inverted());
        }
        return s;
    });
}

void Logbook::setModelSettings(const QString& model, const ModelSettings& s) {
    requireOpen();
    const QString name = model.trimmed();
    if (name.isEmpty()) throw Failure(QStringLiteral("Das Modell braucht einen Namen."));
    // Checked before the transaction starts, so a refused value changes nothing. Unset fields
    // pass.
    if (s.motorChannel && (*s.motorChannel < 1 || *s.motorChannel > 4))
        throw Failure(
            QStringLiteral("Der Motorkanal ist RC1 bis RC4, nicht %1.").arg(*s.motorChannel));
    if (s.motorThreshold && (*s.motorThreshold < 0 || *s.motorThreshold > 255))
        throw Failure(QStringLiteral("Die Motorschwelle liegt zwischen 0 und 255, nicht bei %1.")
                          .arg(*s.motorThreshold));
    const QSqlDatabase db = QSqlDatabase::database(connection_, false);
    guarded(bookPath(), [&] {
        change(db, [&] {
            // Replaces all three settings together: a field left unset in s becomes NULL, even
            // where the model had a value before.
            run(db,
                QStringLiteral("INSERT INTO models(name, motor_channel, motor_threshold, "
                               "motor_inverted) VALUES(?, ?, ?, ?) ON CONFLICT(name) DO UPDATE "
                               "SET motor_channel = excluded.motor_channel, motor_threshold = "
                               "excluded.motor_threshold, motor_inverted = "
                               "excluded.motor_inverted"),
                {name, orNull(s.motorChannel), orNull(s.motorThreshold), orNull(s.motorInverted)});
            // If all three are unset and no flight uses the model, this removes the row just
            // written, so clearing the settings also forgets the model.
            forgetUnusedModels(db);
        });
    });
    // Only flights whose key differs under the new settings are read again.
    updateLaunches();
}
