/*
 * Keeps the main window's flight and the flights compared with it, and works out their motor runs,
 * their places on a common time axis and the statistics of a chosen span. Setters change the state
 * first, then update() or updateAll() recomputes what depends on it, and the change bits they
 * return go to announce(), which emits the signals last, when everything fits together again.
 * Motor settings are layered: changes made here, given settings, those of the flight's model and
 * the user's default, the latter two read from an optional store.
 */
#include "app/analysis/AnalysisDocument.h"

#include "app/common/MotorSettings.h"
#include "flightdata/ChartGeometry.h"
#include "flightdata/Failure.h"
#include "flightdata/FlightFile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {
const QString NoFirstFlight =
    QStringLiteral("Der erste Flug eines Vergleichs ist der des Hauptfensters, und es zeigt noch "
                   "keinen. Bitte dort zuerst einen Flug öffnen oder einlesen.");

// An empty first path matches nothing, so a flight without a file is not taken for a duplicate.
bool sameFile(const QString& a, const QString& b) {
    return !a.isEmpty() && QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}
} // namespace

AnalysisDocument::AnalysisDocument(QObject* parent) : QObject(parent) {
    // One block is kept even without a flight, here and in setFlight(), because the statistics are
    // computed on flight_ either way.
    flight_.blocks.resize(1);
    rangeStats_ = ::rangeStats(flight_, range_, units_);
}

AnalysisDocument::~AnalysisDocument() = default;

// Called once the state is complete, as a slot may read any of it. Each signal goes out at most
// once per call, that of a new flight first.
void AnalysisDocument::announce(int changes) {
    if (changes & FlightChange) emit flightChanged();
    if (changes & UnitsChange) emit unitsChanged();
    if (changes & LaunchChange) emit launchChanged();
    if (changes & SpanChange) emit spanChanged();
    if (changes & StatisticsChange) emit statisticsChanged();
    if (changes & FlightsChange) emit flightsChanged();
}

void AnalysisDocument::setFlight(const Recording& flight, int first, int last, const QString& file,
                                 const QDateTime& time) {
    hasFlight_ = flight.lastBlock >= 0 && flight.blocks.size() >= size_t(flight.blockCount()) &&
                 !flight.blocks.empty();
    flight_ = hasFlight_ ? flight : Recording{};
    if (!hasFlight_) flight_.blocks.resize(1);
    flightFile_ = file;
    givenTime_ = time;
    findFlightTime();
    // With a store the changes belong to the flight shown; without one they are all there is
    // and stay.
    if (store_) {
        own_ = {};
        ownNoChannel_ = false;
    }
    mainShown_ = true;
    // Needs the new flight_ for its last block. span_ follows in update(), since spanFromRange_ is
    // set, and readMotorSettings() has to come before that because update() resolves only the
    // layers already read.
    range_ = normalizedRange(first, last, flight_.lastBlock);
    spanFromRange_ = true;
    readMotorSettings();
    announce(FlightChange | SpanChange | updateAll());
}

void AnalysisDocument::setFlightFile(const QString& file) {
    flightFile_ = file;
    findFlightTime();
    announce(FlightsChange | (readMotorSettings() ? update() : 0));
}

// Takes the first time it finds: the one given, the one in the archive name, then the file's
// modification time. Without them the time stays invalid and the source None.
void AnalysisDocument::findFlightTime() {
    flightTime_ = givenTime_;
    timeSource_ = flightTime_.isValid() ? TimeSource::Given : TimeSource::None;
    if (flightTime_.isValid() || flightFile_.isEmpty()) return;
    const QFileInfo file(flightFile_);
    flightTime_ = archiveNameTime(file.fileName());
    if (flightTime_.isValid()) {
        timeSource_ = TimeSource::ArchiveName;
        return;
    }
    if (file.exists()) {
        flightTime_ = file.lastModified();
        timeSource_ = TimeSource::FileModified;
    }
}

void AnalysisDocument::setRange(int first, int last) {
    range_ = normalizedRange(first, last, flight_.lastBlock);
    spanFromRange_ = true;
    span_ = spanOfRange();
    announce(SpanChange | computeStatistics());
}

// The span is now free of the block range, so update() leaves it alone until something sets
// spanFromRange_ again.
void AnalysisDocument::setSpan(TimeSpan span) {
    span_ = span;
    spanFromRange_ = false;
    announce(SpanChange | computeStatistics());
}

