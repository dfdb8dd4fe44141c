#pragma once
// The user's units of the channels. They are the user's own view of the values, kept in the
// user's settings of the program, never in loggerc.ini, which describes the logger's line.

#include "flightdata/FlightAnalysis.h"

#include <QStringList>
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

LoadedUnits loadChannelUnits(QSettings& settings);
// Raw channels leave no entry. Throws a Failure when the settings cannot be written.
void storeChannelUnits(QSettings& settings, const ChannelUnits& units);
