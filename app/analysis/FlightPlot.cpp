#include "app/analysis/FlightPlot.h"

#include "flightdata/ChartGeometry.h"

#include <QWindow>
#include <algorithm>
#include <cmath>

namespace {
// The width of a Shift-drag below which it counts as a click and marks nothing.
constexpr double MarkThreshold = 3;
// Each key press or wheel step zooms by this factor.
constexpr double ZoomStep = 1.5;
constexpr double PanStep = 0.1;
// How near to the threshold line a press takes hold of it, in pixels.
constexpr double ThresholdGrip = 4;
// Room above the highest point of the altitude for the start height written beside it.
constexpr double LabelHeadroom = 0.25;

} // namespace

// Minutes and seconds on the time axis, with sub ticks at steps a clock is read in.
class FlightPlot::TimeTicker : public QCPAxisTicker {
  protected:
    double getTickStep(const QCPRange& range) override {
        step_ = timeTickStep(range.size(), tickCount());
        return step_;
    }
    int getSubTickCount(double step) override {
        struct Sub {
            double step;
            int count;
        };
        static constexpr Sub Subs[] = {{15, 2},   {30, 2},   {60, 5},    {120, 3},
                                       {300, 4},  {600, 1},  {900, 2},   {1800, 2},
                                       {3600, 3}, {7200, 3}, {10800, 2}, {21600, 5}};
        for (const Sub& s : Subs)
            if (std::abs(step - s.step) < 1e-6) return s.count;
        const double mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
        return std::abs(mantissa - 2) < 1e-6 ? 1 : 4;
    }
    QString getTickLabel(double tick, const QLocale&, QChar, int) override {
        return timeLabel(tick, timeStepDecimals(step_));
    }

  public:
    // The axis that shows the labels is titled after them: hours appear only on a long flight.
    void generate(const QCPRange& range, const QLocale& locale, QChar formatChar, int precision,
                  QVector<double>& ticks, QVector<double>* subTicks,
                  QVector<QString>* tickLabels) override {
        QCPAxisTicker::generate(range, locale, formatChar, precision, ticks, subTicks, tickLabels);
        if (!tickLabels || !labelled) return;
        double last = 0;
        for (double t : ticks)
            if (range.contains(t)) last = std::max(last, t);
        labelled->setLabel(timeAxisTitle(last, timeStepDecimals(step_)));
    }
    QCPAxis* labelled = nullptr;

  private:
    double step_ = 1;
};

namespace {
QColor channelColor(Channel c, bool dark) {
    static const QColor Light[ChannelCount] = {{0, 90, 200},   {210, 95, 0},  {0, 135, 60},
                                               {145, 50, 180}, {200, 30, 60}, {0, 130, 140},
                                               {120, 85, 30}};
    static const QColor Dark[ChannelCount] = {{110, 175, 255}, {255, 165, 70},  {95, 215, 125},
                                              {205, 150, 255}, {255, 115, 135}, {85, 215, 225},
                                              {215, 185, 125}};
    return (dark ? Dark : Light)[channelIndex(c)];
}

QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(static_cast<float>(a.redF() * (1 - t) + b.redF() * t),
                            static_cast<float>(a.greenF() * (1 - t) + b.greenF() * t),
                            static_cast<float>(a.blueF() * (1 - t) + b.blueF() * t));
}

