// The command line's work on the archive and the flight book: "logbook list" prints the book,
// for people as a German table, for scripts as JSON; "logbook edit" notes a flight's model,
// place and note.
#include "app/book/BookColumns.h"
#include "app/cli/CommandLine.h"
#include "app/cli/CommandLineParts.h"
#include "app/common/ChannelUnits.h"
#include "app/common/FlightLibrary.h"
#include "flightdata/FlightAnalysis.h"
#include "flightdata/FlightFile.h"
#include "logbook/Logbook.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

namespace cli {
namespace {
// The book of the folder, opened and brought up to the folder; says on standard error what the
// user must know. None when it cannot be used.
std::optional<int> openBook(Logbook& book, const QString& folder, bool scan) {
    // Through the library, so that the launch figures of a flight edited follow the user's
    // motor default, as in the window.
    const OpenResult o = FlightLibrary(folder).openBook(book);
    // A usable book can come with a message too, so it is printed before usability is checked.
    if (!o.message.isEmpty()) err(o.message + QLatin1Char('\n'));
    if (!o.usable()) return ExitUnavailable;
    // An empty result means the book is ready; a value is the exit status the caller must return
    // at once. Without a scan the book stays as opened, which is enough for edit, as it enters its
    // one file itself.
    if (!scan) return std::nullopt;
    try {
        // An unreadable file costs one line on standard error, not the command: the other flights
        // are still listed.
        for (const QString& why : book.scan().unreadable)
            err(why + QLatin1Char('\n'));
    } catch (const Failure& e) {
        err(e.message() + QLatin1Char('\n'));
        return ExitUnavailable;
    }
    return std::nullopt;
}

// An option absent or empty sets no bound. Text that is no real date, such as 2026-02-30, sets bad
// and returns an invalid date, so the caller must check bad before using the filter. bad is never
// cleared here, which lets one flag serve several calls.
std::optional<QDate> dateOption(const QCommandLineParser& p, const char* name, bool& bad) {
    const QString text = p.value(QString::fromLatin1(name));
    if (text.isEmpty()) return std::nullopt;
    const QDate d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid()) bad = true;
    return d;
}

// Neither call truncates: text longer than width, or any text with width 0, comes back unchanged.
QString pad(const QString& s, qsizetype width, bool right = false) {
    return right ? s.rightJustified(width) : s.leftJustified(width);
}

// An aligned table of the columns: a header row, then the rows; columns aligned right are
// numbers.
template <class Column, class Row>
QString textTable(const std::vector<Column>& columns, const std::vector<Row>& rows,
                  const CellContext& context) {
    QStringList header;
    std::vector<bool> right;
    for (const Column& c : columns) {
        header << columnTitle(c, context);
        right.push_back(columnAlign(c, context.output) == ColumnAlign::Right);
    }
    std::vector<QStringList> cells;
    for (const Row& r : rows) {
        QStringList row;
        for (const Column& c : columns)
            row << cellText(c, r, context);
        cells.push_back(row);
    }
    std::vector<qsizetype> width(size_t(header.size()));
    for (qsizetype c = 0; c < header.size(); ++c)
        width[size_t(c)] = header[c].size();
    for (const QStringList& r : cells)
        for (qsizetype c = 0; c < r.size(); ++c)
            width[size_t(c)] = std::max(width[size_t(c)], r[c].size());
    QString text;
    const auto line = [&](const QStringList& row) {
        QStringList padded;
        // A last column aligned left gets width 0, which avoids trailing spaces; one aligned right
        // still needs its padding. With widths 5 and 4, right then left, "12" and "ab" give three
        // spaces, "12", the two-space gap and "ab".
        for (qsizetype c = 0; c < row.size(); ++c)
            padded << pad(row[c], c + 1 == row.size() && !right[size_t(c)] ? 0 : width[size_t(c)],
                          right[size_t(c)]);
        text += padded.join(QStringLiteral("  ")) + QLatin1Char('\n');
    };
    line(header);
    for (const QStringList& r : cells)
        line(r);
    return text;
}

int list(const QCommandLineParser& p, const QString& folder) {
    bool bad = false;
    FlightFilter filter;
    filter.model = p.value(QStringLiteral("model"));
    filter.since = dateOption(p, "since", bad);
    filter.until = dateOption(p, "until", bad);
    // Both dates are read first, so one message covers either, and no book is opened for a wrong
    // call.
    if (bad) return usage(QStringLiteral("--since und --until: ein Datum wie 2026-12-16."));
    // A look makes nothing: a mistyped --archive is said; before the first download there is
    // no archive, and so no flight.
    std::vector<FlightRow> flights;
    if (QFileInfo(folder).isDir()) {
        Logbook book;
        if (const std::optional<int> status = openBook(book, folder, true)) return *status;
        flights = book.flights(filter);
    } else if (p.isSet(QStringLiteral("archive"))) {
        err(QStringLiteral("wolkenbuch: Den Ordner %1 gibt es nicht; bitte den Pfad nach "
                           "--archive prüfen.\n")
                .arg(QDir::toNativeSeparators(folder)));
        return ExitUnavailable;
    }
    const ChannelUnits units = loadChannelUnits(*userSettings()).units;
    // JSON comes before the empty check, so a script gets an object with its two arrays even when
    // no flight matches.
    if (p.isSet(QStringLiteral("json"))) {
        out(QString::fromUtf8(
            QJsonDocument(bookListJson(flights, units)).toJson(QJsonDocument::Indented)));
        return ExitOk;
    }
    if (flights.empty()) {
        out(QStringLiteral("Keine Flüge im Flugbuch %1.\n").arg(QDir::toNativeSeparators(folder)));
        return ExitOk;
    }
    out(bookListText(flights, units));
    return ExitOk;
}

int edit(const QCommandLineParser& p, const QString& folder, const QString& file) {
    FlightEdit e;
    // isSet, not the text, decides: --note "" still fills e.note with empty text, while an option
    // left out leaves its field unset.
    for (const auto& [name, field] :
         {std::pair{"model", &e.model}, std::pair{"place", &e.place}, std::pair{"note", &e.note}})
        if (p.isSet(QString::fromLatin1(name))) *field = p.value(QString::fromLatin1(name));
    if (!e.model && !e.place && !e.note)
        return usage(QStringLiteral("logbook edit braucht --model, --place oder --note."));
    // A path, or a name in the archive.
    QString path = file;
    // The path as given wins: the archive is tried only when nothing exists there. A bare name
    // found in both places means the one in the working directory.
    if (!QFileInfo::exists(path) && QFileInfo::exists(QDir(folder).filePath(file)))
        path = QDir(folder).filePath(file);
    if (!QFileInfo(path).isFile()) {
        err(QStringLiteral("wolkenbuch: „%1“ gibt es weder hier noch im Archiv %2.\n")
                .arg(file, QDir::toNativeSeparators(folder)));
        return ExitNoFlight;
    }
    // The recording itself is not used further; reading it here makes a file that is no flight
    // fail before the book is opened.
    const std::variant<Recording, FlightFileError> read = readFlightFile(path);
    if (const auto* why = std::get_if<FlightFileError>(&read)) {
        err(QStringLiteral("wolkenbuch: %1 ist keine Flugaufzeichnung von Wolkenbuch.\n%2\n")
                .arg(file, why->text()));
        return ExitNoFlight;
    }
    Logbook book;
    if (const std::optional<int> status = openBook(book, folder, false)) return *status;
    try {
        // A file from outside the archive is copied into it and entered first.
        const FlightRow row = book.enterFile(path);
        book.edit(row.id, e);
        // row was taken before the edit, so the flight is fetched again to print what the book now
        // holds.
        const std::optional<FlightRow> now = book.flight(row.id);
        // One arg call with four texts replaces the markers in a single pass, so a "%1" typed in a
        // note is printed as it stands.
        out(QStringLiteral("%1: Modell „%2“, Ort „%3“, Notiz „%4“\n")
                .arg(now->path, now->model, now->place, now->note));
    } catch (const Failure& f) {
        err(f.message() + QLatin1Char('\n'));
        return ExitUnavailable;
    }
    return ExitOk;
}
} // namespace

