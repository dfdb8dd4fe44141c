/*
 * Turns the analysis document into the German words and table cells that panels, report and
 * picture print. It reads the document and keeps no state, so what it returns is as current as the
 * document was at the call. Compared and single flights part ways in titleLine, fileStem and
 * statisticsTables; the compared branch builds its tables from comparedColumns and comparedRows,
 * which have to pick the same flights or cells land under the wrong heading. The altitude figures
 * come as a fixed list of four or as none, and the compared rows read that list by position.
 */
#include "app/analysis/AnalysisTexts.h"

#include "flightdata/FlightFile.h"

#include <QFileInfo>

#include <algorithm>

namespace {
const QString TimeFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");

// Without a unit the number stands alone, with no space left behind it.
QString numberWithUnit(const QString& number, const QString& unit) {
    return unit.isEmpty() ? number : number + u' ' + unit;
}

// The name always starts from something usable: the file's name, else the flight time, else plain
// "Flug". The time is written with hyphens because a colon is not allowed in Windows file names.
QString flightStem(const AnalysisDocument& doc) {
    const QDateTime time = doc.flightTime();
    const QString file = doc.flightFile();
    if (file.isEmpty())
        return time.isValid()
                   ? QStringLiteral("Flug ") + time.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"))
                   : QStringLiteral("Flug");
    // completeBaseName drops only the last suffix, so "a.b.csv" gives "a.b". A name like ".csv"
    // leaves nothing, and "Flug" steps in.
    const QFileInfo info(file);
    // An archive's name is only a time; the export says what it is.
    if (archiveNameTime(info.fileName()).isValid())
        return QStringLiteral("Flug ") + info.completeBaseName();
    return info.completeBaseName().isEmpty() ? QStringLiteral("Flug") : info.completeBaseName();
}

// The legend comes first, as it says which flight the numbered columns of the statistics stand
// for.
QList<ReportTable> comparedTables(const AnalysisDocument& doc) {
    ReportTable stats{QStringLiteral("Statistik des Bereichs %1 der gemeinsamen Zeitachse")
                          .arg(spanText(doc.span())),
                      comparedColumns(doc),
                      comparedRows(doc),
                      {}};
    // Column 0 holds the names of the figures; the numbers start at 1. With two flights drawn this
    // gives 1 and 2.
    for (int c = 1; c < stats.columns.size(); ++c)
        stats.numberColumns << c;
    ReportTable legend{QStringLiteral("Verglichene Flüge"),
                       {QStringLiteral("Flug"), QStringLiteral("Modell"), QStringLiteral("Datei"),
                        QStringLiteral("Hinweis")},
                       {},
                       {}};
    // Every flight gets a row, also one without a column in the statistics; the last cell then
    // says why. Label, the two cells of flightCells and the note make up the four columns above.
    for (int i = 0; i < doc.flightCount(); ++i)
        legend.rows << QStringList{flightLabel(doc, i)} + flightCells(doc, i) +
                           QStringList{notDrawnText(doc.flightFacts(i))};
    return {legend, stats};
}
} // namespace

QString flightName(const AnalysisDocument& doc) {
    if (!doc.flightFile().isEmpty()) return QFileInfo(doc.flightFile()).fileName();
    if (doc.flightTime().isValid())
        return QStringLiteral("Flug vom %1").arg(doc.flightTime().toString(TimeFormat));
    return QStringLiteral("Flug (nicht gespeichert)");
}

// Only a time taken from the file's modification date is marked as such; a given time and one from
// an archive name are printed plainly.
QString flightTimeText(const AnalysisDocument& doc) {
    switch (doc.timeSource()) {
    case AnalysisDocument::TimeSource::None:
        return QStringLiteral("unbekannt");
    case AnalysisDocument::TimeSource::FileModified:
        return QStringLiteral("%1 (Änderungszeit der Datei)")
            .arg(doc.flightTime().toString(TimeFormat));
    case AnalysisDocument::TimeSource::Given:
    case AnalysisDocument::TimeSource::ArchiveName:
        break;
    }
    return doc.flightTime().toString(TimeFormat);
}

// Compared, the stem is still that of the main window's flight, with "Vergleich " before it.
QString fileStem(const AnalysisDocument& doc) {
    if (doc.comparing()) return QStringLiteral("Vergleich ") + flightStem(doc);
    return flightStem(doc);
}

QString titleLine(const AnalysisDocument& doc) {
    if (doc.comparing())
        return QStringList{comparisonTitle(doc), alignmentText(doc.alignment()),
                           QStringLiteral("Bereich ") + spanText(doc.span())}
            .join(QStringLiteral(" · "));
    QStringList parts{flightName(doc)};
    // A flight without a file is already named by its time.
    if (!doc.flightFile().isEmpty() && doc.flightTime().isValid()) parts << flightTimeText(doc);
    parts << QStringLiteral("Bereich ") + rangeText(doc.rangeStats());
    return parts.join(QStringLiteral(" · "));
}