void placeAcrossTrack(QCPItemPosition* p, QCPAxisRect* rect) {
    p->setAxes(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
    p->setAxisRect(rect);
    p->setTypeX(QCPItemPosition::ptPlotCoords);
    p->setTypeY(QCPItemPosition::ptAxisRectRatio);
}

void placeAlongTrack(QCPItemPosition* p, QCPAxisRect* rect) {
    p->setAxes(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
    p->setAxisRect(rect);
    p->setTypeX(QCPItemPosition::ptAxisRectRatio);
    p->setTypeY(QCPItemPosition::ptPlotCoords);
}

// A band hatched with lines: a pattern brush is drawn in the device's pixels, too fine to see
// on paper, while lines scale with the chart.
class HatchedRect : public QCPItemRect {
  public:
    using QCPItemRect::QCPItemRect;
    QPen hatch;

  protected:
    void draw(QCPPainter* painter) override {
        QCPItemRect::draw(painter);
        const QRectF r =
            QRectF(topLeft->pixelPosition(), bottomRight->pixelPosition()).normalized();
        if (r.isEmpty() || hatch.style() == Qt::NoPen) return;
        constexpr double Spacing = 8;
        painter->save();
        painter->setClipRect(r, Qt::IntersectClip);
        painter->setPen(hatch);
        // On a grid of the chart's own, so that bands side by side hatch alike.
        for (double x = std::floor((r.left() - r.height()) / Spacing) * Spacing; x < r.right();
             x += Spacing)
            painter->drawLine(QLineF(x, r.bottom(), x + r.height(), r.top()));
        painter->restore();
    }
};

// The launch in colours that stay apart from the tracks' and from each other in grey print:
// a light warm band, a dark red stop (solid) and end of the 10 s (dashed).
QColor motorBandColor(bool dark) {
    return dark ? QColor(255, 170, 60, 60) : QColor(240, 150, 30, 70);
}
QColor stopColor(bool dark) {
    return dark ? QColor(255, 125, 110) : QColor(165, 30, 30);
}
QColor thresholdColor(bool dark) {
    return dark ? QColor(255, 180, 80) : QColor(200, 100, 0);
}
} // namespace

FlightPlot::FlightPlot(QWidget* parent) : QCustomPlot(parent) {
    setObjectName(QStringLiteral("flightPlot"));
    QLocale german(QLocale::German, QLocale::Germany);
    german.setNumberOptions(QLocale::OmitGroupSeparator);
    setLocale(german);
    // Pixel sizes scale with any painter, so the printout's text keeps its size on paper.
    QFont f = font();
    f.setPixelSize(QFontInfo(f).pixelSize());
    setFont(f);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    setAntialiasedElements(QCP::aePlottables);
    plotLayout()->clear();
    plotLayout()->setRowSpacing(0);
    addLayer(QStringLiteral("band"), layer(QStringLiteral("grid")), QCustomPlot::limAbove);
    bandLayer_ = layer(QStringLiteral("band"));
    // The cursor has a buffer of its own: moving it redraws nothing else.
    addLayer(QStringLiteral("cursor"), layer(QStringLiteral("overlay")), QCustomPlot::limAbove);
    cursorLayer_ = layer(QStringLiteral("cursor"));
    cursorLayer_->setMode(QCPLayer::lmBuffered);
    timeTicker_.reset(new TimeTicker);
    applyColors(palette());
}

long double FlightPlot::period() const {
    return samplePeriod(flight_.header.rate);
}

double FlightPlot::flightEnd() const {
    return static_cast<double>(flight_.lastBlock * period());
}

double FlightPlot::timeOf(int block) const {
    return static_cast<double>(block * period()) - offset_;
}

int FlightPlot::blockOf(double time) const {
    return blockAt(time + offset_, period(), flight_.lastBlock);
}

double FlightPlot::minSpan() const {
    return static_cast<double>(4 * period());
}

void FlightPlot::clearTracks() {
    clearItems();
    launch_ = {};
    launchItems_ = {};
    draggingThreshold_ = false;
    clearGraphs();
    plotLayout()->clear();
    tracks_.clear();
    delete margins_;
    margins_ = nullptr;
    cursorBlock_.reset();
    anchor_.reset();
    timeTicker_->labelled = nullptr;
}

void FlightPlot::setFlight(const Recording& flight, const ChannelUnits& units) {
    flight_ = flight;
    units_ = units;
    compared_.clear();
    offset_ = 0;
    mainShown_ = true;
    zeroMark_ = false;
    buildTracks(recordedChannels(flight.header));
}

void FlightPlot::setComparison(double offset, bool shown, const std::vector<Compared>& others,
                               bool zeroMark) {
    std::vector<Channel> channels;
    for (Channel c : AllChannels) {
        bool recorded = flight_.header.recorded(c);
        for (const Compared& o : others)
            recorded = recorded || o.flight.header.recorded(c);
        if (recorded) channels.push_back(c);
    }
    // The same tracks with the same graphs are kept, with their view and a drag under way.
    bool same = !compared_.empty() && others.size() == compared_.size() &&
                channels.size() == tracks_.size() && zeroMark == zeroMark_;
    for (size_t i = 0; same && i < channels.size(); ++i)
        same = tracks_[i].channel == channels[i];
    for (size_t i = 0; same && i < others.size(); ++i)
        same = others[i].flight.header.flags == compared_[i].flight.header.flags;
    compared_ = others;
    offset_ = offset;
    mainShown_ = shown;
    zeroMark_ = zeroMark;
    if (!same) {
        buildTracks(channels);
        return;
    }
    for (Track& t : tracks_) {
        t.graph->setVisible(mainShown_);
        for (Series& s : t.compared)
            s.graph->setVisible(compared_[s.flight].shown);
    }
    fillGraphs();
    findExtent();
    setRangeBand(band_);
    placeLaunch();
    applyColors(palette());
    onTimeRangeChanged(timeAxis()->range());
    replot(rpQueuedReplot);
}

void FlightPlot::buildTracks(const std::vector<Channel>& channels) {
    clearTracks();
    margins_ = new QCPMarginGroup(this);
    for (size_t i = 0; i < channels.size(); ++i) {
        const bool bottom = i + 1 == channels.size();
        auto* rect = new QCPAxisRect(this);
        plotLayout()->addElement(static_cast<int>(i), 0, rect);
        rect->setMarginGroup(QCP::msLeft | QCP::msRight, margins_);
        // Tracks sit close together; only the last one carries the time labels.
        rect->setAutoMargins(bottom ? QCP::msLeft | QCP::msRight | QCP::msBottom
                                    : QCP::msLeft | QCP::msRight);
        rect->setMargins(QMargins(0, i == 0 ? 8 : 5, 12, 5));
        QCPAxis* x = rect->axis(QCPAxis::atBottom);
        QCPAxis* y = rect->axis(QCPAxis::atLeft);
        rect->setRangeDrag(Qt::Horizontal);
        rect->setRangeZoom(Qt::Horizontal);
        rect->setRangeDragAxes(x, nullptr);
        rect->setRangeZoomAxes(x, nullptr);
        rect->setRangeZoomFactor(1 / ZoomStep);
        for (QCPAxis* a : {x, y}) {
            a->setTickLabelFont(font());
            a->setLabelFont(font());
        }
        x->setTicker(timeTicker_);
        x->setTickLabels(bottom);
        if (bottom) {
            x->setLabel(timeAxisTitle(0, 0));
            timeTicker_->labelled = x;
        }
        y->setNumberFormat(QStringLiteral("g"));
        y->setNumberPrecision(7);
        connect(x, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
                &FlightPlot::onTimeRangeChanged);

        QCPGraph* graph = addGraph(x, y);
        graph->setAdaptiveSampling(true);
        auto* band = new QCPItemRect(this);
        band->setLayer(bandLayer_);
        band->setClipAxisRect(rect);
        placeAcrossTrack(band->topLeft, rect);
        placeAcrossTrack(band->bottomRight, rect);
        auto* cursor = new QCPItemStraightLine(this);
        cursor->setLayer(cursorLayer_);
        cursor->setClipAxisRect(rect);
        placeAcrossTrack(cursor->point1, rect);
        placeAcrossTrack(cursor->point2, rect);
        cursor->setVisible(false);
        Track track{channels[i], rect, graph, band, cursor, {}, {}, nullptr};
        graph->setVisible(mainShown_);
        for (size_t f = 0; f < compared_.size(); ++f) {
            if (!compared_[f].flight.header.recorded(channels[i])) continue;
            QCPGraph* other = addGraph(x, y);
            other->setAdaptiveSampling(true);
            other->setVisible(compared_[f].shown);
            track.compared.push_back({other, f, {}});
        }
        if (zeroMark_) {
            track.zero = new QCPItemStraightLine(this);
            track.zero->setClipAxisRect(rect);
            placeAcrossTrack(track.zero->point1, rect);
            placeAcrossTrack(track.zero->point2, rect);
            track.zero->point1->setCoords(0, 0);
            track.zero->point2->setCoords(0, 1);
        }
        tracks_.push_back(std::move(track));
    }
    fillGraphs();
    findExtent();
    band_ = {0, flight_.lastBlock};
    setRangeBand(band_);
    applyColors(palette());
    setTickCounts(width(), height());
    fitWholeFlight();
}

void FlightPlot::findExtent() {
    extent_ = {0, flightEnd()};
    if (compared_.empty()) return;
    bool any = false;
    const auto take = [&](double lower, double upper) {
        extent_ = any ? TimeSpan{std::min(extent_.lower, lower), std::max(extent_.upper, upper)}
                      : TimeSpan{lower, upper};
        any = true;
    };
    if (mainShown_) take(-offset_, flightEnd() - offset_);
    for (const Compared& o : compared_)
        if (o.shown)
            take(-o.offset,
                 static_cast<double>(o.flight.lastBlock * samplePeriod(o.flight.header.rate)) -
                     o.offset);
    if (!any) extent_ = {-offset_, flightEnd() - offset_};
}

QCPGraph* FlightPlot::comparedGraph(int track, int flight) const {
    const Track& t = tracks_[static_cast<size_t>(track)];
    if (flight < 0) return flight_.header.recorded(t.channel) ? t.graph : nullptr;
    for (const Series& s : t.compared)
        if (s.flight == static_cast<size_t>(flight)) return s.graph;
    return nullptr;
}

namespace {
QVector<double> keysOf(const Recording& r, double offset) {
    const long double p = samplePeriod(r.header.rate);
    QVector<double> keys(r.blockCount());
    for (int i = 0; i < r.blockCount(); ++i)
        keys[i] = static_cast<double>(i * p) - offset;
    return keys;
}

QVector<double> valuesOf(const Recording& r, Channel c, const ChannelUnit& u) {
    QVector<double> values(r.blockCount());
    for (int i = 0; i < r.blockCount(); ++i)
        values[i] = u.value(rawValue(r.block(i), c));
    return values;
}
} // namespace

void FlightPlot::fillGraphs() {
    const QVector<double> keys = keysOf(flight_, offset_);
    std::vector<QVector<double>> otherKeys;
    for (const Compared& o : compared_)
        otherKeys.push_back(keysOf(o.flight, o.offset));
    for (Track& t : tracks_) {
        const ChannelUnit& u = units_[channelIndex(t.channel)];
        if (flight_.header.recorded(t.channel)) {
            t.values = valuesOf(flight_, t.channel, u);
            t.graph->setData(keys, t.values, true);
        } else {
            t.values.clear();
            t.graph->data()->clear();
        }
        for (Series& s : t.compared) {
            s.values = valuesOf(compared_[s.flight].flight, t.channel, u);
            s.graph->setData(otherKeys[s.flight], s.values, true);
        }
        t.rect->axis(QCPAxis::atLeft)->setLabel(channelTitle(t.channel, u));
    }
}

void FlightPlot::setUnits(const ChannelUnits& units) {
    units_ = units;
    fillGraphs();
    placeLaunch();
    fitValueAxes();
    replot(rpQueuedReplot);
}

void FlightPlot::setRangeBand(BlockRange range) {
    band_ = range;
    const long double p = period();
    // The band reaches half a period past the end blocks, so a single block shows as a strip.
    showBand(static_cast<double>((range.first - 0.5L) * p) - offset_,
             static_cast<double>((range.last + 0.5L) * p) - offset_);
}

void FlightPlot::setSpanBand(TimeSpan span) {
    showBand(span.lower, span.upper);
}

void FlightPlot::showBand(double from, double to) {
    for (Track& t : tracks_) {
        t.band->topLeft->setCoords(from, 0);
        t.band->bottomRight->setCoords(to, 1);
    }
    replot(rpQueuedReplot);
}

QCPAxis* FlightPlot::timeAxis() const {
    return tracks_.empty() ? nullptr : tracks_.back().rect->axis(QCPAxis::atBottom);
}

TimeSpan FlightPlot::view() const {
    const QCPAxis* x = timeAxis();
    if (!x) return {};
    return {x->range().lower, x->range().upper};
}

void FlightPlot::setView(TimeSpan v) {
    if (QCPAxis* x = timeAxis()) {
        x->setRange(v.lower, v.upper);
        replot(rpQueuedReplot);
    }
}

void FlightPlot::fitWholeFlight() {
    setView(extent_);
}

void FlightPlot::zoom(double factor, std::optional<double> centre) {
    const TimeSpan v = view();
    const double c = centre.value_or((v.lower + v.upper) / 2);
    setView({c - (c - v.lower) * factor, c + (v.upper - c) * factor});
}

void FlightPlot::pan(double fraction) {
    const TimeSpan v = view();
    const double d = (v.upper - v.lower) * fraction;
    setView({v.lower + d, v.upper + d});
}

void FlightPlot::onTimeRangeChanged(const QCPRange& range) {
    if (syncing_) return;
    syncing_ = true;
    // Within what the flights cover: [0, end] for one flight alone.
    const double from = extent_.lower;
    TimeSpan v =
        clampView({range.lower - from, range.upper - from}, extent_.upper - from, minSpan());
    v = {v.lower + from, v.upper + from};
    for (Track& t : tracks_)
        t.rect->axis(QCPAxis::atBottom)->setRange(v.lower, v.upper);
    syncing_ = false;
    fitValueAxes();
    emit viewChanged();
}

// Each value axis fits what the view shows, so a zoom also shows the detail of the values.
void FlightPlot::fitValueAxes() {
    const TimeSpan v = view();
    // A threshold line being dragged keeps its axis: the line stays under the mouse.
    if (draggingThreshold_) return;
    for (Track& t : tracks_) {
        const ChannelUnit& u = units_[channelIndex(t.channel)];
        double low = INFINITY, high = -INFINITY;
        // The values of each flight drawn that lie in the view.
        const auto take = [&](const QVector<double>& values, const Recording& r, double offset) {
            const long double p = samplePeriod(r.header.rate);
            if (values.isEmpty() || v.upper < -offset ||
                v.lower > static_cast<double>(r.lastBlock * p) - offset)
                return;
            const int first = blockAt(v.lower + offset, p, r.lastBlock);
            const int last = blockAt(v.upper + offset, p, r.lastBlock);
            const auto [lo, hi] =
                std::minmax_element(values.begin() + first, values.begin() + last + 1);
            low = std::min(low, *lo);
            high = std::max(high, *hi);
        };
        if (mainShown_) take(t.values, flight_, offset_);
        for (const Series& s : t.compared)
            if (compared_[s.flight].shown)
                take(s.values, compared_[s.flight].flight, compared_[s.flight].offset);
        if (!std::isfinite(low)) {
            low = 0;
            high = 0;
        }
        // The threshold line stays in sight, to be seen and taken hold of.
        if (launchItems_.threshold && t.channel == launch_.motorChannel) {
            const double line = u.value(static_cast<unsigned>(launch_.threshold));
            low = std::min(low, line);
            high = std::max(high, line);
        }
        const double pad =
            high > low ? (high - low) * 0.08 : std::max(std::abs(u.scale), std::abs(low) * 1e-6);
        double top = pad;
        if (t.channel == Channel::Altitude && !launchItems_.maxima.empty() && high > low)
            top = std::max(pad, (high - low) * LabelHeadroom);
        t.rect->axis(QCPAxis::atLeft)->setRange(low - pad, high + top);
    }
    alignMaxLabels();
}

const FlightPlot::Track* FlightPlot::trackOf(Channel c) const {
    for (const Track& t : tracks_)
        if (t.channel == c) return &t;
    return nullptr;
}

void FlightPlot::clearLaunch() {
    const auto drop = [this](QCPAbstractItem* item) {
        if (item) removeItem(item);
    };
    drop(launchItems_.threshold);
    drop(launchItems_.thresholdLabel);
    for (auto* i : launchItems_.bands)
        drop(i);
    for (auto* i : launchItems_.stops)
        drop(i);
    for (auto* i : launchItems_.windowEnds)
        drop(i);
    // The labels hang on the tracers: they go first.
    for (auto* i : launchItems_.maxLabels)
        drop(i);
    for (auto* i : launchItems_.maxima)
        drop(i);
    launchItems_ = {};
}

void FlightPlot::setLaunch(const Launch& launch) {
    clearLaunch();
    launch_ = launch;
    if (const Track* motor = launch.motorChannel ? trackOf(*launch.motorChannel) : nullptr) {
        auto* line = new QCPItemStraightLine(this);
        line->setClipAxisRect(motor->rect);
        placeAlongTrack(line->point1, motor->rect);
        placeAlongTrack(line->point2, motor->rect);
        auto* label = new QCPItemText(this);
        label->setClipAxisRect(motor->rect);
        placeAlongTrack(label->position, motor->rect);
        label->setPositionAlignment(Qt::AlignRight | Qt::AlignBottom);
        label->setPadding(QMargins(0, 0, 4, 1));
        label->setFont(font());
        launchItems_.threshold = line;
        launchItems_.thresholdLabel = label;
    }
    const Track* altitude = trackOf(Channel::Altitude);
    if (altitude) {
        QCPAxisRect* rect = altitude->rect;
        const auto vertical = [&] {
            auto* line = new QCPItemStraightLine(this);
            line->setClipAxisRect(rect);
            placeAcrossTrack(line->point1, rect);
            placeAcrossTrack(line->point2, rect);
            return line;
        };
        for (size_t i = 0; i < launch.runs.size(); ++i) {
            auto* band = new HatchedRect(this);
            band->setLayer(bandLayer_);
            band->setClipAxisRect(rect);
            placeAcrossTrack(band->topLeft, rect);
            placeAcrossTrack(band->bottomRight, rect);
            launchItems_.bands.push_back(band);
            const bool stopped = launch.runs[i].stopBlock.has_value();
            launchItems_.stops.push_back(stopped ? vertical() : nullptr);
            launchItems_.windowEnds.push_back(stopped ? vertical() : nullptr);
            auto* tracer = new QCPItemTracer(this);
            tracer->setClipAxisRect(rect);
            tracer->setGraph(altitude->graph);
            tracer->setInterpolating(false);
            tracer->setStyle(QCPItemTracer::tsCircle);
            tracer->setSize(7);
            launchItems_.maxima.push_back(tracer);
            auto* label = new QCPItemText(this);
            label->setClipAxisRect(rect);
            label->position->setParentAnchor(tracer->position);
            label->setFont(font());
            launchItems_.maxLabels.push_back(label);
        }
    }
    placeLaunch();
    applyColors(palette());
    fitValueAxes();
    replot(rpQueuedReplot);
}

void FlightPlot::placeLaunch() {
    if (launchItems_.threshold) {
        const ChannelUnit& u = units_[channelIndex(*launch_.motorChannel)];
        const double v = u.value(static_cast<unsigned>(launch_.threshold));
        launchItems_.threshold->point1->setCoords(0, v);
        launchItems_.threshold->point2->setCoords(1, v);
        launchItems_.thresholdLabel->position->setCoords(1, v);
        launchItems_.thresholdLabel->setText(QStringLiteral("Schwelle %1").arg(launch_.threshold));
    }
    const ChannelUnit& h = units_[channelIndex(Channel::Altitude)];
    const int window = launchWindowBlocks(flight_.header.rate);
    for (size_t i = 0; i < launchItems_.bands.size() && i < launch_.runs.size(); ++i) {
        const MotorRun& run = launch_.runs[i];
        const auto at = [this](int block) { return timeOf(block); };
        launchItems_.bands[i]->topLeft->setCoords(at(run.startBlock), 0);
        launchItems_.bands[i]->bottomRight->setCoords(at(run.stopBlock.value_or(flight_.lastBlock)),
                                                      1);
        if (run.stopBlock) {
            const int stop = *run.stopBlock;
            const int end = std::min(stop + window, flight_.lastBlock);
            launchItems_.stops[i]->point1->setCoords(at(stop), 0);
            launchItems_.stops[i]->point2->setCoords(at(stop), 1);
            launchItems_.windowEnds[i]->point1->setCoords(at(end), 0);
            launchItems_.windowEnds[i]->point2->setCoords(at(end), 1);
        }
        launchItems_.maxima[i]->setGraphKey(at(run.maxBlock));
        QString height = formatNumber(run.startHeight, valueDecimals(h));
        if (!h.unit.isEmpty()) height += u' ' + h.unit;
        launchItems_.maxLabels[i]->setText(QStringLiteral("Starthöhe ") + height);
    }
}

// The start height is written on the side of the highest point where the view has room.
void FlightPlot::alignMaxLabels() {
    const TimeSpan v = view();
    for (size_t i = 0; i < launchItems_.maxLabels.size(); ++i) {
        const bool right =
            launchItems_.maxima[i]->graphKey() <= v.lower + (v.upper - v.lower) * 0.7;
        QCPItemText* label = launchItems_.maxLabels[i];
        label->setPositionAlignment((right ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignBottom);
        label->position->setCoords(right ? 5 : -5, -3);
    }
}

std::optional<double> FlightPlot::thresholdPixel() const {
    const Track* motor = launch_.motorChannel ? trackOf(*launch_.motorChannel) : nullptr;
    if (!motor || !launchItems_.threshold) return std::nullopt;
    const ChannelUnit& u = units_[channelIndex(motor->channel)];
    return motor->rect->axis(QCPAxis::atLeft)
        ->coordToPixel(u.value(static_cast<unsigned>(launch_.threshold)));
}

bool FlightPlot::nearThreshold(const QPointF& pos) const {
    const std::optional<double> y = thresholdPixel();
    if (!y) return false;
    const QRect r = trackOf(*launch_.motorChannel)->rect->rect();
    return pos.x() >= r.left() && pos.x() <= r.right() + 1 &&
           std::abs(pos.y() - *y) <= ThresholdGrip;
}

int FlightPlot::thresholdAt(double pixelY) const {
    const Track* motor = trackOf(*launch_.motorChannel);
    const ChannelUnit& u = units_[channelIndex(motor->channel)];
    const double v = motor->rect->axis(QCPAxis::atLeft)->pixelToCoord(pixelY);
    const double counts = (v - u.offset) / u.scale;
    return static_cast<int>(std::clamp(std::lround(counts), 0L, 255L));
}

bool FlightPlot::overTrack(const QPointF& pos) const {
    return std::any_of(tracks_.begin(), tracks_.end(),
                       [&](const Track& t) { return t.rect->rect().contains(pos.toPoint()); });
}

void FlightPlot::moveCursor(const QPointF& pos) {
    if (!overTrack(pos)) {
        hideCursor();
        return;
    }
    anchor_.reset();
    placeCursor(blockOf(timeAxis()->pixelToCoord(pos.x())));
}

void FlightPlot::placeCursor(int block) {
    const double t = timeOf(block);
    for (Track& track : tracks_) {
        track.cursor->point1->setCoords(t, 0);
        track.cursor->point2->setCoords(t, 1);
        track.cursor->setVisible(true);
    }
    cursorLayer_->replot();
    if (cursorBlock_ != block) {
        cursorBlock_ = block;
        emit cursorMoved(block);
    }
}

void FlightPlot::stepCursor(int blocks, bool extend) {
    if (tracks_.empty()) return;
    const TimeSpan v = view();
    const bool shown = cursorBlock_.has_value();
    const int from = shown ? *cursorBlock_ : blockOf((v.lower + v.upper) / 2);
    if (!extend)
        anchor_.reset();
    else if (!anchor_)
        anchor_ = from;
    const int block = shown ? std::clamp(from + blocks, 0, flight_.lastBlock) : from;
    placeCursor(block);
    // The view follows a cursor that leaves it, keeping a tenth of its width ahead.
    const double t = timeOf(block);
    const double w = v.upper - v.lower;
    if (t < v.lower)
        setView({t - w * PanStep, t - w * PanStep + w});
    else if (t > v.upper)
        setView({t + w * PanStep - w, t + w * PanStep});
    if (extend && shown) {
        markedSpan_ = {timeOf(std::min(*anchor_, block)), timeOf(std::max(*anchor_, block))};
        emit rangeMarked(std::min(*anchor_, block), std::max(*anchor_, block));
    }
}

void FlightPlot::hideCursor() {
    anchor_.reset();
    if (!cursorBlock_) return;
    cursorBlock_.reset();
    for (Track& t : tracks_)
        t.cursor->setVisible(false);
    cursorLayer_->replot();
    emit cursorLeft();
}

void FlightPlot::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier) &&
        overTrack(event->position())) {
        marking_ = true;
        markStart_ = event->position();
        const double t = timeAxis()->pixelToCoord(markStart_.x());
        showBand(t, t);
        event->accept();
        return;
    }
    // Shift always marks a range; without it the threshold line is taken where it is.
    if (event->button() == Qt::LeftButton && nearThreshold(event->position())) {
        draggingThreshold_ = true;
        event->accept();
        return;
    }
    QCustomPlot::mousePressEvent(event);
}

