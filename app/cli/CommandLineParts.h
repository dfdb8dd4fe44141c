#pragma once
// What the command line's parts share: its output, the archive folder it works on, and the
// commands on the archive and the flight book (CommandLineBook.cpp).

#include "app/common/JsonValues.h"
#include "flightdata/FlightAnalysis.h"
#include "flightdata/FlightData.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class QCommandLineParser;
struct FlightRow;

namespace cli {
// Standard output (results) and standard error (prompts, progress, errors).
void out(const QString& text);
void err(const QString& text);
// A wrong call: the text and where to read more; returns the exit status.
int usage(const QString& text);
// The archive folder: the one given with --archive, else the user's.
QString archiveFolderOption(const QCommandLineParser& p);

// "logbook list"'s answer in the user's units: the flights and their totals per model as German
// text tables, or for scripts as JSON.
QString bookListText(const std::vector<FlightRow>& flights, const ChannelUnits& units);
QJsonObject bookListJson(const std::vector<FlightRow>& flights, const ChannelUnits& units);
// "logbook list" and "logbook edit FILE"; words are those after "logbook".
int runLogbook(const QCommandLineParser& p, const QStringList& words);
// "analyse FILE...": each flight as the analysis window shows it, with its motor runs.
int runAnalyse(const QCommandLineParser& p, const QStringList& files);
} // namespace cli
