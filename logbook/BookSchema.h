#pragma once
// The book's tables and their versions: a book is made, or brought up from an older version,
// when it is opened. Only logbook/ includes it.

#include <QString>

namespace flightbook {

enum class SchemaStep {
    Ready,   // at this version, and writable
    Newer,   // a newer program's book: left as it is
    Damaged, // to be put aside
};

// Opens the connection, checks the book and brings it to this version; a write is tried on the
// way, so that a book that cannot be changed says so now. version is the book's as found.
// Throws an SqlFault.
SchemaStep connectBook(const QString& connection, const QString& book, int busyTimeoutMs,
                       const QString& now, int& version);

} // namespace flightbook
