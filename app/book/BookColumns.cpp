/*
 * Describes each column as a table entry of plain function pointers that give its text, unit, sort
 * key and JSON value. The tables are built at their first use and shared from then on. columnTitle
 * and cellText take an entry and a context and settle what all columns have in common: where the
 * unit goes and what stands for a lacking value. flightJson and totalJson walk the same tables,
 * passing over entries without a jsonKey. Heights are kept as the logger's counts and become the
 * user's unit only here, through heightValue.
 */
#include "app/book/BookColumns.h"

#include "app/common/JsonValues.h"

#include <QDate>
#include <QLocale>

namespace {

// Returns a reference into units, which must live as long as the result is used.
const ChannelUnit& altitudeUnit(const ChannelUnits& units) {
    return units[size_t(channelIndex(Channel::Altitude))];
}

// A height gained is a difference of two heights: the offset drops out, as in the analysis
// window's figures. So is a start height.
template <class Counts>
std::optional<double> heightValue(const std::optional<Counts>& counts, const ChannelUnits& units) {
    // With scale 0.5 and offset 100, counts of 300 and 100 are heights of 250 and 150. Their
    // difference, 100, is the 200 counts gained times 0.5; adding the offset once more would give
    // a wrong 200.
    if (!counts) return std::nullopt;
    return double(*counts) * altitudeUnit(units).scale;
}

// Passes a lacking height on as no value, so that textOf alone decides between a dash and an empty
// cell. The number of decimals follows the altitude's unit.
template <class Counts>
CellValue heightText(const std::optional<Counts>& counts, const CellContext& c) {
    const std::optional<double> v = heightValue(counts, c.units);
    if (!v) return std::nullopt;
    return formatNumber(*v, valueDecimals(altitudeUnit(c.units)), c.mark);
}

// The key is the unrounded height, so two flights whose cells read the same are still sorted by
// their true heights. Without a height the key is invalid, not 0, which keeps such a flight apart
// from one that gained nothing.
template <class Counts>
QVariant heightKey(const std::optional<Counts>& counts, const CellContext& c) {
    const std::optional<double> v = heightValue(counts, c.units);
    return v ? QVariant(*v) : QVariant();
}

// Scripts get heights with six decimals, whatever the unit.
template <class Counts>
QJsonValue heightJson(const std::optional<Counts>& counts, const ChannelUnits& units) {
    return jsonNumber(heightValue(counts, units), 6);
}

QString heightUnit(const CellContext& c) {
    return altitudeUnit(c.units).unit;
}

// Takes a context only to fit a column's unit pointer.
QString seconds(const CellContext&) {
    return QStringLiteral("s");
}

// The day, in the number of seconds since long ago: no time zone to look up while sorting.
double localSeconds(const QDateTime& t) {
    // Whole days times 86400 plus the seconds of the day: a flight at 23:59:59 and one at 00:00:00
    // the next day are 1 apart, as they should be. Milliseconds stay as a fraction.
    return double(t.date().toJulianDay()) * 86400.0 + t.time().msecsSinceStartOfDay() / 1000.0;
}

// Put before the note in the cell's text only; the note's sort key and its JSON value stay without
// it.
const QString MissingMark = QStringLiteral("(Datei fehlt)");

// In the window and the spreadsheet a height column with unit m reads "Höhengewinn [m]"; an empty
// unit leaves out the brackets too. Title and unit go into one arg call, so a percent sign in a
// unit the user typed is not taken for a place to fill.
template <class Column> QString titleOf(const Column& column, const CellContext& c) {
    if (c.output == BookOutput::Text)
        return QString::fromUtf8(column.textTitle ? column.textTitle : column.title);
    const QString title = QString::fromUtf8(column.title);
    const QString unit = column.unit ? column.unit(c) : QString();
    return unit.isEmpty() ? title : QStringLiteral("%1 [%2]").arg(title, unit);
}

// Works for both kinds of column, as it needs only their text and unit members. With unit m a
// value of 125 becomes "125 m" as text and stays "125" elsewhere, where titleOf has already named
// the unit. The check for a lacking value comes first, so a dash never gets a unit.
template <class Column, class Row>
QString textOf(const Column& column, const Row& row, const CellContext& c) {
    const CellValue v = column.text(row, c);
    if (!v) return c.output == BookOutput::Spreadsheet ? QString() : QStringLiteral("–");
    if (c.output != BookOutput::Text) return *v;
    const QString unit = column.unit ? column.unit(c) : QString();
    return unit.isEmpty() ? *v : *v + u' ' + unit;
}

} // namespace

