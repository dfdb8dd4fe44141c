/*
 * Draws recorded flights as a stack of tracks, one axis rectangle per channel, that share one view
 * in time. buildTracks makes the tracks, fillGraphs converts the raw blocks into their curves, and
 * findExtent works out the time the flights cover. A change of view, by mouse or by setView,
 * arrives in onTimeRangeChanged, which limits it, copies it to the other tracks and lets
 * fitValueAxes scale the values. Chart time is a flight's own time less its offset, so flights can
 * be aligned at a common zero. The stored values hold one entry per block, and a block number
 * serves as their index.
 */
#include "app/analysis/FlightPlot.h"

#include "app/analysis/FlightPlotParts.h"
#include "flightdata/ChartGeometry.h"

#include <QWindow>
#include <algorithm>
#include <cmath>

using flightplot::placeAcrossTrack;

namespace {
// Room above the highest point of the altitude for the start height written beside it.
constexpr double LabelHeadroom = 0.25;
} // namespace

namespace flightplot {
// Ties a point to a time in x and to a share of the track's height in y, 0 at the top and 1 at the
// bottom. Items placed so span the track whatever its value axis shows, and need no update when
// that axis is scaled anew.
void placeAcrossTrack(QCPItemPosition* p, QCPAxisRect* rect) {
    p->setAxes(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
    p->setAxisRect(rect);
    p->setTypeX(QCPItemPosition::ptPlotCoords);
    p->setTypeY(QCPItemPosition::ptAxisRectRatio);
}

// The counterpart for level lines: x is a share of the track's width and y a value on its axis, so
// the line stays at its value while the view moves in time.
void placeAlongTrack(QCPItemPosition* p, QCPAxisRect* rect) {
    p->setAxes(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
    p->setAxisRect(rect);
    p->setTypeX(QCPItemPosition::ptAxisRectRatio);
    p->setTypeY(QCPItemPosition::ptPlotCoords);
}
} // namespace flightplot

// Minutes and seconds on the time axis, with sub ticks at steps a clock is read in.
class FlightPlot::TimeTicker : public QCPAxisTicker {
  protected:
    // The base class asks for the step before it makes the labels, so step_ is up to date when
    // getTickLabel and generate take their decimals from it.
    double getTickStep(const QCPRange& range) override {
        step_ = timeTickStep(range.size(), tickCount());
        return step_;
    }
    int getSubTickCount(double step) override {
        struct Sub {
            double step;
            int count;
        };
        // The count is of the ticks between two labelled ones: a step of 60 s with 5 sub ticks is
        // cut into six parts of 10 s.
        static constexpr Sub Subs[] = {{15, 2},   {30, 2},   {60, 5},    {120, 3},
                                       {300, 4},  {600, 1},  {900, 2},   {1800, 2},
                                       {3600, 3}, {7200, 3}, {10800, 2}, {21600, 5}};
        for (const Sub& s : Subs)
            if (std::abs(step - s.step) < 1e-6) return s.count;
        // Other steps go by their leading digit: 20 gives 2 and one sub tick at the half, 5 gives
        // 5 and four sub ticks, one per second. The 1e-9 keeps a power of ten from falling into
        // the decade below through rounding.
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
        // The tracks share this ticker, and an axis without tick labels passes null here, so only
        // the bottom axis sets the title.
        if (!tickLabels || !labelled) return;
        double last = 0;
        // The base class may keep a tick just outside the range at either end; such a tick must
        // not decide the title.
        for (double t : ticks)
            if (range.contains(t)) last = std::max(last, t);
        labelled->setLabel(timeAxisTitle(last, timeStepDecimals(step_)));
    }
    QCPAxis* labelled = nullptr;

  private:
    double step_ = 1;
};

FlightPlot::FlightPlot(QWidget* parent) : QCustomPlot(parent) {
    setObjectName(QStringLiteral("flightPlot"));
    QLocale german(QLocale::German, QLocale::Germany);
    // Without this, German number format would write 1000 as 1.000, which is easily read as a
    // decimal.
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
    // Removes the axis rectangle QCustomPlot starts with; buildTracks adds its own.
    plotLayout()->clear();
    plotLayout()->setRowSpacing(0);
    // Directly above the grid and so below the curves, which stay readable across a marked range.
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

// With an offset of 30 s, a block recorded at 42 s stands at 12 s on the chart. blockOf adds the
// offset again before it looks for the block.
double FlightPlot::timeOf(int block) const {
    return static_cast<double>(block * period()) - offset_;
}

int FlightPlot::blockOf(double time) const {
    return blockAt(time + offset_, period(), flight_.lastBlock);
}

// The narrowest view allowed is four block periods, which is 0.4 s at ten blocks a second.
double FlightPlot::minSpan() const {
    return static_cast<double>(4 * period());
}

// clearItems and clearGraphs delete what tracks_ and launchItems_ point to, so these are emptied
// here as well, and so is the ticker's pointer to the bottom axis. A pointer from trackOf must not
// be kept across this call. The margin group belongs to the plot and not to the layout, so
// clearing the layout does not delete it.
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

// Ends any comparison. The fields are reset first because buildTracks reads them: the offset for
// the times, the others for which curves and marks to create.
void FlightPlot::setFlight(const Recording& flight, const ChannelUnits& units) {
    flight_ = flight;
    units_ = units;
    compared_.clear();
    offset_ = 0;
    mainShown_ = true;
    zeroMark_ = false;
    buildTracks(recordedChannels(flight.header));
}

void FlightPlot::buildTracks(const std::vector<Channel>& channels) {
    clearTracks();
    margins_ = new QCPMarginGroup(this);
    for (size_t i = 0; i < channels.size(); ++i) {
        const bool bottom = i + 1 == channels.size();
        auto* rect = new QCPAxisRect(this);
        plotLayout()->addElement(static_cast<int>(i), 0, rect);
        // The shared group gives the tracks equal left and right margins, so the same time lies at
        // the same x in each, however wide the value labels are.
        rect->setMarginGroup(QCP::msLeft | QCP::msRight, margins_);
        // Tracks sit close together; only the last one carries the time labels.
        rect->setAutoMargins(bottom ? QCP::msLeft | QCP::msRight | QCP::msBottom
                                    : QCP::msLeft | QCP::msRight);
        rect->setMargins(QMargins(0, i == 0 ? 8 : 5, 12, 5));
        QCPAxis* x = rect->axis(QCPAxis::atBottom);
        QCPAxis* y = rect->axis(QCPAxis::atLeft);
        rect->setRangeDrag(Qt::Horizontal);
        rect->setRangeZoom(Qt::Horizontal);
        // No vertical axis is given, so mouse and wheel move time only; the value axes belong to
        // fitValueAxes.
        rect->setRangeDragAxes(x, nullptr);
        rect->setRangeZoomAxes(x, nullptr);
        rect->setRangeZoomFactor(1 / flightplot::ZoomStep);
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
        // Connected for each track, since the user can drag or zoom in whichever lies under the
        // mouse.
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
            // A compared flight without this channel gets no curve here. The series keeps the
            // index f, so the order of compared_ must not change without building the tracks
            // again.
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
            // Two points at time 0, at the top and bottom of the track, make an upright line.
            track.zero->point1->setCoords(0, 0);
            track.zero->point2->setCoords(0, 1);
        }
        tracks_.push_back(std::move(track));
    }
    // The order matters: fitting the view limits it to extent_ and scales the axes from the stored
    // values, so both must be ready before fitWholeFlight.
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
    // The first flight taken replaces the preset span instead of widening it. A flight of 600 s
    // with offset 30 covers -30 to 570; one of 700 s with offset 50 covers -50 to 650, and
    // together they give -50 to 650.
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
    // With every flight hidden, the main flight's span still gives the view its limits.
    if (!any) extent_ = {-offset_, flightEnd() - offset_};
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
    // Kept in the order of compared_, so that a series finds its times with the same index as its
    // flight.
    for (const Compared& o : compared_)
        otherKeys.push_back(keysOf(o.flight, o.offset));
    for (Track& t : tracks_) {
        const ChannelUnit& u = units_[channelIndex(t.channel)];
        if (flight_.header.recorded(t.channel)) {
            t.values = valuesOf(flight_, t.channel, u);
            // The last argument tells QCustomPlot that the times are already in ascending order,
            // which spares it sorting them.
            t.graph->setData(keys, t.values, true);
        } else {
            t.values.clear();
            // The tracks can include a channel the main flight did not record; its curve is then
            // empty, and only compared flights show there.
            t.graph->data()->clear();
        }
        for (Series& s : t.compared) {
            // Compared flights are converted with the same unit as the main one, because they
            // share its value axis.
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
    // The time range stays as it is, so no range signal comes and the value axes must be fitted
    // from here.
    fitValueAxes();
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
        // Setting the bottom axis is enough: its rangeChanged signal brings the other tracks
        // along. The queued replot merges several changes into one drawing.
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

// Moves by a share of the visible width, to the left when negative: 20 to 60 with 0.25 becomes 30
// to 70.
void FlightPlot::pan(double fraction) {
    const TimeSpan v = view();
    const double d = (v.upper - v.lower) * fraction;
    setView({v.lower + d, v.upper + d});
}

void FlightPlot::onTimeRangeChanged(const QCPRange& range) {
    // The setRange calls below emit rangeChanged again; without this guard they would re-enter the
    // method for each track.
    if (syncing_) return;
    syncing_ = true;
    // Within what the flights cover: [0, end] for one flight alone.
    const double from = extent_.lower;
    // clampView is given a length and no start, so the view is shifted to count from the extent's
    // lower end, then shifted back. With an extent of -50 to 650, a view from -20 goes in as 30,
    // with 700 as the length.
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
            // Passes over a flight that lies wholly beside the view: with offset 30 it starts at
            // -30, so a view of -50 to -40 shows nothing of it.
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
        // low is still infinite when no curve has a value in view; zero for both leads to the flat
        // case below.
        if (!std::isfinite(low)) {
            low = 0;
            high = 0;
        }
        // The threshold line stays in sight, to be seen and taken hold of.
        if (launchItems_.threshold && t.channel == launch_.motorChannel) {
            // The threshold is kept as a raw channel value, so it passes through the same unit as
            // the curve.
            const double line = u.value(static_cast<unsigned>(launch_.threshold));
            low = std::min(low, line);
            high = std::max(high, line);
        }
        // Values from 100 to 200 get 8 on either side, so 92 to 208. A flat curve has no height to
        // take a share of; the unit's scale or a millionth of the value keeps the axis from having
        // zero length.
        const double pad =
            high > low ? (high - low) * 0.08 : std::max(std::abs(u.scale), std::abs(low) * 1e-6);
        double top = pad;
        // Heights from 0 to 200 then get 50 above instead of 16, so the axis runs from -16 to 250.
        if (t.channel == Channel::Altitude && !launchItems_.maxima.empty() && high > low)
            top = std::max(pad, (high - low) * LabelHeadroom);
        t.rect->axis(QCPAxis::atLeft)->setRange(low - pad, high + top);
    }
    alignMaxLabels();
}

// Null when the channel has no track.
const FlightPlot::Track* FlightPlot::trackOf(Channel c) const {
    for (const Track& t : tracks_)
        if (t.channel == c) return &t;
    return nullptr;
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
    // Set before the base class handles the event, so that the redraw it starts already uses the
    // new counts.
    setTickCounts(width(), height());
    QCustomPlot::resizeEvent(event);
}

void FlightPlot::showEvent(QShowEvent* event) {
    QCustomPlot::showEvent(event);
    matchPixelRatio();
    // The native window may not exist before the widget is shown, so the connection is made here.
    // The unique connection keeps repeated showing from adding further ones.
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
    // Compared first, so that showing or resizing the chart forces an extra redraw only when the
    // scale factor has changed.
    if (std::abs(bufferDevicePixelRatio() - ratio) > 1e-9) {
        setBufferDevicePixelRatio(ratio);
        replot(rpQueuedReplot);
    }
}

// Draws the chart with the caller's painter at the given size. The modes add up: curves and text
// go out as vectors, straight to the painter without cached pictures, and hairline pens get a real
// width. The cursors are hidden and the ticks counted for the page meanwhile; both are put back
// afterwards, so the chart on the screen keeps its state.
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