// The block range in time, shifted by the main flight's offset while comparing. With a period of
// 0.5, blocks 10 to 50 and an offset of 3 give 2 to 22.
TimeSpan AnalysisDocument::spanOfRange() const {
    const long double p = samplePeriod(flight_.header.rate);
    const double offset = comparing() ? mainOffset_.value_or(0) : 0;
    return {static_cast<double>(range_.first * p) - offset,
            static_cast<double>(range_.last * p) - offset};
}

void AnalysisDocument::setUnits(const ChannelUnits& units) {
    units_ = units;
    announce(UnitsChange | updateAll());
}

// The store.

void AnalysisDocument::setMotorSettingsStore(MotorSettingsStore* store) {
    // Not owned and may be null; the helpers that ask the store then answer with empty settings.
    store_ = store;
    readMotorSettings();
    announce(update());
}

QString AnalysisDocument::storedModel(const QString& file) const {
    return store_ ? store_->modelOf(file) : QString();
}

LaunchSettings AnalysisDocument::storedSettings(const QString& model) const {
    return store_ && !model.isEmpty() ? store_->modelSettings(model) : LaunchSettings{};
}

LaunchSettings AnalysisDocument::storedDefault() const {
    return store_ ? store_->userDefault() : LaunchSettings{};
}

AnalysisDocument::BookEntry AnalysisDocument::bookEntry() const {
    if (!store_) return {};
    return {storedModel(flightFile_), store_->placeOf(flightFile_)};
}

// Refreshes the copies of the store's settings for the main flight and those compared, and tells
// whether any differ. It neither recomputes nor emits; that is left to the callers.
bool AnalysisDocument::readMotorSettings() {
    const QString model = hasFlight_ ? storedModel(flightFile_) : QString();
    const LaunchSettings settings = storedSettings(model);
    const LaunchSettings defaults = storedDefault();
    bool changed = model != model_ || settings != modelSettings_ || defaults != userDefault_;
    for (Other& o : others_) {
        const QString m = storedModel(o.file);
        const LaunchSettings s = storedSettings(m);
        changed = changed || m != o.model || s != o.modelSettings;
        o.model = m;
        o.modelSettings = s;
    }
    model_ = model;
    modelSettings_ = settings;
    userDefault_ = defaults;
    return changed;
}

void AnalysisDocument::reloadMotorSettings() {
    if (readMotorSettings()) announce(update());
}

void AnalysisDocument::setGivenSettings(const LaunchSettings& given) {
    given_ = given;
    announce(update());
}

void AnalysisDocument::changeMotorSettings(const LaunchSettings& change, bool keep) {
    if (change.motorChannel) {
        own_.motorChannel = change.motorChannel;
        ownNoChannel_ = false;
    }
    if (change.threshold) own_.threshold = change.threshold;
    if (change.inverted) own_.inverted = change.inverted;
    announce(update());
    if (keep) keepMotorSettings();
}

void AnalysisDocument::chooseNoMotorChannel() {
    // An empty channel means "not set here" and would let a lower layer supply one, so having none
    // needs its own flag.
    own_.motorChannel.reset();
    ownNoChannel_ = true;
    announce(update());
    keepMotorSettings();
}

// The changes go over what is kept where they belong, so a setting changed elsewhere meanwhile
// and not here stays.
void AnalysisDocument::keepMotorSettings() {
    if (!store_ || (own_ == LaunchSettings{} && !ownNoChannel_)) return;
    readMotorSettings();
    // Chosen after the re-read, which may have changed model_. Without a model the change goes to
    // the user's default.
    LaunchSettings& layer = model_.isEmpty() ? userDefault_ : modelSettings_;
    LaunchSettings kept = layer;
    if (own_.motorChannel) kept.motorChannel = own_.motorChannel;
    if (ownNoChannel_) kept.motorChannel.reset();
    if (own_.threshold) kept.threshold = own_.threshold;
    if (own_.inverted) kept.inverted = own_.inverted;
    try {
        store_->store(flightFile_, kept);
    } catch (const Failure& e) {
        // The changes stay in own_, so they still apply and a later keepMotorSettings() tries them
        // again.
        emit failed(e.message());
        announce(update());
        return;
    }
    layer = kept;
    own_ = {};
    announce(update());
}

// The launches and the places.

