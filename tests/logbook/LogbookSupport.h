#pragma once
// An archive folder of the test's own, flights to fill it with, and a clock the test sets.

#include "flightdata/CsvFormat.h"
#include "flightdata/FlightData.h"
#include "logbook/Logbook.h"
#include "support/FileContents.h"
#include "support/FlightStreams.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace booktest {

inline const QDateTime Noon(QDate(2026, 12, 16), QTime(12, 0, 0));

// A flight of n blocks that climbs for a third, then glides down; seed makes each one its own.
inline Recording flight(int n, int seed = 0, uint8_t rate = 12, uint8_t flags = 0xFF) {
    std::vector<DataBlock> blocks;
    for (int i = 0; i < n; ++i) {
        const int up = std::min(i, n / 3);
        const int down = std::max(0, i - n / 3);
        const unsigned alt = unsigned(std::clamp(400 + seed % 50 + 6 * up - 2 * down, 0, 4095));
        blocks.push_back(flighttest::channelBlock(alt, unsigned(100 + seed % 900),
                                                  unsigned(i % 4096), uint8_t(seed), uint8_t(i), 0,
                                                  255));
    }
    Recording r = flighttest::recordingOf(flags, rate, std::move(blocks));
    r.storedCount = n;
    return r;
}

inline QByteArray bytesOf(const Recording& r) {
    const std::string s = csvText(r, 0, r.lastBlock);
    return QByteArray(s.data(), qsizetype(s.size()));
}

inline bool setMtime(const QString& path, const QDateTime& t) {
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.setFileTime(t, QFileDevice::FileModificationTime);
}

// The archive folder "Flüge" in a temporary folder an ordinary user may enter.
struct Archive {
    QTemporaryDir dir;
    QString folder;
    Archive() : folder(dir.filePath(QStringLiteral("Flüge"))) {
        ::chmod(QFile::encodeName(dir.path()).constData(), 0777);
        QDir().mkpath(folder);
    }
    QString path(const QString& relative) const { return QDir(folder).filePath(relative); }
    QString book() const { return path(QStringLiteral("flugbuch.sqlite")); }
    // Writes the bytes to the file relative to the folder, with its folders; a time when given.
    QString put(const QString& relative, const QByteArray& bytes,
                const QDateTime& mtime = {}) const {
        const QString p = path(relative);
        QDir().mkpath(QFileInfo(p).absolutePath());
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size())
            << qPrintable(p);
        f.close();
        if (mtime.isValid()) {
            EXPECT_TRUE(setMtime(p, mtime));
        }
        return p;
    }
    QString put(const QString& relative, const Recording& r, const QDateTime& mtime = {}) const {
        return put(relative, bytesOf(r), mtime);
    }
};

// A clock the test moves.
struct TestClock {
    QDateTime now = Noon;
    Logbook::Clock clock() {
        return [this] { return now; };
    }
};

// The rows' paths, in the order given.
inline QStringList pathsOf(const std::vector<FlightRow>& rows) {
    QStringList out;
    for (const FlightRow& r : rows)
        out << r.path;
    return out;
}

// A connection of its own to an SQLite file, for looking into or tampering with the book.
struct RawBook {
    QString name = QUuid::createUuid().toString();
    explicit RawBook(const QString& file) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        EXPECT_TRUE(db.open());
    }
    ~RawBook() {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    QVariant value(const QString& sql) const {
        QSqlQuery q(QSqlDatabase::database(name, false));
        return q.exec(sql) && q.next() ? q.value(0) : QVariant();
    }
    bool exec(const QString& sql) const {
        QSqlQuery q(QSqlDatabase::database(name, false));
        return q.exec(sql);
    }
};

} // namespace booktest

inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']';
}