void FlightPlot::mouseMoveEvent(QMouseEvent* event) {
    moveCursor(event->position());
    if (draggingThreshold_) {
        const int t = thresholdAt(event->position().y());
        if (t != launch_.threshold) {
            launch_.threshold = t;
            placeLaunch();
            replot(rpQueuedReplot);
            emit thresholdMoved(t);
        }
        event->accept();
        return;
    }
    if (nearThreshold(event->position()))
        setCursor(Qt::SizeVerCursor);
    else
        unsetCursor();
    if (marking_) {
        const double a = timeAxis()->pixelToCoord(markStart_.x());
        const double b = timeAxis()->pixelToCoord(event->position().x());
        showBand(std::min(a, b), std::max(a, b));
        event->accept();
        return;
    }
    QCustomPlot::mouseMoveEvent(event);
}

void FlightPlot::mouseReleaseEvent(QMouseEvent* event) {
    if (draggingThreshold_ && event->button() == Qt::LeftButton) {
        draggingThreshold_ = false;
        event->accept();
        fitValueAxes();
        replot(rpQueuedReplot);
        emit thresholdChosen(launch_.threshold);
        return;
    }
    if (!marking_ || event->button() != Qt::LeftButton) {
        QCustomPlot::mouseReleaseEvent(event);
        return;
    }
    marking_ = false;
    event->accept();
    const double x0 = markStart_.x(), x1 = event->position().x();
    if (std::abs(x1 - x0) < MarkThreshold) {
        setRangeBand(band_);
        return;
    }
    markedSpan_ = {timeAxis()->pixelToCoord(std::min(x0, x1)),
                   timeAxis()->pixelToCoord(std::max(x0, x1))};
    emit rangeMarked(blockOf(markedSpan_.lower), blockOf(markedSpan_.upper));
}