int AnalysisDocument::update() {
    LaunchSettings top = given_;
    if (own_.motorChannel) top.motorChannel = own_.motorChannel;
    if (own_.threshold) top.threshold = own_.threshold;
    if (own_.inverted) top.inverted = own_.inverted;
    resolved_ = resolveLaunchSettings(top, modelSettings_, userDefault_);
    if (ownNoChannel_) {
        // Must follow the resolving, which may have filled in a channel from a lower layer.
        resolved_.values.motorChannel.reset();
        resolved_.sources.motorChannel = SettingSource::Option;
    }
    launch_ = hasFlight_ ? analyzeLaunch(flight_, resolved_.values, units_) : LaunchResult{};
    int changes = LaunchChange;
    // Before the span, because spanOfRange() subtracts the offset that placeFlights() sets.
    if (comparing()) placeFlights();
    if (spanFromRange_) {
        const TimeSpan span = spanOfRange();
        if (span.lower != span_.lower || span.upper != span_.upper) changes |= SpanChange;
        span_ = span;
    }
    // For a single flight the statistics depend on range and units, not on the motor settings, so
    // they are left as they are.
    if (comparing() || !others_.empty()) changes |= computeStatistics();
    if (!others_.empty()) changes |= FlightsChange;
    return changes;
}

// Makes sure the statistics are recomputed even where update() skips them, but not twice.
int AnalysisDocument::updateAll() {
    const int changes = update();
    return changes & StatisticsChange ? changes : changes | computeStatistics();
}

// Gives each flight the time that becomes zero on the common axis. A flight without one is left
// out with a reason: the analysis's own if no motor run was found, else that the motor runs to the
// end.
void AnalysisDocument::placeFlights() {
    const auto place = [this](const Recording& r, const LaunchResult& launch,
                              std::optional<double>& offset, QString& leftOut) {
        offset = alignmentTime(alignment_, r, launch);
        leftOut.clear();
        if (!offset)
            leftOut =
                QStringLiteral("kein Motor aus: %1")
                    .arg(launch.runs.empty() ? launch.reasonText
                                             : QStringLiteral("Der Motor läuft bis zum Ende der "
                                                              "Aufzeichnung."));
    };
    place(flight_, launch_, mainOffset_, mainLeftOut_);
    for (Other& o : others_) {
        // Each flight with its model's settings; without a store, with the main flight's.
        o.resolved =
            store_ ? resolveLaunchSettings(given_, o.modelSettings, userDefault_) : resolved_;
        o.launch = analyzeLaunch(o.flight, o.resolved.values, units_);
        place(o.flight, o.launch, o.offset, o.leftOut);
    }
}

int AnalysisDocument::computeStatistics() {
    rangeStats_ = ::rangeStats(flight_, range_, units_);
    if (!comparing()) {
        mainStats_.reset();
        for (Other& o : others_)
            o.stats.reset();
        return StatisticsChange;
    }
    // No result for a flight that is hidden, could not be placed or has no blocks in the span.
    const auto statsOf = [this](const Recording& r, std::optional<double> offset, bool shown) {
        std::optional<RangeStats> stats;
        if (!shown || !offset) return stats;
        if (const std::optional<BlockRange> blocks = blocksWithin(r, *offset, span_))
            stats = ::rangeStats(r, *blocks, units_);
        return stats;
    };
    mainStats_ = statsOf(flight_, mainOffset_, mainShown_);
    for (Other& o : others_)
        o.stats = statsOf(o.flight, o.offset, o.shown);
    return StatisticsChange;
}

std::optional<TimeSpan> AnalysisDocument::commonSpan() const {
    if (!comparing()) return std::nullopt;
    std::vector<AlignedFlight> placed;
    for (int i = 0; i < flightCount(); ++i) {
        const FlightFacts f = flightFacts(i);
        // Hidden or unplaced flights do not count for the common range. Last block 100 at a period
        // of 0.5 gives a length of 50.
        if (f.shown && f.offset)
            placed.push_back({*f.offset, static_cast<double>(f.flight->lastBlock *
                                                             samplePeriod(f.flight->header.rate))});
    }
    return commonRange(placed);
}

// Index 0 is the main flight; index 2 reads others_[1].
const std::optional<RangeStats>& AnalysisDocument::spanStats(int i) const {
    return i <= 0 ? mainStats_ : others_[static_cast<size_t>(i - 1)].stats;
}

// Flights compared.

AnalysisDocument::FlightFacts AnalysisDocument::flightFacts(int i) const {
    // The pointers lead into this object, so facts about a compared flight must not be kept across
    // adding or removing flights.
    if (i <= 0)
        return {&flight_,    flightFile_,  flightTime_, model_, &launch_,
                mainOffset_, mainLeftOut_, mainShown_,  0,      &resolved_};
    const Other& o = others_[static_cast<size_t>(i - 1)];
    return {&o.flight, o.file,    o.time,  o.model, &o.launch,
            o.offset,  o.leftOut, o.shown, o.style, &o.resolved};
}

