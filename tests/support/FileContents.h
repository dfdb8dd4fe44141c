#pragma once
// A file's bytes, for a test to compare; a file that cannot be read gives a marker no file in
// the tests holds, so the comparison fails and shows why.

#include <QByteArray>
#include <QFile>
#include <QString>

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
