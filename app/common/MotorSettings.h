#pragma once
// Where the motor settings of the launch analysis are kept: per model in the flight book, and
// the user's default in the user's settings for flights without a model. The analysis window
// and the command line take them from here, each setting falling back on its own.

#include "flightdata/LaunchAnalysis.h"

#include <QString>
#include <memory>

class Logbook;

class MotorSettingsStore {
  public:
    virtual ~MotorSettingsStore() = default;
    // The model the book has for the flight in this file; empty when none (or no book).
    virtual QString modelOf(const QString& flightFile) = 0;
    // The same for the place, for the flight's report.
    virtual QString placeOf(const QString& flightFile) = 0;
    virtual LaunchSettings modelSettings(const QString& model) = 0;
    // Throws a Failure when the book cannot be written.
    virtual void storeModelSettings(const QString& model, const LaunchSettings& s) = 0;
    virtual LaunchSettings userDefault() = 0;
    // Throws a Failure when the settings cannot be written.
    virtual void storeUserDefault(const LaunchSettings& s) = 0;

    // Stores the settings where they belong: with the flight's model, else as the default.
    void store(const QString& flightFile, const LaunchSettings& s);
};

// The user's default, from the user's settings file (for flights without a model).
LaunchSettings loadUserLaunchDefault();
// Throws a Failure when the settings cannot be written.
void storeLaunchDefault(const LaunchSettings& s);