void FlightPlot::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    if (mods & Qt::ControlModifier && !(mods & Qt::AltModifier)) {
        const bool extend = mods & Qt::ShiftModifier;
        const TimeSpan v = view();
        const int page =
            std::max(1, static_cast<int>(std::lround((v.upper - v.lower) * PanStep / period())));
        switch (event->key()) {
        case Qt::Key_Left:
            stepCursor(-1, extend);
            break;
        case Qt::Key_Right:
            stepCursor(1, extend);
            break;
        case Qt::Key_PageUp:
            stepCursor(-page, extend);
            break;
        case Qt::Key_PageDown:
            stepCursor(page, extend);
            break;
        default:
            QCustomPlot::keyPressEvent(event);
            return;
        }
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Left:
        pan(-PanStep);
        break;
    case Qt::Key_Right:
        pan(PanStep);
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoom(1 / ZoomStep);
        break;
    case Qt::Key_Minus:
        zoom(ZoomStep);
        break;
    case Qt::Key_Home:
        fitWholeFlight();
        break;
    default:
        QCustomPlot::keyPressEvent(event);
        return;
    }
    event->accept();
}

void FlightPlot::leaveEvent(QEvent* event) {
    hideCursor();
    QCustomPlot::leaveEvent(event);
}

// A frame in the highlight colour says where the keys go.
void FlightPlot::paintEvent(QPaintEvent* event) {
    QCustomPlot::paintEvent(event);
    if (!hasFocus()) return;
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void FlightPlot::focusInEvent(QFocusEvent* event) {
    QCustomPlot::focusInEvent(event);
    update();
}

void FlightPlot::focusOutEvent(QFocusEvent* event) {
    QCustomPlot::focusOutEvent(event);
    update();
}

// About one time label per 110 pixels, and a value tick per 32 pixels of a track.
void FlightPlot::setTickCounts(int w, int h) {
    timeTicker_->setTickCount(std::max(3, w / 110));
    const int trackHeight = tracks_.empty() ? h : h / trackCount();
    for (Track& t : tracks_)
        t.rect->axis(QCPAxis::atLeft)->ticker()->setTickCount(std::clamp(trackHeight / 32, 3, 8));
}

void FlightPlot::resizeEvent(QResizeEvent* event) {
    matchPixelRatio();
    setTickCounts(width(), height());
    QCustomPlot::resizeEvent(event);
}

void FlightPlot::showEvent(QShowEvent* event) {
    QCustomPlot::showEvent(event);
    matchPixelRatio();
    if (QWindow* w = window()->windowHandle())
        connect(w, &QWindow::screenChanged, this, &FlightPlot::matchPixelRatio,
                Qt::UniqueConnection);
}

void FlightPlot::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        applyColors(palette());
        replot(rpQueuedReplot);
    }
    QCustomPlot::changeEvent(event);
}

