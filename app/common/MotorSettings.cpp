/*
 * Chooses where motor settings are written and keeps the user's default as separate keys in one
 * settings group. Storing drops the key of an unset value, and loading leaves a field at its
 * initial value when its key is missing or out of range, so each setting falls back by itself.
 * Both directions share the group and must agree on the key names.
 */
#include "app/common/MotorSettings.h"

#include "app/common/ChannelUnits.h"
#include "flightdata/Failure.h"
#include "logbook/Logbook.h"

#include <QSettings>

void MotorSettingsStore::store(const QString& flightFile, const LaunchSettings& s) {
    const QString model = flightFile.isEmpty() ? QString() : modelOf(flightFile);
    if (model.isEmpty())
        storeUserDefault(s);
    else
        storeModelSettings(model, s);
}

namespace {
const QString DefaultGroup = QStringLiteral("motor");
} // namespace

void storeLaunchDefault(const LaunchSettings& s) {
    const std::unique_ptr<QSettings> settings = userSettings();
    const ModelSettings m = modelSettingsOf(s);
    // An invalid QVariant stands for an unset value. Its key is removed, or the value of an
    // earlier save would come back on the next load.
    const auto put = [&settings](const char* key, const QVariant& v) {
        if (v.isValid())
            settings->setValue(QString::fromLatin1(key), v);
        else
            settings->remove(QString::fromLatin1(key));
    };
    writeUserSettings(
        *settings,
        QStringLiteral("Die Einstellungsdatei %1 ist nicht lesbar und wird nicht "
                       "überschrieben; die Vorgabe für den Motor gilt nur bis zum Schließen."),
        QStringLiteral("Die Vorgabe für den Motor konnte nicht in %1 gespeichert werden."), [&] {
            settings->beginGroup(DefaultGroup);
            put("channel", m.motorChannel ? QVariant(*m.motorChannel) : QVariant());
            put("threshold", m.motorThreshold ? QVariant(*m.motorThreshold) : QVariant());
            put("inverted", m.motorInverted ? QVariant(*m.motorInverted) : QVariant());
            settings->endGroup();
        });
}

LaunchSettings loadUserLaunchDefault() {
    const std::unique_ptr<QSettings> settings = userSettings();
    settings->beginGroup(DefaultGroup);
    LaunchSettings s;
    bool ok = false;
    const int channel = settings->value(QStringLiteral("channel")).toInt(&ok);
    // A missing key or a text that is no number clears ok. The stored channel counts from 1 and
    // rcChannel's argument from 0, so 4 becomes rcChannel(3), while 0 or 5 is ignored.
    if (ok && channel >= 1 && channel <= 4) s.motorChannel = rcChannel(channel - 1);
    const int threshold = settings->value(QStringLiteral("threshold")).toInt(&ok);
    if (ok && threshold >= 0 && threshold <= 255) s.threshold = threshold;
    // toBool reports no failure, so contains tells a missing key from a stored false.
    if (settings->contains(QStringLiteral("inverted")))
        s.inverted = settings->value(QStringLiteral("inverted")).toBool();
    return s;
}