namespace {
// A text the user types into the book.
template <auto Text>
FlightColumn typedText(const char* title, const char* hint, const char* jsonKey, BookField field) {
    // The member is a template argument, not a parameter, because the lambdas must capture nothing
    // to become function pointers. number keeps its default of false, so the column sorts as text.
    return {.title = title,
            .hint = hint,
            .jsonKey = jsonKey,
            .field = field,
            .text = [](const FlightRow& r, const CellContext&) -> CellValue { return r.*Text; },
            .key = [](const FlightRow& r, const CellContext&) { return QVariant(r.*Text); },
            .json = [](const FlightRow& r, const ChannelUnits&) { return jsonText(r.*Text); }};
}
} // namespace

// The vector is built at the first call and lives until the program ends, so callers may keep
// references to its entries. The entries name their members in the order FlightColumn declares
// them, which the language demands; a member left out keeps the default from the struct. text has
// to be set in each entry, since textOf calls it without a check.
const std::vector<FlightColumn>& flightColumns() {
    static const std::vector<FlightColumn> columns = {
        {.title = "Datum",
         .hint = "Der Tag des Flugs",
         .jsonKey = "date",
         .number = true,
         .align = ColumnAlign::Right,
         .textAlign = ColumnAlign::Left,
         .text = [](const FlightRow& r, const CellContext& c) -> CellValue {
             // A spreadsheet that reads a decimal point reads dates in ISO form.
             return r.when.date().toString(c.output == BookOutput::Spreadsheet && c.mark == u'.'
                                               ? QStringLiteral("yyyy-MM-dd")
                                               : QStringLiteral("dd.MM.yyyy"));
         },
         .key = [](const FlightRow& r,
                   const CellContext&) { return QVariant(localSeconds(r.when)); },
         // Scripts get the time of day with the date.
         .json = [](const FlightRow& r, const ChannelUnits&) -> QJsonValue {
             // Down to whole seconds and without a time zone: the clock time as r.when holds it.
             return r.when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
         }},
        {.title = "Uhrzeit",
         .textTitle = "Zeit",
         .hint = "Wann der Flug heruntergeladen wurde, sonst die Zeit seiner Datei",
         .number = true,
         .align = ColumnAlign::Right,
         .textAlign = ColumnAlign::Left,
         // In the JSON with the date.
         .text = [](const FlightRow& r, const CellContext&) -> CellValue {
             return r.when.time().toString(QStringLiteral("HH:mm:ss"));
         },
         .key =
             [](const FlightRow& r, const CellContext&) {
                 // Milliseconds since midnight, without the day: 01:00:00 gives 3600000. Sorting
                 // by this column therefore mixes the days and orders flights by the clock alone.
                 return QVariant(double(r.when.time().msecsSinceStartOfDay()));
             }},
        typedText<&FlightRow::model>("Modell", "Das Modell; F2 oder Tippen ändert es", "model",
                                     BookField::Model),
        typedText<&FlightRow::place>("Ort", "Der Ort; F2 oder Tippen ändert ihn", "place",
                                     BookField::Place),
        {.title = "Dauer",
         .hint = "Vom ersten bis zum letzten Block",
         .jsonKey = "duration",
         .number = true,
         .align = ColumnAlign::Right,
         .text = [](const FlightRow& r, const CellContext& c) -> CellValue {
             // Only the spreadsheet gets plain seconds, with two decimals and its own decimal
             // mark; the other places show a clock. The unit below must make the same choice, or a
             // title would promise seconds above a clock.
             return c.output == BookOutput::Spreadsheet ? formatNumber(r.duration, 2, c.mark)
                                                        : timeLabel(r.duration, 0);
         },
         // A clock needs none.
         .unit =
             [](const CellContext& c) {
                 return c.output == BookOutput::Spreadsheet ? QStringLiteral("s") : QString();
             },
         .key = [](const FlightRow& r, const CellContext&) { return QVariant(r.duration); },
         .json = [](const FlightRow& r, const ChannelUnits&) { return jsonNumber(r.duration, 3); }},
        {.title = "Blöcke",
         .hint = "Aufgezeichnete Blöcke",
         .jsonKey = "blocks",
         .number = true,
         .align = ColumnAlign::Right,
         .text = [](const FlightRow& r, const CellContext&) -> CellValue {
             return QString::number(r.blocks);
         },
         .key = [](const FlightRow& r, const CellContext&) { return QVariant(double(r.blocks)); },
         .json = [](const FlightRow& r, const ChannelUnits&) { return QJsonValue(r.blocks); }},
        {.title = "Abtastintervall",
         .textTitle = "Intervall",
         .hint = "Zeit zwischen zwei Blöcken",
         .jsonKey = "sampleInterval",
         .number = true,
         .align = ColumnAlign::Right,
         .text = [](const FlightRow& r, const CellContext& c) -> CellValue {
             // Four decimals, as many as the JSON gives.
             return formatNumber(r.interval, 4, c.mark);
         },
         .unit = seconds,
         .key = [](const FlightRow& r, const CellContext&) { return QVariant(r.interval); },
         .json = [](const FlightRow& r, const ChannelUnits&) { return jsonNumber(r.interval, 4); }},
        {.title = "Höhengewinn",
         .hint = "Höchste Höhe des Flugs über der Höhe an seinem Anfang",
         .jsonKey = "heightGained",
         .number = true,
         .align = ColumnAlign::Right,
         .text = [](const FlightRow& r, const CellContext& c) { return heightText(r.gained, c); },
         .unit = heightUnit,
         .key = [](const FlightRow& r, const CellContext& c) { return heightKey(r.gained, c); },
         .json = [](const FlightRow& r, const ChannelUnits& u) { return heightJson(r.gained, u); }},
        // The launch, with the motor settings of the flight's model, else the user's default.
        {.title = "Motorläufe",
         .hint = "Wie oft der Motor lief (Einstellungen des Modells, sonst die eigene Vorgabe); – "
                 "ohne Motorkanal",
         .jsonKey = "motorRuns",
         .number = true,
         .align = ColumnAlign::Right,
         .text = [](const FlightRow& r, const CellContext&) -> CellValue {
             // A count of 0 is a value and is written as 0; only a lacking count becomes a dash or
             // an empty cell.
             if (!r.motorRuns) return std::nullopt;
             return QString::number(*r.motorRuns);
         },
         .key =
             [](const FlightRow& r, const CellContext&) {
                 // Invalid instead of 0, so that flights without a count do not mingle with those
                 // whose motor never ran.
                 return r.motorRuns ? QVariant(double(*r.motorRuns)) : QVariant();
             },
         .json =
             [](const FlightRow& r, const ChannelUnits&) {
                 // An explicit null keeps the key in the object; inserting an undefined value
                 // would remove it, and scripts would have to expect flights without the key.
                 return r.motorRuns ? QJsonValue(*r.motorRuns) : QJsonValue(QJsonValue::Null);
             }},
        {.title = "Starthöhe",
         .hint = "Starthöhe des ersten Motorlaufs (F5J): die größte Höhe bis 10 s nach dem Motor "
                 "aus, über der Höhe beim Einschalten",
         .jsonKey = "startHeight",
         .number = true,
         .align = ColumnAlign::Right,
         .text = [](const FlightRow& r,
                    const CellContext& c) { return heightText(r.startHeight, c); },
         .unit = heightUnit,
         .key = [](const FlightRow& r,
                   const CellContext& c) { return heightKey(r.startHeight, c); },
         .json = [](const FlightRow& r,
                    const ChannelUnits& u) { return heightJson(r.startHeight, u); }},
        {.title = "Motorlaufzeit",
         .hint = "Wie lange der erste Motorlauf dauerte",
         .jsonKey = "motorRunTime",
         .number = true,
         .align = ColumnAlign::Right,
         .text = [](const FlightRow& r, const CellContext& c) -> CellValue {
             // Unlike the flight's duration, the window shows this as seconds with one decimal,
             // and only the text table gets a clock. The unit below follows the same split.
             if (!r.motorTime) return std::nullopt;
             // As text a clock, which needs no unit.
             return c.output == BookOutput::Text ? timeLabel(*r.motorTime, 1)
                                                 : formatNumber(*r.motorTime, 1, c.mark);
         },
         .unit =
             [](const CellContext& c) {
                 return c.output == BookOutput::Text ? QString() : QStringLiteral("s");
             },
         .key =
             [](const FlightRow& r, const CellContext&) {
                 return r.motorTime ? QVariant(*r.motorTime) : QVariant();
             },
         .json = [](const FlightRow& r,
                    const ChannelUnits&) { return jsonNumber(r.motorTime, 3); }},
        {.title = "Notiz",
         .hint = "Die Notiz; F2 oder Tippen ändert sie",
         .jsonKey = "note",
         .field = BookField::Note,
         .text = [](const FlightRow& r, const CellContext& c) -> CellValue {
             // An empty note is still a value, so its cell stays blank and textOf puts no dash
             // there. For a missing file the mark comes first: with the note "Hang" the cell reads
             // "(Datei fehlt) Hang".
             if (!r.missing) return r.note;
             // As text the mark keeps its space before an empty note.
             if (r.note.isEmpty() && c.output != BookOutput::Text) return MissingMark;
             return MissingMark + u' ' + r.note;
         },
         .key = [](const FlightRow& r, const CellContext&) { return QVariant(r.note); },
         .json = [](const FlightRow& r, const ChannelUnits&) { return jsonText(r.note); }},
    };
    return columns;
}