// The buffers follow the screen's scale factor, so the chart stays sharp at 1.5 or 2.
void FlightPlot::matchPixelRatio() {
    const double ratio = devicePixelRatioF();
    if (std::abs(bufferDevicePixelRatio() - ratio) > 1e-9) {
        setBufferDevicePixelRatio(ratio);
        replot(rpQueuedReplot);
    }
}

void FlightPlot::applyColors(const QPalette& palette) {
    const QColor background = palette.color(QPalette::Base);
    const QColor text = palette.color(QPalette::Text);
    const bool dark = background.lightness() < 128;
    const QColor gridColor = mix(background, text, dark ? 0.2 : 0.12);
    setBackground(background);
    for (Track& t : tracks_) {
        for (QCPAxis* a : t.rect->axes()) {
            a->setBasePen(QPen(text, 1));
            a->setTickPen(QPen(text, 1));
            a->setSubTickPen(QPen(text, 1));
            a->setTickLabelColor(text);
            a->setLabelColor(text);
            a->grid()->setPen(QPen(gridColor, 1));
            a->grid()->setZeroLinePen(QPen(gridColor, 1));
        }
        // Compared, a flight's line style tells it apart on every track.
        t.graph->setPen(compared_.empty() ? QPen(channelColor(t.channel, dark), 1)
                                          : comparedPen(0, dark));
        for (Series& s : t.compared)
            s.graph->setPen(comparedPen(compared_[s.flight].style, dark));
        if (t.zero) t.zero->setPen(QPen(stopColor(dark), 1, Qt::DashDotLine));
        QColor bandColor = palette.color(QPalette::Highlight);
        bandColor.setAlpha(dark ? 70 : 45);
        t.band->setPen(Qt::NoPen);
        t.band->setBrush(bandColor);
        QColor cursorColor = text;
        cursorColor.setAlpha(170);
        t.cursor->setPen(QPen(cursorColor, 1));
    }
    if (launchItems_.threshold) {
        launchItems_.threshold->setPen(QPen(thresholdColor(dark), 1.5));
        launchItems_.thresholdLabel->setColor(thresholdColor(dark));
    }
    QColor hatch = thresholdColor(dark);
    hatch.setAlpha(dark ? 110 : 130);
    for (QCPItemRect* band : launchItems_.bands) {
        band->setPen(Qt::NoPen);
        band->setBrush(motorBandColor(dark));
        static_cast<HatchedRect*>(band)->hatch = QPen(hatch, 1);
    }

    for (QCPItemStraightLine* stop : launchItems_.stops)
        if (stop) stop->setPen(QPen(stopColor(dark), 1.5));
    for (QCPItemStraightLine* end : launchItems_.windowEnds)
        if (end) end->setPen(QPen(stopColor(dark), 1.5, Qt::DashLine));
    for (QCPItemTracer* max : launchItems_.maxima) {
        max->setPen(QPen(text, 1.5));
        max->setBrush(stopColor(dark));
    }
    for (QCPItemText* label : launchItems_.maxLabels)
        label->setColor(text);
}

