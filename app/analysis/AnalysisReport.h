#pragma once
// The analysis as a report page (the PDF and the printout) and as a picture: what the document
// holds, with the chart drawn by the window's plot. Compared, the chart carries a legend of the
// flights' line styles over it.

#include "app/analysis/FlightReport.h"

class AnalysisDocument;
class FlightPlot;

// The flight's facts, the chart, the statistics of the range and the motor runs; compared, the
// alignment, the span, the chart and the flights' figures. lines and tables go after these; none
// without a flight.
FlightReport analysisReport(const AnalysisDocument& doc, FlightPlot* plot,
                            const QList<ReportLine>& lines, const QList<ReportTable>& tables);
// The title line, the chart as the screen shows it, and the statistics with the tables after.
FlightReport analysisPicture(const AnalysisDocument& doc, FlightPlot* plot,
                             const QList<ReportTable>& tables);