// flightJson adds these after the columns' keys. Inserting a key that is already there replaces
// its value, so none of these may repeat a jsonKey of flightColumns.
const std::vector<FlightJsonField>& flightJsonFields() {
    static const std::vector<FlightJsonField> fields = {
        {"file", [](const FlightRow& r, const ChannelUnits&) { return QJsonValue(r.path); }},
        {"sha256", [](const FlightRow& r, const ChannelUnits&) { return QJsonValue(r.id); }},
        // The heights' unit.
        {"unit",
         [](const FlightRow&, const ChannelUnits& u) { return QJsonValue(altitudeUnit(u).unit); }},
        {"missing", [](const FlightRow& r, const ChannelUnits&) { return QJsonValue(r.missing); }},
    };
    return fields;
}

namespace {

// A height of the totals, in the user's unit.
template <auto Figure>
TotalColumn heightTotal(const char* title, const char* textTitle, const char* jsonKey) {
    // As in typedText, the member is a template argument so that the lambdas capture nothing. A
    // null textTitle makes the text table use the title.
    return {
        .title = title,
        .textTitle = textTitle,
        .jsonKey = jsonKey,
        .align = ColumnAlign::Right,
        .text = [](const FlightTotal& t, const CellContext& c) { return heightText(t.*Figure, c); },
        .unit = heightUnit,
        .json = [](const FlightTotal& t,
                   const ChannelUnits& u) { return heightJson(t.*Figure, u); }};
}

// The figures of a total, after its key.
std::vector<TotalColumn> withFigures(const TotalColumn& key) {
    // The key column goes in front and the same five figures follow, so the totals per model and
    // per day differ in their first column only. A figure added here appears in both.
    std::vector<TotalColumn> columns = {
        key,
        {.title = "Flüge",
         .jsonKey = "flights",
         .align = ColumnAlign::Right,
         .text = [](const FlightTotal& t, const CellContext&) -> CellValue {
             return QString::number(t.flights);
         },
         .json = [](const FlightTotal& t, const ChannelUnits&) { return QJsonValue(t.flights); }},
        {.title = "Flugzeit",
         .jsonKey = "flightTime",
         .align = ColumnAlign::Right,
         .text = [](const FlightTotal& t, const CellContext&) -> CellValue {
             // A clock in each place, the spreadsheet included, hence no unit.
             return timeLabel(t.flightTime, 0);
         },
         .json = [](const FlightTotal& t,
                    const ChannelUnits&) { return jsonNumber(t.flightTime, 3); }},
        heightTotal<&FlightTotal::highestGain>("Größter Höhengewinn", "Bester Höhengewinn",
                                               "bestHeightGained"),
        heightTotal<&FlightTotal::bestStartHeight>("Beste Starthöhe", nullptr, "bestStartHeight"),
        heightTotal<&FlightTotal::meanStartHeight>("Mittlere Starthöhe", nullptr,
                                                   "meanStartHeight"),
    };
    return columns;
}

} // namespace