void AnalysisDocument::setComparedAlone(bool alone) {
    comparedAlone_ = alone;
    announce(updateAll());
}

void AnalysisDocument::removeFlight(int i) {
    if (i < 1 || i >= flightCount()) return;
    others_.erase(others_.begin() + (i - 1));
    if (others_.empty()) {
        endComparison();
        return;
    }
    announce(FlightsChange | update());
}

// Back to the main window's flight alone, on its own time and with its range.
void AnalysisDocument::endComparison() {
    // A hidden main flight would leave nothing to see, and outside a comparison update() does not
    // set the offset and the reason anew.
    mainShown_ = true;
    mainOffset_ = 0.0;
    mainLeftOut_.clear();
    spanFromRange_ = true;
    announce(FlightsChange | SpanChange | updateAll());
}

void AnalysisDocument::setFlightShown(int i, bool shown) {
    if (i < 0 || i >= flightCount()) return;
    if (i == 0)
        mainShown_ = shown;
    else
        others_[static_cast<size_t>(i - 1)].shown = shown;
    announce(FlightsChange | update());
}

void AnalysisDocument::setAlignment(Alignment a) {
    if (a == alignment_) return;
    alignment_ = a;
    // Another alignment moves the zero of the time axis, so a span chosen before would cover other
    // moments; it starts again from the block range.
    spanFromRange_ = true;
    announce(FlightsChange | update());
}

QString AnalysisDocument::addFlightFile(const QString& path) {
    const QString why = addFile(path);
    if (why.isEmpty()) announce(FlightsChange | update());
    return why;
}

QStringList AnalysisDocument::addFlightFiles(const QStringList& paths) {
    if (!hasFlight_) return {NoFirstFlight};
    QStringList problems;
    bool added = false;
    for (const QString& path : paths) {
        // The main window's flight among those chosen is the first already.
        if (sameFile(flightFile_, path)) continue;
        const QString why = addFile(path);
        if (why.isEmpty())
            added = true;
        else
            problems << why;
    }
    if (added) announce(FlightsChange | update());
    return problems;
}

// Returns why the file was not added, empty on success. The checks that need no reading come
// first, and announcing is left to the caller, so several files cost one update.
QString AnalysisDocument::addFile(const QString& path) {
    const QString name = QDir::toNativeSeparators(path);
    if (!hasFlight_) return NoFirstFlight;
    const QFileInfo file(path);
    if (sameFile(flightFile_, path) ||
        std::any_of(others_.begin(), others_.end(),
                    [&](const Other& o) { return sameFile(o.file, path); }))
        return QStringLiteral("%1 ist schon im Vergleich.").arg(name);
    if (flightCount() >= MaxFlights)
        return QStringLiteral("%1 wurde nicht hinzugefügt: Es lassen sich höchstens %2 Flüge "
                              "vergleichen.")
            .arg(name)
            .arg(MaxFlights);
    const auto read = readFlightFile(path);
    if (const auto* error = std::get_if<FlightFileError>(&read))
        return QStringLiteral("%1 ist keine Flugaufzeichnung von Wolkenbuch und wurde nicht "
                              "hinzugefügt.\n%2")
            .arg(name, error->text());
    QDateTime time = archiveNameTime(file.fileName());
    if (!time.isValid()) time = file.lastModified();
    insert(std::get<Recording>(read), file.absoluteFilePath(), time);
    return {};
}

void AnalysisDocument::addFlight(const Recording& flight, const QString& file,
                                 const QDateTime& time) {
    insert(flight, file, time);
    announce(FlightsChange | update());
}

void AnalysisDocument::insert(const Recording& flight, const QString& file, const QDateTime& time) {
    Other o;
    o.flight = flight;
    o.file = file;
    o.time = time;
    // A flight keeps its line style while others come and go.
    for (int style = 1; style < MaxFlights; ++style)
        if (std::none_of(others_.begin(), others_.end(),
                         [&](const Other& other) { return other.style == style; })) {
            o.style = style;
            break;
        }
    // Read here, because update() works with the stored copies and does not ask the store.
    o.model = storedModel(o.file);
    o.modelSettings = storedSettings(o.model);
    // The first flight added starts the comparison on the main range; later ones leave a chosen
    // span alone.
    if (others_.empty()) spanFromRange_ = true;
    others_.push_back(std::move(o));
}
