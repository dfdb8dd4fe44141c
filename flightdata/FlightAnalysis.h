#pragma once
// What the analysis window computes from a flight: the channels a download recorded, their
// values in the user's units, the time axis, the statistics of a range, and the spreadsheet
// file of a range.

#include "flightdata/FlightData.h"

#include <QByteArray>
#include <QChar>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

// The German name, as the main window's channel boxes say it: "Höhe", "Speed", "AD2", "RC1".
QString channelName(Channel c);
// A plain ASCII name for settings keys: "altitude", "speed", "ad2", "rc1".
QString channelKey(Channel c);

// Whether the download carried the channel. The configuration record may say otherwise; the
// header is what came.
bool channelRecorded(const DownloadHeader& h, Channel c);
std::vector<Channel> recordedChannels(const DownloadHeader& h);
// The logger's count of the channel in a block.
unsigned rawValue(const DataBlock& b, Channel c);

// How the user reads a channel: value = count * scale + offset, shown with the unit.
struct ChannelUnit {
    double scale = 1.0;
    double offset = 0.0;
    QString unit;
    bool operator==(const ChannelUnit&) const = default;
    double value(unsigned raw) const { return raw * scale + offset; }
    bool isRaw() const { return scale == 1.0 && offset == 0.0 && unit.isEmpty(); }
};
using ChannelUnits = std::array<ChannelUnit, ChannelCount>;

constexpr int MaxUnitLength = 16;
// Why a unit cannot be used, in German; empty when it can. A scale of 0 would hide the channel.
QString unitError(const ChannelUnit& u);
// A decimal number as a user types it, with a comma or a point; no digit groups, no exponent.
std::optional<double> parseDecimal(const QString& text);
// A number as the user reads it: fixed decimals, the given decimal mark, never "-0".
QString formatNumber(double v, int decimals, QChar decimalMark = u',');
// A number for the user to edit: as many decimals as it has, no exponent, no trailing zeros.
QString plainNumber(double v, QChar decimalMark = u',');
// Decimals that show every value of the channel exactly: those of the scale and the offset
// (a count is an integer), at most 6.
int valueDecimals(const ChannelUnit& u);
// Decimals of a figure derived from the channel's values, a mean or a rate: one more than the
// values have.
int derivedDecimals(const ChannelUnit& u);
// "Höhe [m]", or the name alone without a unit.
QString channelTitle(Channel c, const ChannelUnit& u);

// Time labels: "m:ss" below an hour, "h:mm:ss" from an hour on, rounded to the decimals shown
// (so 59.96 s with one decimal is "1:00,0").
QString timeLabel(double seconds, int decimals = 0, QChar decimalMark = u',');
// A step between time ticks that gives about targetTicks ticks over span seconds: 1, 2, 5 times
// a power of ten below a second, then whole seconds and minutes a clock is read in.
double timeTickStep(double span, int targetTicks);
// Decimals a time label needs at that tick step.
int timeStepDecimals(double step);
// The title of a time axis whose labels, at those decimals, reach lastTick: "Zeit (min:s)", or
// "Zeit (h:min:s)" once a label shows hours.
QString timeAxisTitle(double lastTick, int decimals);

// A visible time span [lower, upper].
struct TimeSpan {
    double lower = 0;
    double upper = 0;
    bool operator==(const TimeSpan&) const = default;
};
// A view moved or zoomed by the user, kept within the flight [0, end] and no narrower than
// minSpan: a span too wide becomes the flight, one that runs off an end is moved back.
TimeSpan clampView(TimeSpan view, double end, double minSpan);

// Blocks first to last ordered and within the recording.
struct BlockRange {
    int first = 0;
    int last = 0;
    bool operator==(const BlockRange&) const = default;
};
BlockRange normalizedRange(int first, int last, int lastBlock);
// The block nearest to a time.
int blockAt(double seconds, long double period, int lastBlock);

struct ChannelStats {
    Channel channel;
    double minimum = 0;
    double maximum = 0;
    double mean = 0;
};

struct AltitudeStats {
    double gained = 0; // highest value minus the value at the range's start
    // Sum of the rises over one-second steps from the range's start; the last step may be
    // shorter, so that the rises less the falls are the range's end less its start.
    double totalClimb = 0;
    // Extremes of (h[i+n] - h[i]) / (n * period), n = max(1, round(1 / period)); none when the
    // range is shorter than n blocks. The sink rate is counted downwards.
    std::optional<double> maxClimbRate;
    std::optional<double> maxSinkRate;
};

struct RangeStats {
    BlockRange range;
    double start = 0;                      // seconds from the flight's start
    double duration = 0;                   // seconds from the first block to the last
    std::vector<ChannelStats> channels;    // the recorded ones
    std::optional<AltitudeStats> altitude; // when Höhe was recorded
};

// Blocks a one-second step spans.
int secondStep(long double period);
RangeStats rangeStats(const Recording& r, BlockRange range, const ChannelUnits& units);

// The line that reads out the time and every recorded channel at a block.
QString readoutText(const Recording& r, int block, const ChannelUnits& units);

// The spreadsheet file: a separator and a decimal mark that go together.
struct SpreadsheetFormat {
    QChar separator = u';';
    QChar decimalMark = u',';
    bool operator==(const SpreadsheetFormat&) const = default;
};
constexpr SpreadsheetFormat GermanSpreadsheet{u';', u','};
constexpr SpreadsheetFormat EnglishSpreadsheet{u',', u'.'};
// What a spreadsheet in that language expects: a decimal comma goes with ";".
SpreadsheetFormat spreadsheetFormatFor(const QLocale& locale);
// UTF-8 with a byte-order mark, CR LF line ends: "Zeit [s]" and a column per recorded channel
// (with its unit when one is set), then one row per block of the range, the time since the
// flight's start with three decimals and the values in the user's units.
QByteArray spreadsheetCsv(const Recording& r, BlockRange range, const ChannelUnits& units,
                          SpreadsheetFormat format);
// Any table as a spreadsheet file in spreadsheetCsv's form: UTF-8 with a byte-order mark, CR LF
// line ends, the header row first. A field holding the separator, a quote or a line break is
// quoted. The caller writes the numbers with format.decimalMark.
QByteArray spreadsheetTable(const QStringList& header, const QList<QStringList>& rows,
                            SpreadsheetFormat format);
