// "analyse": what the analysis window shows of each flight file, for the whole flight, with the
// motor runs of an electric glider's launch: as German text for people, as JSON for scripts.
// The figures come from the window's own AnalysisDocument, one per flight, or one for the
// flights compared with --align.
#include "app/analysis/AnalysisDocument.h"
#include "app/cli/CommandLine.h"
#include "app/cli/CommandLineParts.h"
#include "app/common/ChannelUnits.h"
#include "app/common/FlightLibrary.h"
#include "app/common/MotorSettings.h"
#include "flightdata/ChartGeometry.h"
#include "flightdata/Comparison.h"
#include "flightdata/FlightAnalysis.h"
#include "flightdata/FlightFile.h"
#include "flightdata/LaunchAnalysis.h"

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <cmath>
#include <variant>

namespace cli {
namespace {
// The settings the options give; an error in German when they cannot be used.
std::optional<LaunchSettings> givenSettings(const QCommandLineParser& p, QString& error) {
    // Only the fields whose option is present are assigned below; the others keep what a new
    // LaunchSettings holds. The first bad option ends the check, so at most one error is reported.
    LaunchSettings s;
    // Lowered before the lookup, so RC2 works as well as rc2. An empty value counts as not given.
    // The direction further down is compared as typed, so "Inverted" is refused.
    const QString motor = p.value(QStringLiteral("motor")).toLower();
    if (!motor.isEmpty()) {
        static const QStringList names{QStringLiteral("rc1"), QStringLiteral("rc2"),
                                       QStringLiteral("rc3"), QStringLiteral("rc4")};
        const qsizetype i = names.indexOf(motor);
        if (i < 0) {
            error = QStringLiteral("--motor: rc1, rc2, rc3 oder rc4.");
            return std::nullopt;
        }
        // The place in the list is the zero-based channel number: "rc3" is found at 2 and becomes
        // rcChannel(2). The names must therefore stay in channel order.
        s.motorChannel = rcChannel(int(i));
    }
    // Tested with isSet and not for empty text: an empty threshold fails in toInt and is reported,
    // where an empty motor or direction is passed over.
    if (p.isSet(QStringLiteral("threshold"))) {
        bool ok = false;
        const int t = p.value(QStringLiteral("threshold")).toInt(&ok);
        // Both ends are allowed: 0 and 255 pass, while -1, 256 and "12.5" are refused, the last
        // because toInt clears ok.
        if (!ok || t < 0 || t > 255) {
            error = QStringLiteral("--threshold: eine Zahl von 0 bis 255.");
            return std::nullopt;
        }
        s.threshold = t;
    }
    const QString direction = p.value(QStringLiteral("direction"));
    if (!direction.isEmpty()) {
        if (direction != QStringLiteral("normal") && direction != QStringLiteral("inverted")) {
            error = QStringLiteral("--direction: normal oder inverted.");
            return std::nullopt;
        }
        s.inverted = direction == QStringLiteral("inverted");
    }
    return s;
}

QString channelKeyOf(const std::optional<Channel>& c) {
    return c ? channelKey(*c) : QString();
}

// A flight's figures as its document holds them.
struct Figures {
    // All members but alignedAt are references into the caller's file list and document. A Figures
    // is built for one call of Output::figures and must not be kept beyond it, because the
    // document may be gone by then.
    const QString& file;
    const Recording& flight;
    const RangeStats& stats; // of the whole flight, or of its stretch in the common range
    const ResolvedLaunchSettings& settings;
    const LaunchResult& launch;
    std::optional<double> alignedAt; // compared with others: its own time of the common time 0
};

// Every flight gets the same keys, with null where a value is missing, so a script need not test
// whether a key exists. Entries for errors and left-out flights are built in Output and have other
// keys.
QJsonObject jsonOf(const Figures& a, const ChannelUnits& units) {
    // The unit table is indexed by channelIndex. The altitude's entry is the one written as the
    // flight's top-level "unit"; each channel carries its own unit beside its figures.
    const ChannelUnit& alt = units[size_t(channelIndex(Channel::Altitude))];
    QJsonArray channels;
    for (const ChannelStats& c : a.stats.channels)
        channels.append(QJsonObject{
            {QStringLiteral("channel"), channelKey(c.channel)},
            {QStringLiteral("unit"), units[size_t(channelIndex(c.channel))].unit},
            {QStringLiteral("minimum"), jsonNumber(c.minimum)},
            {QStringLiteral("maximum"), jsonNumber(c.maximum)},
            {QStringLiteral("mean"), jsonNumber(c.mean)},
        });
    QJsonArray runs;
    for (const MotorRun& r : a.launch.runs)
        runs.append(QJsonObject{
            {QStringLiteral("startBlock"), r.startBlock},
            {QStringLiteral("stopBlock"),
             r.stopBlock ? QJsonValue(*r.stopBlock) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("start"), jsonNumber(r.startTime, 4)},
            {QStringLiteral("runTime"), jsonNumber(r.runTime, 4)},
            {QStringLiteral("heightAtStop"), jsonNumber(r.heightAtStop)},
            {QStringLiteral("startHeight"), jsonNumber(r.startHeight)},
            {QStringLiteral("maxBlock"), r.maxBlock},
            {QStringLiteral("maxTime"), jsonNumber(r.maxTime, 4)},
            {QStringLiteral("points"), jsonNumber(r.points, 2)},
            {QStringLiteral("flags"),
             QJsonObject{{QStringLiteral("runOver30s"), r.longMotorRun},
                         {QStringLiteral("restart"), r.restart},
                         {QStringLiteral("coarseSampling"), r.coarseSampling}}},
        });
    // Empty when there are no altitude statistics; the four climb values then all become null
    // together.
    const std::optional<AltitudeStats>& h = a.stats.altitude;
    // Direction and motor source say something only about a chosen motor channel, so without one
    // both are written as null. The threshold is an optional of its own and is tested by itself.
    const bool motor = a.settings.values.motorChannel.has_value();
    // QJsonObject keeps its keys sorted, so the order of this list does not decide the order in
    // the output. "reason" is filled only when there are no runs, while "reasonKey" follows
    // launch.reason alone.
    return {
        {QStringLiteral("file"), a.file},
        {QStringLiteral("blocks"), a.flight.blockCount()},
        {QStringLiteral("sampleInterval"),
         jsonNumber(double(samplePeriod(a.flight.header.rate)), 4)},
        {QStringLiteral("duration"), jsonNumber(a.stats.duration, 4)},
        {QStringLiteral("unit"), alt.unit},
        {QStringLiteral("channels"), channels},
        {QStringLiteral("heightGained"), h ? jsonNumber(h->gained) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("totalClimb"),
         h ? jsonNumber(h->totalClimb) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("maxClimbRate"),
         h ? jsonNumber(h->maxClimbRate) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("maxSinkRate"),
         h ? jsonNumber(h->maxSinkRate) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("motor"), jsonText(channelKeyOf(a.settings.values.motorChannel))},
        {QStringLiteral("direction"),
         motor
             ? QJsonValue(a.launch.inverted ? QStringLiteral("inverted") : QStringLiteral("normal"))
             : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("threshold"),
         a.launch.threshold ? QJsonValue(*a.launch.threshold) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("motorSource"),
         motor ? QJsonValue(settingSourceKey(a.settings.sources.motorChannel))
               : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("reason"),
         a.launch.runs.empty() ? jsonText(a.launch.reasonText) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("reasonKey"), a.launch.reason ? QJsonValue(noRunReasonKey(*a.launch.reason))
                                                      : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("motorRuns"), runs},
        {QStringLiteral("alignedAt"), jsonNumber(a.alignedAt, 4)},
        {QStringLiteral("firstBlock"), a.stats.range.first},
        {QStringLiteral("lastBlock"), a.stats.range.last},
    };
}

// The extra decimals come on top of those the unit asks for: a unit with 1 decimal and
// extraDecimals 1 gives 2. Without a unit the bare number is returned, with no trailing space.
QString withUnit(double v, const ChannelUnit& u, int extraDecimals = 0) {
    const QString n = formatNumber(v, valueDecimals(u) + extraDecimals);
    return u.unit.isEmpty() ? n : n + QLatin1Char(' ') + u.unit;
}

void printText(const Figures& a, const ChannelUnits& units) {
    const ChannelUnit& alt = units[size_t(channelIndex(Channel::Altitude))];
    // The block count is that of the whole recording, but the duration comes from the statistics.
    // For a compared flight it is thus the length of the common stretch, which the line on the
    // common range repeats with its blocks.
    out(QStringLiteral("%1: %2 Blöcke, Abtastintervall %3 s, Dauer %4\n")
            .arg(a.file)
            .arg(a.flight.blockCount())
            .arg(formatNumber(double(samplePeriod(a.flight.header.rate)), 4))
            .arg(timeLabel(a.stats.duration, 2)));
    for (const ChannelStats& c : a.stats.channels) {
        // Titles are padded to 12 characters to line up the columns; a longer title is not cut and
        // pushes its own line to the right. The mean gets one decimal more than the extremes.
        const ChannelUnit& u = units[size_t(channelIndex(c.channel))];
        out(QStringLiteral("  %1  Minimum %2, Maximum %3, Mittel %4\n")
                .arg(channelTitle(c.channel, u).leftJustified(12))
                .arg(withUnit(c.minimum, u), withUnit(c.maximum, u), withUnit(c.mean, u, 1)));
    }
    if (const std::optional<AltitudeStats>& h = a.stats.altitude) {
        // A unit "m" gives "m/s"; with no unit the rate still reads "/s", so it cannot be taken
        // for a height.
        const QString rate =
            alt.unit.isEmpty() ? QStringLiteral("/s") : alt.unit + QStringLiteral("/s");
        // A rate can be missing although the other altitude figures exist; it is then shown as a
        // dash, so the line keeps its form.
        const auto perSecond = [&](std::optional<double> v) {
            return v ? formatNumber(*v, valueDecimals(alt) + 1) + QLatin1Char(' ') + rate
                     : QStringLiteral("–");
        };
        out(QStringLiteral("  Höhengewinn %1, Gesamtanstieg %2, höchste Steigrate %3, höchste "
                           "Sinkrate %4\n")
                .arg(withUnit(h->gained, alt), withUnit(h->totalClimb, alt),
                     perSecond(h->maxClimbRate), perSecond(h->maxSinkRate)));
    }
    // Set only by analyseAligned; a flight analysed alone passes nullopt and gets no such line.
    if (a.alignedAt)
        out(QStringLiteral("  Im gemeinsamen Bereich: Blöcke %1 bis %2, Dauer %3\n")
                .arg(a.stats.range.first)
                .arg(a.stats.range.last)
                .arg(timeLabel(a.stats.duration, 2)));
    // Returning here is what makes it safe to dereference motorChannel in the lines that follow.
    if (!a.settings.values.motorChannel) {
        out(QStringLiteral("  Keine Motorläufe: %1\n").arg(a.launch.reasonText));
        return;
    }
    // Indexed by the numeric value of the source enum, so the three texts must stay in the order
    // of its values, and a new source needs a text here.
    static const QString sources[] = {QStringLiteral("Option"), QStringLiteral("Modell"),
                                      QStringLiteral("Vorgabe")};
    out(QStringLiteral("  Motor %1 (aus %2), Schwelle %3, %4\n")
            .arg(channelName(*a.settings.values.motorChannel),
                 sources[int(a.settings.sources.motorChannel)],
                 a.launch.threshold ? QString::number(*a.launch.threshold) : QStringLiteral("–"),
                 a.launch.inverted ? QStringLiteral("umgekehrt") : QStringLiteral("normal")));
    // A motor channel is set but no run was found: the reason follows the motor line, and the loop
    // below has nothing to print.
    if (a.launch.runs.empty())
        out(QStringLiteral("  Keine Motorläufe: %1\n").arg(a.launch.reasonText));
    int n = 0;
    for (const MotorRun& r : a.launch.runs) {
        QStringList parts{QStringLiteral("Start %1").arg(timeLabel(r.startTime, 2))};
        // No run time means that the motor was still running when the recording ended. Height at
        // motor off and points are likewise optional and are dropped from the line when missing,
        // so the number of parts varies from run to run.
        parts << (r.runTime ? QStringLiteral("Laufzeit %1 s").arg(formatNumber(*r.runTime, 2))
                            : QStringLiteral("läuft bis zum Ende"));
        if (r.heightAtStop)
            parts << QStringLiteral("Höhe bei Motor aus %1").arg(withUnit(*r.heightAtStop, alt));
        parts << QStringLiteral("Starthöhe %1").arg(withUnit(r.startHeight, alt))
              << QStringLiteral("Maximum bei %1").arg(timeLabel(r.maxTime, 2));
        if (r.points) parts << QStringLiteral("%1 Punkte Abzug").arg(formatNumber(*r.points, 2));
        parts << launchFlagTexts(r);
        out(QStringLiteral("  Motorlauf %1: %2\n").arg(++n).arg(parts.join(QStringLiteral(", "))));
    }
}

// Where the flights go: into one JSON document, or as text each as it comes.
class Output {
  public:
    // The units are held by reference, so they must outlive the Output; runAnalyse declares them
    // first.
    Output(bool json, const ChannelUnits& units) : json_(json), units_(units) {}

