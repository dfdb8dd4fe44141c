#pragma once
// A flight's report as the analysis window prints it and saves it as PDF and picture: a title,
// lines of facts under it (label and value), the chart, and tables below. Text and lines are
// drawn as such, never as a picture. Whoever builds a report may add lines and tables of their
// own: the layout makes room for them and carries a long table on to further pages.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QCPPainter;
class QPagedPaintDevice;

struct ReportLine {
    QString label;
    QString value;
    bool operator==(const ReportLine&) const = default;
};

struct ReportTable {
    QString caption; // over the table; none when empty
    QStringList columns;
    QList<QStringList> rows;  // a row shorter than the columns leaves the rest empty
    QList<int> numberColumns; // aligned to the right
};

struct FlightReport {
    QString title;
    QList<ReportLine> heading;
    // Draws the chart into [0, 0, width, height] of the painter's coordinates; no chart without
    // it.
    std::function<void(QCPPainter&, int width, int height)> chart;
    // On a page the chart takes the room the tables leave, but at least two fifths of the page
    // and at least this (in 96 dpi pixels); the tables go on to further pages then.
    int chartMinimum = 0;
    QList<ReportTable> tables;
};

// How the report looks: its font (with a pixel size) and colours.
struct ReportStyle {
    QFont font;
    QColor text = Qt::black;
    QColor background = Qt::white;
};

// The report on the pages of a printer or PDF writer the painter has begun on, laid out in pixels
// of a 96 dpi screen so that fonts and lines look as on the screen. Tables that do not fit go on
// to the next page with their heads repeated, and the pages are numbered then. False when a
// further page cannot be begun.
bool paintReportPages(QCPPainter& painter, QPagedPaintDevice& device, const FlightReport& report,
                      const ReportStyle& style);

// The report as one picture with a margin around: the chart at chartSize, the text as wide, and
// as high as it needs.
QImage reportImage(const FlightReport& report, QSize chartSize, const ReportStyle& style,
                   double pixelRatio = 1);
