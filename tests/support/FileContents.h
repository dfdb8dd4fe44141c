#pragma once
// A file's bytes, for a test to compare; a file that cannot be read gives a marker no file in
// the tests holds, so the comparison fails and shows why.

#include "flightdata/CsvFormat.h"

#include <QByteArray>
#include <QFile>
#include <QString>

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Writes the flight as the program exports it whole; true when every byte was written.
inline bool writeFlightFile(const QString& path, const Recording& r) {
    QFile f(path);
    const std::string text = csvText(r, 0, r.lastBlock);
    return f.open(QIODevice::WriteOnly) &&
           f.write(text.data(), qint64(text.size())) == qint64(text.size());
}
