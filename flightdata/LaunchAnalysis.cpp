/*
 * Finds the motor runs of a recording by comparing one receiver channel with a threshold, and
 * works out a start height and, for metres, points for each run. Settings from three layers are
 * merged first by resolveLaunchSettings; analyzeLaunch then checks the merged values, derives a
 * threshold from the flight if none is set, and scans the blocks once from front to back. It
 * reports a refusal in the result as a reason key and a German text, not by throwing. The
 * functions share no state, so the caller must hand the resolved values on itself.
 */
#include "flightdata/LaunchAnalysis.h"

#include "flightdata/ChartGeometry.h"

#include <algorithm>
#include <cmath>

namespace {
// Times in 1/10000 s, as samplePeriodUnits: whether a block lies within 10 s or a run lasts over
// 30 s never hangs on a rounding.
constexpr long long WindowUnits = 100000;     // 10 s
constexpr long long LongRunUnits = 300000;    // 30 s
constexpr long long CoarsePeriodUnits = 5000; // 0.5 s

bool isMotorChannel(Channel c) {
    return c == Channel::Rc1 || c == Channel::Rc2 || c == Channel::Rc3 || c == Channel::Rc4;
}

// Presence decides, not the value: a given "false" for inverted still beats a model's "true". The
// source becomes Default even when the defaults hold nothing, so an empty result can come back
// with it.
template <typename T>
std::optional<T> resolve(const std::optional<T>& given, const std::optional<T>& model,
                         const std::optional<T>& defaults, SettingSource& source) {
    if (given) {
        source = SettingSource::Option;
        return given;
    }
    if (model) {
        source = SettingSource::Model;
        return model;
    }
    source = SettingSource::Default;
    return defaults;
}
} // namespace

QString settingSourceKey(SettingSource s) {
    switch (s) {
    case SettingSource::Option:
        return QStringLiteral("option");
    case SettingSource::Model:
        return QStringLiteral("model");
    case SettingSource::Default:
        break;
    }
    return QStringLiteral("default");
}

ResolvedLaunchSettings resolveLaunchSettings(const LaunchSettings& given,
                                             const LaunchSettings& model,
                                             const LaunchSettings& defaults) {
    ResolvedLaunchSettings r;
    r.values.motorChannel = resolve(given.motorChannel, model.motorChannel, defaults.motorChannel,
                                    r.sources.motorChannel);
    r.values.threshold =
        resolve(given.threshold, model.threshold, defaults.threshold, r.sources.threshold);
    r.values.inverted =
        resolve(given.inverted, model.inverted, defaults.inverted, r.sources.inverted)
            .value_or(false);
    return r;
}

QString launchSettingsError(const LaunchSettings& s) {
    // Unset fields pass. A missing motor channel is no error here; analyzeLaunch tests for it
    // beforehand and gives it a reason of its own.
    if (s.motorChannel && !isMotorChannel(*s.motorChannel))
        return QStringLiteral("Der Motorkanal muss RC1, RC2, RC3 oder RC4 sein.");
    if (s.threshold && (*s.threshold < 0 || *s.threshold > 255))
        return QStringLiteral("Die Schwelle muss zwischen 0 und 255 liegen.");
    return {};
}