QPen FlightPlot::comparedPen(int style, bool dark) {
    // Dark and light lines take turns, and no two share a dash: in grey the lightness and the
    // dash tell them apart, on the screen the hue as well.
    struct Style {
        QColor light, dark;
        Qt::PenStyle dash;
        double width;
    };
    static const Style Styles[ComparedStyles] = {
        {{0, 55, 150}, {120, 180, 255}, Qt::SolidLine, 1.6},
        {{235, 120, 0}, {255, 170, 60}, Qt::DashLine, 1.6},
        {{0, 120, 50}, {90, 215, 120}, Qt::DotLine, 2},
        {{200, 60, 170}, {250, 140, 230}, Qt::SolidLine, 2.4},
        {{40, 40, 40}, {235, 235, 235}, Qt::DashDotLine, 1.6},
        {{0, 170, 190}, {80, 220, 235}, Qt::DashDotDotLine, 1.6},
        {{140, 20, 20}, {255, 110, 110}, Qt::DashLine, 2.6},
        {{150, 150, 0}, {225, 225, 90}, Qt::DotLine, 2.8},
    };
    const Style& s = Styles[std::clamp(style, 0, ComparedStyles - 1)];
    QPen pen(dark ? s.dark : s.light, s.width, s.dash);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

void FlightPlot::renderVector(QCPPainter& painter, int width, int height) {
    painter.setMode(QCPPainter::pmVectorized);
    painter.setMode(QCPPainter::pmNoCaching);
    painter.setMode(QCPPainter::pmNonCosmetic);
    std::vector<bool> shown;
    for (Track& t : tracks_) {
        shown.push_back(t.cursor->visible());
        t.cursor->setVisible(false);
    }
    setTickCounts(width, height);
    toPainter(&painter, width, height);
    setTickCounts(this->width(), this->height());
    for (size_t i = 0; i < tracks_.size(); ++i)
        tracks_[i].cursor->setVisible(shown[i]);
}
