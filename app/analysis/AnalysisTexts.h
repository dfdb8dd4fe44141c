#pragma once
// The analysis document in words, as the window's panels show it and the report prints it: the
// flight's name and time, the statistics of the range or of the span, the compared flights.

#include "app/analysis/AnalysisDocument.h"
#include "app/analysis/FlightReport.h"

// The flight by its file name, else by its time.
QString flightName(const AnalysisDocument& doc);
// When it was flown, and how that is known.
QString flightTimeText(const AnalysisDocument& doc);
// The name an export is proposed under, without its extension; compared, that of the comparison.
QString fileStem(const AnalysisDocument& doc);
// The title line of the picture, and the title of the PDF and the printout: the flight, when it
// was flown, the range; compared, the flights, the alignment and the span.
QString titleLine(const AnalysisDocument& doc);

// "a bis b (Blöcke c bis d)": where the statistics' range lies.
QString rangeText(const RangeStats& s);
// The columns of the statistics of one flight, and a row per channel.
QStringList statisticsColumns();
QList<QStringList> statisticsRows(const RangeStats& s, const ChannelUnits& units);
// Height gained, total climb and the highest rates; none without the altitude.
QList<ReportLine> altitudeFigures(const RangeStats& s, const ChannelUnits& units);
// The statistics of the range or, compared, of the span, as the report and the picture print
// them.
QList<ReportTable> statisticsTables(const AnalysisDocument& doc);

// Compared.
// "a bis b" on the common axis.
QString spanText(TimeSpan span);
// "2 · 14.06.2026 14:30:00": the flight's number and time.
QString flightLabel(const AnalysisDocument& doc, int i);
// The flight's model ("–" for none) and file name.
QStringList flightCells(const AnalysisDocument& doc, int i);
// Why a compared flight is not drawn: left out, or hidden; empty when it is.
QString notDrawnText(const AnalysisDocument::FlightFacts& f);
// A column per flight drawn, a row per figure.
QStringList comparedColumns(const AnalysisDocument& doc);
QList<QStringList> comparedRows(const AnalysisDocument& doc);
QString comparisonTitle(const AnalysisDocument& doc);
QString alignmentText(Alignment a);