int defaultThreshold(const Recording& r, Channel motorChannel, bool inverted) {
    // Block 0 is read unconditionally, so the recording needs at least one block.
    unsigned lowest = rawValue(r.block(0), motorChannel);
    unsigned highest = lowest;
    for (int i = 1; i <= r.lastBlock; ++i) {
        const unsigned v = rawValue(r.block(i), motorChannel);
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    // The rounding matches the strict comparison in analyzeLaunch. For values 10 and 11 the
    // threshold is 10, or 11 when inverted, so the motor is on at 11 or at 10 respectively. A
    // constant 100 gives 100 both ways and is never on.
    return static_cast<int>((lowest + highest + (inverted ? 1u : 0u)) / 2);
}

int launchWindowBlocks(int rateCode) {
    // The division drops a block that would lie past the window: at 3000 units per block, 33
    // blocks (9.9 s) count.
    return static_cast<int>(WindowUnits / samplePeriodUnits(rateCode));
}

QStringList launchFlagTexts(const MotorRun& run) {
    QStringList texts;
    if (run.longMotorRun) texts << QStringLiteral("Motorlaufzeit über 30 s");
    if (run.restart) texts << QStringLiteral("Neustart");
    if (run.coarseSampling) texts << QStringLiteral("Abtastrate zu grob für eine genaue Starthöhe");
    return texts;
}

double startHeightPoints(double metres) {
    // Rounding comes before the split at 200 m: 200.04 m counts as 2000 tenths and gives 100
    // points. 210 m is 2100 tenths, so 2000 + 6 * 100 = 2600 twentieths, or 130 points.
    const long long tenths = std::llround(metres * 10);
    // In 1/20 points: 0.5 per metre is 1 per tenth, 3 per metre is 6 per tenth.
    const long long twentieths = std::min(tenths, 2000LL) + 6 * std::max(tenths - 2000, 0LL);
    return static_cast<double>(twentieths) / 20;
}

QString noRunReasonKey(NoRunReason r) {
    switch (r) {
    case NoRunReason::NoMotorChannel:
        return QStringLiteral("noMotorChannel");
    case NoRunReason::InvalidSettings:
        return QStringLiteral("invalidSettings");
    case NoRunReason::ChannelNotRecorded:
        return QStringLiteral("channelNotRecorded");
    case NoRunReason::NoAltitude:
        return QStringLiteral("noAltitude");
    case NoRunReason::NeverCrossesThreshold:
        break;
    }
    return QStringLiteral("neverCrossesThreshold");
}

LaunchResult analyzeLaunch(const Recording& r, const LaunchSettings& settings,
                           const ChannelUnits& units) {
    LaunchResult out;
    out.inverted = settings.inverted.value_or(false);
    // Hands back a copy of the result so far, so a refusal still carries the direction and, once
    // it is set, the threshold.
    const auto none = [&out](NoRunReason reason, const QString& text) {
        out.reason = reason;
        out.reasonText = text;
        return out;
    };
    if (!settings.motorChannel)
        return none(NoRunReason::NoMotorChannel, QStringLiteral("Kein Motorkanal eingestellt."));
    if (const QString error = launchSettingsError(settings); !error.isEmpty())
        return none(NoRunReason::InvalidSettings, error);
    const Channel motor = *settings.motorChannel;
    if (!r.header.recorded(motor))
        return none(NoRunReason::ChannelNotRecorded,
                    QStringLiteral("Der Motorkanal %1 wurde in diesem Flug nicht aufgezeichnet.")
                        .arg(channelName(motor)));
    // The default reads the whole channel: only when no threshold is given.
    const int threshold =
        settings.threshold ? *settings.threshold : defaultThreshold(r, motor, out.inverted);
    out.threshold = threshold;
    if (!r.header.recorded(Channel::Altitude))
        return none(NoRunReason::NoAltitude,
                    QStringLiteral("Die Höhe wurde in diesem Flug nicht aufgezeichnet."));

    // A value equal to the threshold counts as off in both directions.
    const auto motorOn = [&](int i) {
        const int v = static_cast<int>(rawValue(r.block(i), motor));
        return out.inverted ? v < threshold : v > threshold;
    };
    const ChannelUnit& unit = units[channelIndex(Channel::Altitude)];
    const auto height = [&](int i) { return unit.value(altitude(r.block(i))); };
    const long double period = samplePeriod(r.header.rate);
    const auto time = [period](int i) { return i * period; };
    const long long step = samplePeriodUnits(r.header.rate);
    const int last = r.lastBlock;

    for (int i = 0; i <= last; ++i) {
        if (!motorOn(i)) continue;
        MotorRun run;
        run.startBlock = i;
        run.startTime = static_cast<double>(time(i));
        int end = i; // the first block after the run
        // The bound must be tested first, since motorOn reads the block. A run that lasts to the
        // flight's end leaves end at last + 1 and the stop fields unset.
        while (end <= last && motorOn(end))
            ++end;
        int windowEnd = last;
        if (end <= last) {
            run.stopBlock = end;
            run.runTime = static_cast<double>(time(end) - time(i));
            run.heightAtStop = height(end) - height(i);
            windowEnd = std::min(last, end + launchWindowBlocks(r.header.rate));
        }
        run.maxBlock = i;
        // The strict comparison keeps the first of equally high blocks. The window does not end at
        // a restart, so a climb in the next run within 10 s counts here too.
        for (int k = i + 1; k <= windowEnd; ++k)
            if (height(k) > height(run.maxBlock)) run.maxBlock = k;
        run.maxTime = static_cast<double>(time(run.maxBlock));
        run.startHeight = height(run.maxBlock) - height(i);
        if (unit.unit == QStringLiteral("m")) run.points = startHeightPoints(run.startHeight);
        // Without a stop the run is measured to the last block. At 5000 units per block, 60 steps
        // make exactly 300000 and are not long; 61 are.
        run.longMotorRun = (std::min(end, last) - i) * step > LongRunUnits;
        run.restart = !out.runs.empty();
        run.coarseSampling = step > CoarsePeriodUnits;
        out.runs.push_back(run);
        i = end; // the stop block is off, so the loop may step past it
    }
    if (out.runs.empty())
        return none(NoRunReason::NeverCrossesThreshold,
                    QStringLiteral("Kein Motorlauf: %1 liegt nie %2 der Schwelle %3.")
                        .arg(channelName(motor),
                             out.inverted ? QStringLiteral("unter") : QStringLiteral("über"))
                        .arg(threshold));
    return out;
}