QString rangeText(const RangeStats& s) {
    // The end is computed from start and duration: 2 and 3 give the labels of 2 and 5. The two
    // labels go in with one call, so they take %1 and %2 and the blocks the places left.
    return QStringLiteral("%1 bis %2 (Blöcke %3 bis %4)")
        .arg(timeLabel(s.start, 2), timeLabel(s.start + s.duration, 2))
        .arg(s.range.first)
        .arg(s.range.last);
}

QStringList statisticsColumns() {
    return {QStringLiteral("Kanal"), QStringLiteral("Minimum"), QStringLiteral("Maximum"),
            QStringLiteral("Mittel")};
}

// The cells follow the order of statisticsColumns. A channel missing from s.channels has no row.
QList<QStringList> statisticsRows(const RangeStats& s, const ChannelUnits& units) {
    // Every value of a channel with the decimals its unit gives it, the mean with one more.
    QList<QStringList> rows;
    for (const ChannelStats& c : s.channels) {
        const ChannelUnit& u = units[channelIndex(c.channel)];
        const int d = valueDecimals(u);
        rows << QStringList{channelTitle(c.channel, u), formatNumber(c.minimum, d),
                            formatNumber(c.maximum, d), formatNumber(c.mean, derivedDecimals(u))};
    }
    return rows;
}

// Returns either nothing or exactly four lines in this order. comparedRows picks them by index, so
// a line added or moved here has to be added or moved in its labels too.
QList<ReportLine> altitudeFigures(const RangeStats& s, const ChannelUnits& units) {
    if (!s.altitude) return {};
    // Heights with the altitude's decimals, rates (a height over a second) with one more.
    const ChannelUnit& u = units[channelIndex(Channel::Altitude)];
    const int d = valueDecimals(u);
    const QString rateUnit =
        u.unit.isEmpty() ? QStringLiteral("je s") : u.unit + QStringLiteral("/s");
    // A rate may be missing although the altitude is there; the text then gives the reason in
    // place of a number.
    const auto rate = [&](const std::optional<double>& r) {
        return r ? numberWithUnit(formatNumber(*r, derivedDecimals(u)), rateUnit)
                 : QStringLiteral("– (Bereich kürzer als eine Sekunde)");
    };
    return {{QStringLiteral("Höhengewinn"),
             numberWithUnit(formatNumber(s.altitude->gained, d), u.unit)},
            {QStringLiteral("Gesamtanstieg"),
             numberWithUnit(formatNumber(s.altitude->totalClimb, d), u.unit)},
            {QStringLiteral("Höchste Steigrate"), rate(s.altitude->maxClimbRate)},
            {QStringLiteral("Höchste Sinkrate"), rate(s.altitude->maxSinkRate)}};
}

QList<ReportTable> statisticsTables(const AnalysisDocument& doc) {
    if (doc.comparing()) return comparedTables(doc);
    const RangeStats& s = doc.rangeStats();
    QList<ReportTable> tables{{QStringLiteral("Statistik des Bereichs"),
                               statisticsColumns(),
                               statisticsRows(s, doc.units()),
                               {1, 2, 3}}};
    const QList<ReportLine> figures = altitudeFigures(s, doc.units());
    // The figures are turned on their side: one row, with a column for each figure.
    if (!figures.isEmpty()) {
        ReportTable altitude;
        altitude.caption = QStringLiteral("Höhe im Bereich");
        // The one row has to exist before the loop appends to rows[0].
        altitude.rows = {QStringList()};
        for (const ReportLine& f : figures) {
            // The index is taken before the label is appended, so the first figure marks column 0.
            // After the append it would be 1, and the last index would point past the table.
            altitude.numberColumns << static_cast<int>(altitude.columns.size());
            altitude.columns << f.label;
            altitude.rows[0] << f.value;
        }
        tables << altitude;
    }
    return tables;
}

// Compared.

QString spanText(TimeSpan span) {
    return QStringLiteral("%1 bis %2").arg(timeLabel(span.lower, 2), timeLabel(span.upper, 2));
}

QString flightLabel(const AnalysisDocument& doc, int i) {
    // Place 0 belongs to the main window's flight and stays numbered 1 even when that window has
    // none.
    if (i == 0 && !doc.hasFlight()) return QStringLiteral("1 · kein Flug im Hauptfenster");
    const AnalysisDocument::FlightFacts f = doc.flightFacts(i);
    return QStringLiteral("%1 · %2").arg(i + 1).arg(
        f.time.isValid() ? f.time.toString(TimeFormat) : QStringLiteral("Zeit unbekannt"));
}

QStringList flightCells(const AnalysisDocument& doc, int i) {
    const AnalysisDocument::FlightFacts f = doc.flightFacts(i);
    return {f.model.isEmpty() ? QStringLiteral("–") : f.model,
            f.file.isEmpty() ? QStringLiteral("nicht gespeichert") : QFileInfo(f.file).fileName()};
}