    // One bad file does not stop the others, but the status stays changed: with three files of
    // which the second is bad, two are analysed and the command ends with ExitNoFlight. As text
    // the message goes out without the file's name added, so callers must put it into the text.
    void error(const QString& file, const QString& text) {
        status = ExitNoFlight;
        if (json_)
            flights_.append(
                QJsonObject{{QStringLiteral("file"), file}, {QStringLiteral("error"), text}});
        else
            err(text + QLatin1Char('\n'));
    }
    // Being left out of the comparison is a result and not a failure: it goes to standard output
    // and leaves the status alone.
    void leftOut(const QString& file, const QString& why) {
        if (json_)
            flights_.append(
                QJsonObject{{QStringLiteral("file"), file}, {QStringLiteral("leftOut"), why}});
        else
            out(QStringLiteral("%1: nicht verglichen, %2\n").arg(file, why));
    }
    void figures(const Figures& f) {
        if (json_)
            flights_.append(jsonOf(f, units_));
        else
            printText(f, units_);
    }
    // Compared: the range every flight covers, before the flights.
    void common(Alignment align, const QString& option, const std::optional<TimeSpan>& range) {
        // For JSON the range is only stored here and written by finish. The option goes in as the
        // user's own word, "start" or "motor-stop"; no common range becomes null.
        if (json_) {
            doc_[QStringLiteral("align")] = option;
            doc_[QStringLiteral("commonRange")] =
                range
                    ? QJsonValue(QJsonObject{{QStringLiteral("from"), jsonNumber(range->lower, 4)},
                                             {QStringLiteral("to"), jsonNumber(range->upper, 4)}})
                    : QJsonValue(QJsonValue::Null);
            return;
        }
        out(range ? QStringLiteral("Gemeinsamer Bereich (%1): %2 bis %3\n")
                        .arg(align == Alignment::Start ? QStringLiteral("am Start")
                                                       : QStringLiteral("am Motor aus"),
                             timeLabel(range->lower, 2), timeLabel(range->upper, 2))
                  : QStringLiteral("Die Flüge haben keinen gemeinsamen Bereich.\n"));
    }
    // The JSON document, once every flight is in.
    void finish() {
        // As text, each flight has already been written when it came in.
        if (!json_) return;
        // A QJsonArray is copied by value, so it goes into the document only now; put in earlier,
        // it would lack the flights appended afterwards.
        doc_[QStringLiteral("flights")] = flights_;
        out(QString::fromUtf8(QJsonDocument(doc_).toJson(QJsonDocument::Indented)));
    }

