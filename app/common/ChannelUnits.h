#pragma once
// The user's units of the channels. They are the user's own view of the values, kept in the
// user's settings of the program, never in loggerc.ini, which describes the logger's line.

#include "flightdata/FlightAnalysis.h"

#include <QStringList>
#include <functional>
#include <memory>

class QSettings;

struct LoadedUnits {
    ChannelUnits units;
    // Why a stored unit is not used, in German: that channel shows raw counts, and the stored
    // entry stays as it is until the user gives new units.
    QStringList problems;
};

// The program's settings in the user's configuration folder (wolkenbuch/wolkenbuch.ini).
std::unique_ptr<QSettings> userSettings();

// Writes to the user's settings: a file that could not be read is left alone (what it held would
// be lost by a write), and neither that nor a failed write passes unsaid. Throws a Failure with
// the file's name in place of %1 in unreadable ("…; <what> gilt nur bis zum Schließen") or
// unwritable.
void writeUserSettings(QSettings& settings, const QString& unreadable, const QString& unwritable,
                       const std::function<void()>& write);

LoadedUnits loadChannelUnits(QSettings& settings);
// Raw channels leave no entry. Throws a Failure when the settings cannot be written.
void storeChannelUnits(QSettings& settings, const ChannelUnits& units);