QString notDrawnText(const AnalysisDocument::FlightFacts& f) {
    // The reason for leaving a flight out goes before "ausgeblendet" when both apply.
    if (!f.leftOut.isEmpty()) return f.leftOut;
    return f.shown ? QString() : QStringLiteral("ausgeblendet");
}

QStringList comparedColumns(const AnalysisDocument& doc) {
    QStringList columns{QStringLiteral("Größe")};
    for (int i = 0; i < doc.flightCount(); ++i) {
        const AnalysisDocument::FlightFacts f = doc.flightFacts(i);
        // A flight has a column only when it is shown and has an offset on the common axis. The
        // number is its place among all flights: with the second hidden, the columns read "Flug 1"
        // and "Flug 3". comparedRows uses the same test.
        if (f.shown && f.offset) columns << QStringLiteral("Flug %1").arg(i + 1);
    }
    return columns;
}

QList<QStringList> comparedRows(const AnalysisDocument& doc) {
    struct Column {
        AnalysisDocument::FlightFacts facts;
        // A reference, so what spanStats returns has to outlive the list of columns; the facts are
        // copied.
        const std::optional<RangeStats>& stats;
    };
    std::vector<Column> columns;
    for (int i = 0; i < doc.flightCount(); ++i) {
        const AnalysisDocument::FlightFacts f = doc.flightFacts(i);
        if (f.shown && f.offset) columns.push_back({f, doc.spanStats(i)});
    }
    const ChannelUnits& units = doc.units();
    const QString missing = QStringLiteral("–");
    QList<QStringList> rows;
    // Adds one line of cells, one per column. value is called only for a flight with statistics in
    // the span, which is why the functions passed in use c.stats unchecked.
    const auto row = [&](const QString& label, auto value) {
        QStringList r{label};
        for (const Column& c : columns)
            r << (c.stats ? value(c) : missing);
        rows << r;
    };
    row(QStringLiteral("Blöcke"), [](const Column& c) {
        return QStringLiteral("%1 bis %2").arg(c.stats->range.first).arg(c.stats->range.last);
    });
    row(QStringLiteral("Dauer"), [](const Column& c) { return timeLabel(c.stats->duration, 2); });
    for (Channel ch : AllChannels) {
        // A channel none of the drawn flights recorded gets no rows. If only some did, the others
        // show a dash, from the end of the search below.
        if (std::none_of(columns.begin(), columns.end(),
                         [&](const Column& c) { return c.facts.flight->header.recorded(ch); }))
            continue;
        const ChannelUnit& u = units[channelIndex(ch)];
        const auto figure = [&](const QString& name, auto pick, int decimals) {
            row(channelTitle(ch, u) + u' ' + name, [&](const Column& c) {
                for (const ChannelStats& s : c.stats->channels)
                    if (s.channel == ch) return formatNumber(pick(s), decimals);
                return missing;
            });
        };
        const QStringList names = statisticsColumns();
        figure(
            names[1], [](const ChannelStats& s) { return s.minimum; }, valueDecimals(u));
        figure(
            names[2], [](const ChannelStats& s) { return s.maximum; }, valueDecimals(u));
        figure(
            names[3], [](const ChannelStats& s) { return s.mean; }, derivedDecimals(u));
    }
    // The same labels in the same order as altitudeFigures returns them; k indexes both lists.
    static const QStringList AltitudeLabels{
        QStringLiteral("Höhengewinn"), QStringLiteral("Gesamtanstieg"),
        QStringLiteral("Höchste Steigrate"), QStringLiteral("Höchste Sinkrate")};
    for (int k = 0; k < AltitudeLabels.size(); ++k)
        row(AltitudeLabels[k], [&](const Column& c) {
            const QList<ReportLine> figures = altitudeFigures(*c.stats, units);
            return figures.isEmpty() ? missing : figures[k].value;
        });
    // The launch belongs to the flight, whatever range is marked.
    const ChannelUnit& h = units[channelIndex(Channel::Altitude)];
    QStringList starts{QStringLiteral("Starthöhe")};
    // Built without row(), which would print a dash for a flight that has no statistics in the
    // span; its start heights are still known.
    for (const Column& c : columns) {
        // One height per motor run, so a flight with two runs shows both, parted by a slash.
        QStringList heights;
        for (const MotorRun& run : c.facts.launch->runs)
            heights << numberWithUnit(formatNumber(run.startHeight, valueDecimals(h)), h.unit);
        starts << (heights.isEmpty() ? missing : heights.join(QStringLiteral(" / ")));
    }
    rows << starts;
    return rows;
}

QString comparisonTitle(const AnalysisDocument& doc) {
    // One column of the statistics for each flight drawn.
    return QStringLiteral("Vergleich von %1 Flügen").arg(comparedColumns(doc).size() - 1);
}

QString alignmentText(Alignment a) {
    return a == Alignment::Start ? QStringLiteral("Zeit 0 am Start")
                                 : QStringLiteral("Zeit 0 am Motor aus");
}
