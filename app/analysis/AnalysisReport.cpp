/*
 * Puts together what the exports show: title, heading lines, tables, and the chart as a function
 * that paints only when the page or picture is laid out. The report page takes one of two forms,
 * for a single flight or for a comparison, while the picture uses one form for both. The chart
 * functions hold the plot, and some also the document, without owning them, so both must outlive
 * the report. Nothing here changes the document.
 */
#include "app/analysis/AnalysisReport.h"

#include "app/analysis/AnalysisDocument.h"
#include "app/analysis/AnalysisTexts.h"
#include "app/analysis/FlightPlot.h"
#include "app/analysis/LaunchTable.h"
#include "flightdata/ChartGeometry.h"

#include <QDir>

namespace {
// The chart into [0, 0, width, height]; compared, with the flights' line styles over it.
void renderChart(const AnalysisDocument& doc, FlightPlot* plot, QCPPainter& painter, int width,
                 int height, const QColor& text, bool dark) {
    if (!doc.comparing()) {
        plot->renderVector(painter, width, height);
        return;
    }
    painter.save();
    painter.setFont(plot->font());
    const QFontMetrics m(plot->font());
    const int rowHeight = m.height() + 4;
    // One column below a width of 600, else two: 450 gives 1, 700 gives 2, and 1200 would give 4
    // but is held at 2.
    const int columns = std::clamp(width / 300, 1, 2);
    const int columnWidth = width / columns;
    for (int i = 0; i < doc.flightCount(); ++i) {
        const AnalysisDocument::FlightFacts f = doc.flightFacts(i);
        // Flights fill the rows from left to right: with two columns, flight 3 stands in the
        // second column of the second row.
        const double x = (i % columns) * columnWidth;
        const double y = (i / columns) * rowHeight;
        // Only a flight drawn on the chart gets a line sample. A hidden or left out one keeps its
        // row and label, so the places of the others do not shift.
        if (f.shown && f.offset) {
            painter.setPen(FlightPlot::comparedPen(f.style, dark));
            painter.drawLine(QLineF(x + 2, y + rowHeight / 2.0, x + 40, y + rowHeight / 2.0));
        }
        QString label = flightLabel(doc, i);
        if (!f.model.isEmpty()) label += QStringLiteral(" · ") + f.model;
        if (const QString why = notDrawnText(f); !why.isEmpty())
            label += QStringLiteral(" – ") + why;
        painter.setPen(text);
        // The text starts at 48, clear of the sample that ends at 40, and leaves 4 free on the
        // right, hence 52. Cutting it short keeps a long name out of the next column.
        painter.drawText(QRectF(x + 48, y, columnWidth - 52, rowHeight),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         m.elidedText(label, Qt::ElideRight, columnWidth - 52));
    }
    painter.restore();
    // Rows are rounded up: 5 flights in 2 columns take (5 + 1) / 2 = 3 rows, with a row height of
    // 20 that is 66 including the gap.
    const int legend = (doc.flightCount() + columns - 1) / columns * rowHeight + 6;
    painter.save();
    painter.translate(0, legend);
    // A legend taller than the area still leaves the plot a height of 1, never zero or less.
    plot->renderVector(painter, width, std::max(1, height - legend));
    painter.restore();
}

// The page while flights are compared. Its heading tells of the axis and the span instead of a
// single flight's data, and the caller's extra lines are not taken over.
FlightReport comparedReport(const AnalysisDocument& doc, FlightPlot* plot,
                            const QList<ReportTable>& tables) {
    const TimeSpan span = doc.span();
    FlightReport r;
    r.title = comparisonTitle(doc);
    r.heading = {
        {QStringLiteral("Ausrichtung"),
         doc.alignment() == Alignment::Start
             ? QStringLiteral("Zeit 0 ist der erste Block jedes Flugs")
             : QStringLiteral("Zeit 0 ist der erste Motorstopp jedes Flugs, gelesen mit den "
                              "Motoreinstellungen seines Modells")},
        {QStringLiteral("Bereich"),
         QStringLiteral("%1 der gemeinsamen Zeitachse, Dauer %2")
             .arg(spanText(span), timeLabel(span.upper - span.lower, 2))},
    };
    // Black and the pens for a light ground, to go with the paper colours the plot wears while
    // renderDocument paints.
    r.chart = [&doc, plot](QCPPainter& painter, int width, int height) {
        renderChart(doc, plot, painter, width, height, Qt::black, false);
    };
    // 80 for each track, and 20 for each started pair of flights in the legend: 3 tracks and 5
    // flights need 240 + 60 = 300.
    r.chartMinimum = plot->trackCount() * 80 + (doc.flightCount() + 1) / 2 * 20;
    r.tables = statisticsTables(doc) + tables;
    return r;
}
} // namespace

