#pragma once
// A store of motor settings in memory: models by file name, each model's settings and the
// user's default, a failure to throw on every store, and what was kept written down.

#include "app/common/MotorSettings.h"
#include "flightdata/Failure.h"
#include "flightdata/FlightAnalysis.h"

#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QStringList>

struct FakeMotorStore : MotorSettingsStore {
    QMap<QString, QString> modelOfFile; // by the file's name, without its folder
    QMap<QString, LaunchSettings> models;
    LaunchSettings defaults;
    QStringList kept; // each store: "model: settings", or "Vorgabe: settings" for the default
    QString failure;  // thrown by every store when set

    // The settings as one line: channel, threshold and direction, "–" for each one not set.
    static QString settingsText(const LaunchSettings& s) {
        return (s.motorChannel ? channelName(*s.motorChannel) : QStringLiteral("–")) + u' ' +
               (s.threshold ? QString::number(*s.threshold) : QStringLiteral("–")) + u' ' +
               (s.inverted ? (*s.inverted ? QStringLiteral("umgekehrt") : QStringLiteral("normal"))
                           : QStringLiteral("–"));
    }

    QString modelOf(const QString& file) override {
        return modelOfFile.value(QFileInfo(file).fileName());
    }
    QString placeOf(const QString&) override { return {}; }
    LaunchSettings modelSettings(const QString& model) override { return models.value(model); }
    void storeModelSettings(const QString& model, const LaunchSettings& s) override {
        if (!failure.isEmpty()) throw Failure(failure);
        models[model] = s;
        kept << model + QStringLiteral(": ") + settingsText(s);
    }
    LaunchSettings userDefault() override { return defaults; }
    void storeUserDefault(const LaunchSettings& s) override {
        if (!failure.isEmpty()) throw Failure(failure);
        defaults = s;
        kept << QStringLiteral("Vorgabe: ") + settingsText(s);
    }
};
