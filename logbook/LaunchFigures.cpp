// The launch figures of the flights: worked out again from their files whenever the motor
// settings they follow, their model's or the user's default, change.

#include "flightdata/FlightAnalysis.h"
#include "flightdata/FlightFile.h"
#include "logbook/LogbookInternals.h"

#include <QDir>

#include <map>
#include <vector>

using namespace flightbook;

namespace {

// The settings a flight's launch is worked out with, as text: they change when the model's or the
// default settings do.
QString launchKey(const ResolvedLaunchSettings& r) {
    // Only settings that matter to the result go into the key, so two settings that give the same
    // figures share one text and cause no new work.
    const LaunchSettings& s = r.values;
    // Without a motor channel no launch can be worked out, so a threshold or inversion set alone
    // leaves the key at "-".
    if (!s.motorChannel) return QStringLiteral("-");
    // A channel two places after Rc1 with threshold 120 and no inversion gives "rc3 120 normal".
    // An unset threshold reads "mitte"; an unset inversion counts as false, so unset and false
    // share a key.
    return QStringLiteral("rc%1 %2 %3")
        .arg(channelIndex(*s.motorChannel) - channelIndex(Channel::Rc1) + 1)
        .arg(s.threshold ? QString::number(*s.threshold) : QStringLiteral("mitte"))
        .arg(s.inverted.value_or(false) ? QStringLiteral("umgekehrt") : QStringLiteral("normal"));
}

// The motor runs, the first run's start height and run time of a flight file; null where there
// are none.
struct Figures {
    QVariant runs, height, time;
};

// All three figures stay null without a motor channel, and also when the file yields no Recording.
Figures figuresOf(const QString& file, const LaunchSettings& settings) {
    Figures f;
    if (!settings.motorChannel) return f;
    const auto read = readFlightFile(file);
    if (const auto* r = std::get_if<Recording>(&read)) {
        const LaunchResult l = analyzeLaunch(*r, settings, ChannelUnits{});
        // 0 and null differ here: 0 means the flight was analysed and the motor never ran, null
        // that the channel was not recorded or the settings were invalid.
        if (l.reason != NoRunReason::ChannelNotRecorded && l.reason != NoRunReason::InvalidSettings)
            f.runs = int(l.runs.size());
        if (!l.runs.empty()) {
            f.height = l.runs.front().startHeight;
            f.time = orNull(l.runs.front().runTime);
        }
    }
    return f;
}

} // namespace

LaunchSettings launchSettingsOf(const ModelSettings& m) {
    LaunchSettings s;
    // Models count RC1 as 1, rcChannel() from 0: 3 becomes rcChannel(2). A number outside 1 to 4
    // leaves the channel unset.
    if (m.motorChannel && *m.motorChannel >= 1 && *m.motorChannel <= 4)
        s.motorChannel = rcChannel(*m.motorChannel - 1);
    s.threshold = m.motorThreshold;
    s.inverted = m.motorInverted;
    return s;
}

ModelSettings modelSettingsOf(const LaunchSettings& s) {
    ModelSettings m;
    if (s.motorChannel)
        m.motorChannel = channelIndex(*s.motorChannel) - channelIndex(Channel::Rc1) + 1;
    m.motorThreshold = s.threshold;
    m.motorInverted = s.inverted;
    return m;
}

void Logbook::setLaunchDefault(const LaunchSettings& defaults) {
    requireOpen();
    // Kept before the update, which reads it; edit() and setModelSettings() rely on it later too.
    launchDefault_ = defaults;
    updateLaunches();
}

void Logbook::updateLaunches() {
    if (!launchDefault_) return;
    const QSqlDatabase db = QSqlDatabase::database(connection_, false);
    guarded(bookPath(), [&] {
        struct Todo {
            QString id, file, key;
            LaunchSettings settings;
        };
        std::vector<Todo> todo;
        // The settings of all models are read once, so that the loop over the flights needs no
        // query per flight.
        std::map<QString, LaunchSettings> models;
        {
            QSqlQuery q = run(db, QStringLiteral("SELECT name, motor_channel, motor_threshold, "
                                                 "motor_inverted FROM models"));
            const Column name(q, "name"), channel(q, "motor_channel"),
                threshold(q, "motor_threshold"), inverted(q, "motor_inverted");
            while (q.next())
                models[name().toString()] =
                    launchSettingsOf({optionalOf<int>(channel()), optionalOf<int>(threshold()),
                                      optionalOf<bool>(inverted())});
        }
        // Missing flights have no file to read, so they keep the figures they had.
        QSqlQuery q = run(db, QStringLiteral("SELECT id, file, model, launch FROM flights WHERE "
                                             "missing = 0"));
        const Column id(q, "id"), file(q, "file"), model(q, "model"), launch(q, "launch");
        while (q.next()) {
            // A flight without a model, or with one not in the table, gets empty settings here and
            // so follows the default.
            const auto m = models.find(model().toString());
            const ResolvedLaunchSettings r = resolveLaunchSettings(
                {}, m == models.end() ? LaunchSettings{} : m->second, *launchDefault_);
            const QString key = launchKey(r);
            // A flight never worked out has no key; NULL reads as an empty text, which no key
            // equals, so it is taken too.
            if (key != launch().toString())
                todo.push_back({id().toString(), file().toString(), key, r.values});
        }
        // With nothing to do the write lock is not taken.
        if (todo.empty()) return;
        // Read outside the transaction: the files may take a while, the book waits for none.
        std::vector<Figures> figures;
        for (const Todo& t : todo)
            figures.push_back(figuresOf(QDir(folder_).filePath(t.file), t.settings));
        change(db, [&] {
            for (size_t i = 0; i < todo.size(); ++i)
                run(db,
                    QStringLiteral("UPDATE flights SET launch = ?, motor_runs = ?, start_height = "
                                   "?, motor_time = ? WHERE id = ?"),
                    {todo[i].key, figures[i].runs, figures[i].height, figures[i].time, todo[i].id});
        });
    });
}