// Without a flight the report stays empty. The caller's lines close the heading, and its tables
// follow the statistics and the motor runs.
FlightReport analysisReport(const AnalysisDocument& doc, FlightPlot* plot,
                            const QList<ReportLine>& lines, const QList<ReportTable>& tables) {
    FlightReport r;
    if (!doc.hasFlight()) return r;
    if (doc.comparing()) return comparedReport(doc, plot, tables);
    const RangeStats& s = doc.rangeStats();
    const Recording& flight = doc.flight();
    const long double period = samplePeriod(flight.header.rate);
    r.title = flightName(doc);
    r.heading = {{QStringLiteral("Datum"), flightTimeText(doc)}};
    // What the pilot noted in the flight book.
    const AnalysisDocument::BookEntry book = doc.bookEntry();
    if (!book.model.isEmpty()) r.heading += ReportLine{QStringLiteral("Modell"), book.model};
    if (!book.place.isEmpty()) r.heading += ReportLine{QStringLiteral("Ort"), book.place};
    r.heading += QList<ReportLine>{
        {QStringLiteral("Datei"), doc.flightFile().isEmpty()
                                      ? QStringLiteral("nicht gespeichert")
                                      : QDir::toNativeSeparators(doc.flightFile())},
        {QStringLiteral("Abtastintervall"),
         formatNumber(static_cast<double>(period), 4) + QStringLiteral(" s")},
        {QStringLiteral("Flugdauer"),
         QStringLiteral("%1 (%2 Blöcke)")
             .arg(timeLabel(static_cast<double>(flight.lastBlock * period), 2))
             .arg(flight.blockCount())},
        {QStringLiteral("Bereich"),
         rangeText(s) + QStringLiteral(", Dauer ") + timeLabel(s.duration, 2)},
    };
    r.heading += lines;
    // With no tracks the chart function stays unset and the page consists of heading and tables.
    if (plot->trackCount() > 0) {
        r.chart = [plot](QCPPainter& painter, int width, int height) {
            plot->renderVector(painter, width, height);
        };
        // Room for each track's title beside it.
        r.chartMinimum = plot->trackCount() * 80;
    }
    r.tables = statisticsTables(doc);
    if (const std::optional<ReportTable> runs =
            motorRunsReportTable(doc.launch(), doc.launchSettings().values.motorChannel,
                                 doc.units()[channelIndex(Channel::Altitude)]))
        r.tables << *runs;
    r.tables += tables;
    return r;
}

// Has no heading and no table of motor runs, compared or not.
FlightReport analysisPicture(const AnalysisDocument& doc, FlightPlot* plot,
                             const QList<ReportTable>& tables) {
    FlightReport picture;
    picture.title = titleLine(doc);
    picture.chart = [&doc, plot](QCPPainter& painter, int width, int height) {
        const QPalette& p = plot->palette();
        // Colours are read when the picture is painted. A base with a lightness below 128 counts
        // as dark and selects the compared flights' pens for it.
        renderChart(doc, plot, painter, width, height, p.color(QPalette::Text),
                    p.color(QPalette::Base).lightness() < 128);
    };
    picture.tables = statisticsTables(doc) + tables;
    return picture;
}
