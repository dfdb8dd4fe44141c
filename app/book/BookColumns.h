#pragma once
// The flight book's columns, written once for every place that shows them: the book window's
// table and the spreadsheet table it saves, and "logbook list" as a German text table and as
// JSON for scripts; and the columns of the totals per model and per day. A further column is one
// more entry in a table of BookColumns.cpp. QtCore only: the command line uses it too.

#include "flightdata/FlightAnalysis.h"
#include "logbook/Logbook.h"

#include <QChar>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

// Where a value is written; each place writes it its own way.
enum class BookOutput {
    Window,      // the window's table: a dash for no value, each unit in the column's title
    Spreadsheet, // the window's saved table: plain numbers with the file's decimal mark, an
                 // empty cell for no value
    Text,        // "logbook list": as the window, but each unit beside its value
};

// How a value is written: the user's units, the place and a spreadsheet's decimal mark.
struct CellContext {
    const ChannelUnits& units;
    BookOutput output = BookOutput::Window;
    QChar mark = u',';
};

enum class ColumnAlign { Left, Right };

// What editing a cell of the window changes.
enum class BookField { None, Model, Place, Note };

// A value as a column writes it; none when there is none.
using CellValue = std::optional<QString>;

// A column of the flights.
struct FlightColumn {
    const char* title = nullptr;     // German, without the unit
    const char* textTitle = nullptr; // "logbook list"'s where it is another; none: title
    const char* hint = nullptr;      // the tooltip of the window's header
    const char* jsonKey = nullptr;   // none: not in the JSON (another key holds it)
    // A number: sorted by its key as a number, the largest first at a first click; else a
    // text, sorted as a German reader does, A first.
    bool number = false;
    ColumnAlign align = ColumnAlign::Left;
    std::optional<ColumnAlign> textAlign{}; // "logbook list"'s where it is another
    BookField field = BookField::None;      // none: not editable
    CellValue (*text)(const FlightRow&, const CellContext&) = nullptr;
    QString (*unit)(const CellContext&) = nullptr; // none: no unit
    // What the window sorts by: a double or a text; an invalid key sorts before all others.
    // None: the column keeps the book's order.
    QVariant (*key)(const FlightRow&, const CellContext&) = nullptr;
    QJsonValue (*json)(const FlightRow&, const ChannelUnits&) = nullptr;
};

// A key of a flight for scripts that no column shows.
struct FlightJsonField {
    const char* key;
    QJsonValue (*value)(const FlightRow&, const ChannelUnits&);
};

// A column of the totals per model or per day.
struct TotalColumn {
    const char* title = nullptr;
    const char* textTitle = nullptr;
    const char* jsonKey = nullptr;
    ColumnAlign align = ColumnAlign::Left;
    CellValue (*text)(const FlightTotal&, const CellContext&) = nullptr;
    QString (*unit)(const CellContext&) = nullptr;
    QJsonValue (*json)(const FlightTotal&, const ChannelUnits&) = nullptr;
};

// In the order shown.
const std::vector<FlightColumn>& flightColumns();
const std::vector<FlightJsonField>& flightJsonFields();
const std::vector<TotalColumn>& modelTotalColumns();
const std::vector<TotalColumn>& dayTotalColumns();

// The title: with its unit in brackets in the window and its file, alone as text.
QString columnTitle(const FlightColumn& column, const CellContext& context);
QString columnTitle(const TotalColumn& column, const CellContext& context);
QString cellText(const FlightColumn& column, const FlightRow& row, const CellContext& context);
QString cellText(const TotalColumn& column, const FlightTotal& total, const CellContext& context);
ColumnAlign columnAlign(const FlightColumn& column, BookOutput output);
ColumnAlign columnAlign(const TotalColumn& column, BookOutput output);

// For scripts, in the user's units: every column's key and every further key.
QJsonObject flightJson(const FlightRow& row, const ChannelUnits& units);
QJsonObject totalJson(const std::vector<TotalColumn>& columns, const FlightTotal& total,
                      const ChannelUnits& units);