const std::vector<TotalColumn>& modelTotalColumns() {
    static const std::vector<TotalColumn> columns = withFigures(
        {.title = "Modell",
         .jsonKey = "name",
         .text = [](const FlightTotal& t, const CellContext&) -> CellValue {
             // The label stands in for an empty key in cells only; the JSON is made from the key
             // itself.
             return t.key.isEmpty() ? QStringLiteral("(ohne Modell)") : t.key;
         },
         .json = [](const FlightTotal& t, const ChannelUnits&) { return jsonText(t.key); }});
    return columns;
}

// The day has neither jsonKey nor json, so totalJson leaves it out and writes just the figures.
const std::vector<TotalColumn>& dayTotalColumns() {
    static const std::vector<TotalColumn> columns = withFigures(
        {.title = "Tag", .text = [](const FlightTotal& t, const CellContext&) -> CellValue {
             // The total's key is read as an ISO date. The locale is named so that the weekday
             // comes out in German whatever the system's language is.
             return QLocale(QLocale::German)
                 .toString(QDate::fromString(t.key, Qt::ISODate),
                           QStringLiteral("ddd, dd.MM.yyyy"));
         }});
    return columns;
}

// The two column structs share no base: titleOf and textOf rely on both naming title, textTitle,
// unit and text alike. A member renamed in one struct must be renamed in the other as well.
QString columnTitle(const FlightColumn& column, const CellContext& context) {
    return titleOf(column, context);
}

