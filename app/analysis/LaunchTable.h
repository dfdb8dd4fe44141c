#pragma once
// The motor runs of a launch as the analysis window lists them and the report prints them:
// times as the chart's labels, heights in the altitude's unit, the flags in words.

#include "app/analysis/FlightReport.h"
#include "flightdata/LaunchAnalysis.h"

// The columns; the F5J points only where the altitude is in metres.
QStringList motorRunColumns(const ChannelUnit& altitude);
// A row per run, "–" for a figure the run has not (a run to the flight's end has no stop).
QList<QStringList> motorRunRows(const LaunchResult& launch, const ChannelUnit& altitude);
// What the runs were read from: "RC2 über der Schwelle 110".
QString motorRunSettingsText(Channel motorChannel, const LaunchResult& launch);
// The table of the report: the runs, or why there are none. No table when no motor channel
// is set at all: a flight without a motor needs none.
std::optional<ReportTable> motorRunsReportTable(const LaunchResult& launch,
                                                std::optional<Channel> motorChannel,
                                                const ChannelUnit& altitude);
