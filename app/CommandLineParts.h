#pragma once
// What the command line's parts share: its output, the archive folder it works on, and the
// commands on the archive and the flight book (CommandLineBook.cpp).

#include "flightdata/FlightData.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

class QCommandLineParser;

namespace cli {
// Standard output (results) and standard error (prompts, progress, errors).
void out(const QString& text);
void err(const QString& text);
// A wrong call: the text and where to read more; returns the exit status.
int usage(const QString& text);
// The archive folder: the one given with --archive, else the user's.
QString archiveFolderOption(const QCommandLineParser& p);

// Enters a download just archived into the book of the folder; what keeps it from there is said
// on standard error, and the download stays as it is.
void enterDownload(const QString& folder, const QString& path, const Recording& r,
                   const QDateTime& end);
// "logbook list" and "logbook edit FILE"; words are those after "logbook".
int runLogbook(const QCommandLineParser& p, const QStringList& words);
// "analyse FILE...": each flight as the analysis window shows it, with its motor runs.
int runAnalyse(const QCommandLineParser& p, const QStringList& files);
} // namespace cli
