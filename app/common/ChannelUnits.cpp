/*
 * Loads, stores and guards the units a user gives the channels, held in the settings group "units"
 * with one subgroup per channel. Loading turns each entry into a checked unit or a German problem
 * text, so one bad channel does not stop the others. Storing goes through writeUserSettings, which
 * other settings can share: it refuses a file that failed to parse, runs the caller's write and
 * then forces it to disk to learn whether it worked.
 */
#include "app/common/ChannelUnits.h"

#include "flightdata/Failure.h"

#include <QDir>
#include <QSettings>

namespace {
const QString Group = QStringLiteral("units");

// 17 significant digits bring any finite double back unchanged: 0.1 is written as
// 0.10000000000000001 and reads as the same value. The decimal sign is a point whatever the
// system's language, as QLocale::c() expects on loading.
QString numberText(double v) {
    return QString::number(v, 'g', 17);
}
} // namespace

std::unique_ptr<QSettings> userSettings() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("wolkenbuch"), QStringLiteral("wolkenbuch"));
}

LoadedUnits loadChannelUnits(QSettings& settings) {
    LoadedUnits loaded;
    if (settings.status() == QSettings::FormatError)
        loaded.problems << QStringLiteral("Die Einstellungsdatei %1 ist nicht lesbar; alle Kanäle "
                                          "zeigen Rohwerte.")
                               .arg(QDir::toNativeSeparators(settings.fileName()));
    settings.beginGroup(Group);
    for (Channel c : AllChannels) {
        settings.beginGroup(channelKey(c));
        ChannelUnit u;
        QString bad;
        // A missing key keeps the default of the ChannelUnit. Only the first fault is kept: with
        // scale "abc" and offset "5", bad names the factor, unitError is not asked, and the
        // channel's whole unit is dropped.
        const auto number = [&](const QString& key, double& target, const QString& label) {
            if (!settings.contains(key)) return;
            bool ok = false;
            const double v = QLocale::c().toDouble(settings.value(key).toString(), &ok);
            if (ok)
                target = v;
            else if (bad.isEmpty())
                bad = QStringLiteral("%1 „%2“ ist keine Zahl.")
                          .arg(label, settings.value(key).toString().left(40));
        };
        number(QStringLiteral("scale"), u.scale, QStringLiteral("Der Faktor"));
        number(QStringLiteral("offset"), u.offset, QStringLiteral("Der Offset"));
        u.unit = settings.value(QStringLiteral("unit")).toString();
        if (bad.isEmpty()) bad = unitError(u);
        if (bad.isEmpty())
            loaded.units[channelIndex(c)] = u;
        else
            loaded.problems << QStringLiteral("Gespeicherte Einheit für %1 nicht verwendet: %2")
                                   .arg(channelName(c), bad);
        settings.endGroup();
    }
    settings.endGroup();
    return loaded;
}

void writeUserSettings(QSettings& settings, const QString& unreadable, const QString& unwritable,
                       const std::function<void()>& write) {
    const QString file = QDir::toNativeSeparators(settings.fileName());
    // Checked before write() runs, so a refused file has no changes pending in the QSettings
    // object.
    if (settings.status() == QSettings::FormatError) throw Failure(unreadable.arg(file));
    write();
    // setValue only changes memory; sync() writes the file now, so the status below tells of this
    // write.
    settings.sync();
    if (settings.status() != QSettings::NoError) throw Failure(unwritable.arg(file));
}

namespace {
void writeUnits(QSettings& settings, const ChannelUnits& units) {
    settings.beginGroup(Group);
    for (Channel c : AllChannels) {
        const ChannelUnit& u = units[channelIndex(c)];
        // Removes the whole subgroup first, so a channel set back to raw leaves none of its old
        // keys behind.
        settings.remove(channelKey(c));
        if (u.isRaw()) continue;
        settings.beginGroup(channelKey(c));
        settings.setValue(QStringLiteral("scale"), numberText(u.scale));
        settings.setValue(QStringLiteral("offset"), numberText(u.offset));
        settings.setValue(QStringLiteral("unit"), u.unit);
        settings.endGroup();
    }
    settings.endGroup();
}
} // namespace

void storeChannelUnits(QSettings& settings, const ChannelUnits& units) {
    writeUserSettings(
        settings,
        QStringLiteral("Die Einstellungsdatei %1 ist nicht lesbar und wird nicht überschrieben; "
                       "die Einheiten gelten nur bis zum Schließen."),
        QStringLiteral("Die Einheiten konnten nicht in %1 gespeichert werden."),
        [&] { writeUnits(settings, units); });
}