    // Read by runAnalyse after the last flight; only error changes it.
    int status = ExitOk;

  private:
    bool json_;
    const ChannelUnits& units_;
    QJsonArray flights_;
    QJsonObject doc_;
};

// What the command line gives every flight's document.
struct Setup {
    ChannelUnits units;
    // Borrowed: it points to the library that lives in runAnalyse, which must outlast every
    // document the setup is applied to.
    MotorSettingsStore* store;
    LaunchSettings given;

    // Both ways of analysing call this on a new document before any flight goes in, so that all
    // documents work with the same units and motor settings.
    void apply(AnalysisDocument& doc) const {
        doc.setUnits(units);
        doc.setMotorSettingsStore(store);
        doc.setGivenSettings(given);
    }
};

// The flight in the file, or why it is none.
std::variant<Recording, QString> readFlight(const QString& file) {
    // Not const, because the recording is moved out at the end; from a const variant it would be
    // copied.
    auto read = readFlightFile(file);
    if (const auto* why = std::get_if<FlightFileError>(&read))
        return QStringLiteral("%1 ist keine Flugaufzeichnung von Wolkenbuch. %2")
            .arg(file, why->text());
    return std::get<Recording>(std::move(read));
}

// Settings the flight cannot be read with.
bool unusable(const LaunchResult& launch) {
    // Only these two reasons make the file an error. With any other reason, or none, the flight
    // still has figures worth showing, and the reason is printed with them. An empty reason
    // compares unequal to both.
    return launch.reason == NoRunReason::ChannelNotRecorded ||
           launch.reason == NoRunReason::InvalidSettings;
}

// Each flight whole in a document of its own, written and dropped before the next.
void analyseEach(const QStringList& files, const Setup& setup, Output& output) {
    for (const QString& file : files) {
        const auto read = readFlight(file);
        if (const auto* why = std::get_if<QString>(&read)) {
            output.error(file, *why);
            continue;
        }
        const Recording& flight = std::get<Recording>(read);
        AnalysisDocument doc;
        setup.apply(doc);
        // Blocks are counted from 0 and lastBlock is itself part of the range, so this covers the
        // whole flight.
        doc.setFlight(flight, 0, flight.lastBlock, file);
        // Known only after setFlight, since the launch result depends on the flight as well as on
        // the settings. The figures passed below refer into doc and are used up before it goes out
        // of scope.
        if (unusable(doc.launch()))
            output.error(file, QStringLiteral("%1: %2").arg(file, doc.launch().reasonText));
        else
            output.figures({file, doc.flight(), doc.rangeStats(), doc.launchSettings(),
                            doc.launch(), std::nullopt});
    }
}

// The flights that can be analysed compared in one document: time 0 is the same moment of
// every flight, and each flight's figures are of the stretch every flight covers.
void analyseAligned(const QStringList& files, const Setup& setup, Alignment align,
                    const QString& option, Output& output) {
    AnalysisDocument group;
    setup.apply(group);
    group.setAlignment(align);
    group.setComparedAlone(true);
    // Each file's place in the document, or why it is not there.
    std::vector<std::variant<int, QString>> places;
    // Every path through this loop adds exactly one place, which keeps places[k] in step with
    // files[k]. For a good, a bad and a good file the places are 0, the error text and 1.
    for (const QString& file : files) {
        const auto read = readFlight(file);
        if (const auto* why = std::get_if<QString>(&read)) {
            places.emplace_back(*why);
            continue;
        }
        const Recording& flight = std::get<Recording>(read);
        {
            // A trial document of its own shows whether the settings fit this flight, so that an
            // unusable one never gets into the group. The inner block drops it before the flight
            // is added.
            AnalysisDocument alone;
            setup.apply(alone);
            alone.setFlight(flight, 0, flight.lastBlock, file);
            if (unusable(alone.launch())) {
                places.emplace_back(QStringLiteral("%1: %2").arg(file, alone.launch().reasonText));
                continue;
            }
        }
        // The first usable flight, not necessarily the first file, becomes the document's own; the
        // later ones are added to it.
        if (group.hasFlight())
            group.addFlight(flight, file, QDateTime());
        else
            group.setFlight(flight, 0, flight.lastBlock, file);
        // The flight just put in is the last one, so its index is the count less one.
        places.emplace_back(group.flightCount() - 1);
    }
    // Asked only after the last flight is in, because each further flight can narrow the common
    // range. The span has to be set before spanStats is read below.
    const std::optional<TimeSpan> common = group.commonSpan();
    if (common) group.setSpan(*common);
    output.common(align, option, common);
    // A second pass in the order of the command line: the range had to be known first, so errors
    // found while reading are reported only now, each at its file's place.
    for (qsizetype k = 0; k < files.size(); ++k) {
        const QString& file = files[k];
        if (const auto* why = std::get_if<QString>(&places[size_t(k)])) {
            output.error(file, *why);
            continue;
        }
        const int i = std::get<int>(places[size_t(k)]);
        const AnalysisDocument::FlightFacts f = group.flightFacts(i);
        const std::optional<RangeStats>& stats = group.spanStats(i);
        // The checks go from the particular to the general: without an offset the flight has no
        // moment to line up, and the motor channel tells which reason applies. Only then does a
        // missing common range, or no block of this flight inside it, count.
        if (!f.offset)
            output.leftOut(file, f.settings->values.motorChannel
                                     ? QStringLiteral("kein Motor-aus im Flug")
                                     : QStringLiteral("kein Motorkanal eingestellt"));
        else if (!common || !stats)
            output.leftOut(file, QStringLiteral("kein Block im gemeinsamen Bereich"));
        else
            output.figures({file, *f.flight, *stats, *f.settings, *f.launch, f.offset});
    }
}
} // namespace

int runAnalyse(const QCommandLineParser& p, const QStringList& files) {
    // Every option is checked before the first flight is read, so a usage error never follows
    // partial output.
    if (files.isEmpty()) return usage(QStringLiteral("analyse braucht mindestens eine Flugdatei."));
    QString error;
    const std::optional<LaunchSettings> given = givenSettings(p, error);
    if (!given) return usage(error);
    const std::unique_ptr<QSettings> settings = userSettings();
    const ChannelUnits units = loadChannelUnits(*settings).units;
    // The book's models and their motor settings, as the window has them.
    FlightLibrary library(archiveFolderOption(p));
    // An empty value means no comparison, and each flight is analysed alone; any other unknown
    // word is a usage error.
    const QString alignOption = p.value(QStringLiteral("align"));
    std::optional<Alignment> align;
    if (alignOption == QStringLiteral("start"))
        align = Alignment::Start;
    else if (alignOption == QStringLiteral("motor-stop"))
        align = Alignment::MotorStop;
    else if (!alignOption.isEmpty())
        return usage(QStringLiteral("--align: start oder motor-stop."));
    // The units are copied into the setup, but the library is passed by address, so it must stay
    // in scope until the analysis is done.
    const Setup setup{units, &library, *given};
    Output output(p.isSet(QStringLiteral("json")), units);
    if (align)
        analyseAligned(files, setup, *align, alignOption, output);
    else
        analyseEach(files, setup, output);
    // Needed even when every file failed: in JSON mode nothing, errors included, has been written
    // until this call.
    output.finish();
    return output.status;
}
} // namespace cli