QString bookListText(const std::vector<FlightRow>& flights, const ChannelUnits& units) {
    const CellContext context{units, BookOutput::Text};
    // Each table ends its last line itself, so the added newline makes the blank line between
    // them. The totals cover just the flights passed in, not the whole book.
    return textTable(flightColumns(), flights, context) + QLatin1Char('\n') +
           textTable(modelTotalColumns(), totalsByModel(flights), context);
}

QJsonObject bookListJson(const std::vector<FlightRow>& flights, const ChannelUnits& units) {
    QJsonArray rows;
    for (const FlightRow& f : flights)
        rows.append(flightJson(f, units));
    QJsonArray totals;
    for (const FlightTotal& t : totalsByModel(flights))
        totals.append(totalJson(modelTotalColumns(), t, units));
    return {{QStringLiteral("flights"), rows}, {QStringLiteral("models"), totals}};
}

// Both commands share one parser, so each branch refuses the options of the other. --model belongs
// to both: a filter for list, a new value for edit. Any other word or count of words falls through
// to the usage text.
int runLogbook(const QCommandLineParser& p, const QStringList& words) {
    const QString folder = archiveFolderOption(p);
    if (words.size() == 1 && words[0] == QStringLiteral("list")) {
        if (p.isSet(QStringLiteral("place")) || p.isSet(QStringLiteral("note")))
            return usage(
                QStringLiteral("logbook list nimmt --model, --since, --until und --json."));
        return list(p, folder);
    }
    if (words.size() == 2 && words[0] == QStringLiteral("edit")) {
        for (const char* o : {"since", "until", "json"})
            if (p.isSet(QString::fromLatin1(o)))
                return usage(QStringLiteral("--%1 gehört nicht zu logbook edit.").arg(o));
        return edit(p, folder, words[1]);
    }
    return usage(QStringLiteral("logbook list [--model NAME] [--since DATUM] [--until DATUM] "
                                "[--json] oder logbook edit DATEI [--model NAME] [--place TEXT] "
                                "[--note TEXT]."));
}
} // namespace cli