QString columnTitle(const TotalColumn& column, const CellContext& context) {
    return titleOf(column, context);
}

QString cellText(const FlightColumn& column, const FlightRow& row, const CellContext& context) {
    return textOf(column, row, context);
}

QString cellText(const TotalColumn& column, const FlightTotal& total, const CellContext& context) {
    return textOf(column, total, context);
}

// The date, for one, is aligned right in the window and left in the text table. Without a
// textAlign the column's align holds everywhere.
ColumnAlign columnAlign(const FlightColumn& column, BookOutput output) {
    return output == BookOutput::Text && column.textAlign ? *column.textAlign : column.align;
}

// Totals have no alignment of their own for text; the output is taken so that both kinds of column
// are called alike.
ColumnAlign columnAlign(const TotalColumn& column, BookOutput) {
    return column.align;
}

// Each entry with a jsonKey must also have a json function, as it is called without a check. The
// time of day has no key and is passed over. QJsonObject sorts its keys, so the order of the
// columns does not show in the result.
QJsonObject flightJson(const FlightRow& row, const ChannelUnits& units) {
    QJsonObject o;
    for (const FlightColumn& c : flightColumns())
        if (c.jsonKey) o.insert(QString::fromLatin1(c.jsonKey), c.json(row, units));
    for (const FlightJsonField& f : flightJsonFields())
        o.insert(QString::fromLatin1(f.key), f.value(row, units));
    return o;
}

// The columns must be those that fit the total: the key of a model's total is read as a name, a
// day's as a date.
QJsonObject totalJson(const std::vector<TotalColumn>& columns, const FlightTotal& total,
                      const ChannelUnits& units) {
    QJsonObject o;
    for (const TotalColumn& c : columns)
        if (c.jsonKey) o.insert(QString::fromLatin1(c.jsonKey), c.json(total, units));
    return o;
}
