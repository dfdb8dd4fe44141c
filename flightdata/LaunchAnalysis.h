#pragma once
// The launch of an electric glider: the motor runs read from a receiver channel, the start
// height of each (the highest altitude up to 10 s after the motor stops, over the altitude where
// it started) and the F5J start-height deduction.

#include "flightdata/FlightAnalysis.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The motor settings; a field left out falls back on the next layer.
struct LaunchSettings {
    std::optional<Channel> motorChannel; // RC1 to RC4
    std::optional<int> threshold;        // 0 to 255; none: the flight's default threshold
    std::optional<bool> inverted;        // "umgekehrt": the motor runs below the threshold
    bool operator==(const LaunchSettings&) const = default;
};

// Where a resolved setting came from.
enum class SettingSource { Option, Model, Default };
// "option", "model", "default".
QString settingSourceKey(SettingSource s);

struct LaunchSources {
    SettingSource motorChannel = SettingSource::Default;
    SettingSource threshold = SettingSource::Default;
    SettingSource inverted = SettingSource::Default;
    bool operator==(const LaunchSources&) const = default;
};

struct ResolvedLaunchSettings {
    LaunchSettings values; // inverted is always set; threshold none: the flight's default
    LaunchSources sources;
};

// Each field on its own: the one given, else the model's, else the user's default. Without any,
// the direction is not inverted and the threshold is the flight's default threshold; both count
// as "default".
ResolvedLaunchSettings resolveLaunchSettings(const LaunchSettings& given,
                                             const LaunchSettings& model,
                                             const LaunchSettings& defaults);

// Why settings cannot be used, in German; empty when they can.
QString launchSettingsError(const LaunchSettings& s);

// floor((min + max) / 2) of the channel over the flight, ceil with "umgekehrt": a channel that
// never moves never runs the motor either way.
int defaultThreshold(const Recording& r, Channel motorChannel, bool inverted);

// Blocks after the stop block that lie within 10 s of it at the rate code.
int launchWindowBlocks(int rateCode);

// One motor run: a maximal run of blocks with the motor on. Times in seconds from the flight's
// start, heights in the altitude's unit (counts without one).
struct MotorRun {
    int startBlock = 0;
    double startTime = 0;
    std::optional<int> stopBlock;  // the first block with the motor off; none at the flight's end
    std::optional<double> runTime; // stop time less start time
    std::optional<double> heightAtStop; // altitude at the stop block less at the start
    // Highest altitude from the start through 10 s after the stop (or the flight's last
    // block), less the altitude at the start; its first block.
    double startHeight = 0;
    int maxBlock = 0;
    double maxTime = 0;
    // The F5J deduction from the start height rounded to 0.1 m; only for the unit "m".
    std::optional<double> points;
    bool longMotorRun = false;   // over 30 s, to the stop or to the flight's end
    bool restart = false;        // every run after the first
    bool coarseSampling = false; // a sample interval over 0.5 s
    bool operator==(const MotorRun&) const = default;
};

// The German texts of the run's flags, in a fixed order.
QStringList launchFlagTexts(const MotorRun& run);

// F5J: 0.5 points per metre up to 200 m, 3 points per metre above, from the height rounded to
// 0.1 m.
double startHeightPoints(double metres);

// Why a flight has no motor run.
enum class NoRunReason {
    NoMotorChannel,     // no channel given, in the model or by default
    InvalidSettings,    // a channel other than RC1 to RC4, or a threshold outside 0 to 255
    ChannelNotRecorded, // an error for that flight
    NoAltitude,
    NeverCrossesThreshold,
};
// A stable English key for scripts: "noMotorChannel", "channelNotRecorded", ...
QString noRunReasonKey(NoRunReason r);

struct LaunchResult {
    std::vector<MotorRun> runs;
    std::optional<int> threshold; // the one used, once the channel could be read
    bool inverted = false;
    std::optional<NoRunReason> reason; // set when there is no run
    QString reasonText;                // German
};

// The motor runs of blocks 0 to lastBlock under the resolved settings.
LaunchResult analyzeLaunch(const Recording& r, const LaunchSettings& settings,
                           const ChannelUnits& units);
