// The chart's overlays: the band of the range, the launch (the threshold line on the motor's
// track, the motor runs with their marks on the altitude's) and the cursor.
#include "app/analysis/FlightPlot.h"

#include "app/analysis/FlightPlotParts.h"
#include "flightdata/ChartGeometry.h"

#include <algorithm>
#include <cmath>

using flightplot::placeAcrossTrack;
using flightplot::placeAlongTrack;

namespace {
// How near to the threshold line a press takes hold of it, in pixels.
constexpr double ThresholdGrip = 4;
} // namespace

// The base class fills the rectangle first, so the hatching lies on top of the fill.
void flightplot::HatchedRect::draw(QCPPainter* painter) {
    QCPItemRect::draw(painter);
    const QRectF r = QRectF(topLeft->pixelPosition(), bottomRight->pixelPosition()).normalized();
    if (r.isEmpty() || hatch.style() == Qt::NoPen) return;
    constexpr double Spacing = 8;
    painter->save();
    // Intersecting keeps the clip to the track that QCustomPlot has already set; replacing it
    // would let the lines run into neighbouring tracks when the view cuts the band.
    painter->setClipRect(r, Qt::IntersectClip);
    // Each line rises at 45° from the bottom edge and moves right by the band's height, so the
    // first must start that far left of the band. With left = 100 and height = 50, 50 / 8 = 6.25
    // is floored to 6 and x starts at 48.
    painter->setPen(hatch);
    // On a grid of the chart's own, so that bands side by side hatch alike.
    for (double x = std::floor((r.left() - r.height()) / Spacing) * Spacing; x < r.right();
         x += Spacing)
        painter->drawLine(QLineF(x, r.bottom(), x + r.height(), r.top()));
    painter->restore();
}

void FlightPlot::setRangeBand(BlockRange range) {
    band_ = range;
    const long double p = period();
    // The band reaches half a period past the end blocks, so a single block shows as a strip.
    showBand(static_cast<double>((range.first - 0.5L) * p) - offset_,
             static_cast<double>((range.last + 0.5L) * p) - offset_);
}

void FlightPlot::setSpanBand(TimeSpan span) {
    // band_ is left alone, so the next setRangeBand(band_), for instance after a Shift-click,
    // shows the range in blocks again instead of this span.
    showBand(span.lower, span.upper);
}

void FlightPlot::showBand(double from, double to) {
    for (Track& t : tracks_) {
        t.band->topLeft->setCoords(from, 0);
        t.band->bottomRight->setCoords(to, 1);
    }
    replot(rpQueuedReplot);
}

// removeItem deletes the item, so every pointer held in launchItems_ is dead afterwards and the
// struct is emptied at the end. launch_ keeps its values.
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

// Creates the items without positions; placeLaunch then sets them from launch_, which must be
// stored by that point. This split lets a threshold drag or a new comparison move the items
// without creating them again.
void FlightPlot::setLaunch(const Launch& launch) {
    clearLaunch();
    launch_ = launch;
    // Without a motor channel, or without a track for it, the threshold item stays null, which the
    // other methods take as the sign that there is no line to place, colour or grab.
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
            auto* band = new flightplot::HatchedRect(this);
            band->setLayer(bandLayer_);
            band->setClipAxisRect(rect);
            placeAcrossTrack(band->topLeft, rect);
            placeAcrossTrack(band->bottomRight, rect);
            launchItems_.bands.push_back(band);
            const bool stopped = launch.runs[i].stopBlock.has_value();
            // A run without a stop gets null entries rather than none, so that index i means the
            // same run in all the vectors.
            launchItems_.stops.push_back(stopped ? vertical() : nullptr);
            launchItems_.windowEnds.push_back(stopped ? vertical() : nullptr);
            auto* tracer = new QCPItemTracer(this);
            tracer->setClipAxisRect(rect);
            tracer->setGraph(altitude->graph);
            // The tracer snaps to a recorded point of the graph instead of a value interpolated
            // between two, and takes its height from the curve.
            tracer->setInterpolating(false);
            tracer->setStyle(QCPItemTracer::tsCircle);
            tracer->setSize(7);
            launchItems_.maxima.push_back(tracer);
            auto* label = new QCPItemText(this);
            label->setClipAxisRect(rect);
            // Hung on the tracer, the label's coordinates become pixel offsets from it, so the
            // text follows the point through every zoom and pan.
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
        // The channel can be dereferenced here because the threshold item is created only when one
        // is set.
        const ChannelUnit& u = units_[channelIndex(*launch_.motorChannel)];
        const double v = u.value(static_cast<unsigned>(launch_.threshold));
        launchItems_.threshold->point1->setCoords(0, v);
        launchItems_.threshold->point2->setCoords(1, v);
        launchItems_.thresholdLabel->position->setCoords(1, v);
        launchItems_.thresholdLabel->setText(QStringLiteral("Schwelle %1").arg(launch_.threshold));
    }
    const ChannelUnit& h = units_[channelIndex(Channel::Altitude)];
    const int window = launchWindowBlocks(flight_.header.rate);
    // Without an altitude track there are runs but no items for them, so the count of bands limits
    // the loop too.
    for (size_t i = 0; i < launchItems_.bands.size() && i < launch_.runs.size(); ++i) {
        const MotorRun& run = launch_.runs[i];
        const auto at = [this](int block) { return timeOf(block); };
        launchItems_.bands[i]->topLeft->setCoords(at(run.startBlock), 0);
        launchItems_.bands[i]->bottomRight->setCoords(at(run.stopBlock.value_or(flight_.lastBlock)),
                                                      1);
        if (run.stopBlock) {
            const int stop = *run.stopBlock;
            // The mark doesn't go past the recording: with a window of 40 blocks, a stop at 980
            // and a last block of 1000, it stands at 1000.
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
        // In a view from 100 to 200 s, a maximum up to 170 s has its text on the right. A later
        // one has it on the left, so that the right edge doesn't cut it off.
        const bool right =
            launchItems_.maxima[i]->graphKey() <= v.lower + (v.upper - v.lower) * 0.7;
        QCPItemText* label = launchItems_.maxLabels[i];
        label->setPositionAlignment((right ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignBottom);
        // Pixels from the tracer: 5 to the side, so the text clears the circle, and 3 up, as y
        // grows downwards.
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
    // trackOf can't return null here, since thresholdPixel gives a height only when the motor's
    // track exists.
    const QRect r = trackOf(*launch_.motorChannel)->rect->rect();
    // QRect::right() is the last pixel inside, left + width - 1, so the 1 makes up the full width.
    return pos.x() >= r.left() && pos.x() <= r.right() + 1 &&
           std::abs(pos.y() - *y) <= ThresholdGrip;
}

// Needs a motor channel with a track. It is called only during a threshold drag, which
// nearThreshold lets begin only when both exist.
int FlightPlot::thresholdAt(double pixelY) const {
    const Track* motor = trackOf(*launch_.motorChannel);
    const ChannelUnit& u = units_[channelIndex(motor->channel)];
    const double v = motor->rect->axis(QCPAxis::atLeft)->pixelToCoord(pixelY);
    // Turns the user's unit back into counts: with a scale of 0.5 and an offset of 10, a value of
    // 30.2 gives 40.4 and so 40. A drag far beyond the axis stops at 0 or 255.
    const double counts = (v - u.offset) / u.scale;
    return static_cast<int>(std::clamp(std::lround(counts), 0L, 255L));
}

bool FlightPlot::overTrack(const QPointF& pos) const {
    // Only the inside of the axis rectangles counts; over the tick labels or between two tracks
    // the answer is no.
    return std::any_of(tracks_.begin(), tracks_.end(),
                       [&](const Track& t) { return t.rect->rect().contains(pos.toPoint()); });
}

void FlightPlot::moveCursor(const QPointF& pos) {
    if (!overTrack(pos)) {
        hideCursor();
        return;
    }
    // Any mouse movement over a track gives up the keyboard's anchor, so the next Ctrl+Shift step
    // marks from where the mouse left the cursor.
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
    // Redraws the cursor's layer by itself, which spares the curves a redraw when that layer has
    // its own buffer.
    cursorLayer_->replot();
    // Movement within one block sends no signal. The new block is stored first, so a receiver that
    // asks cursorBlock() gets the same answer.
    if (cursorBlock_ != block) {
        cursorBlock_ = block;
        emit cursorMoved(block);
    }
}

// With a hidden cursor the first key only shows it: blocks is ignored and no range is marked, but
// with extend the anchor is already set, so the second key marks from there.
void FlightPlot::stepCursor(int blocks, bool extend) {
    if (tracks_.empty()) return;
    const TimeSpan v = view();
    const bool shown = cursorBlock_.has_value();
    const int from = shown ? *cursorBlock_ : blockOf((v.lower + v.upper) / 2);
    if (!extend)
        anchor_.reset();
    else if (!anchor_)
        anchor_ = from;
    // At either end of the flight the cursor stops instead of wrapping round.
    const int block = shown ? std::clamp(from + blocks, 0, flight_.lastBlock) : from;
    placeCursor(block);
    // The view follows a cursor that leaves it, keeping a tenth of its width ahead.
    const double t = timeOf(block);
    // The width stays the same while the view moves: from 0 to 10 s, a cursor stepping to 10.25 s
    // brings the view to 1.25 to 11.25 s.
    const double w = v.upper - v.lower;
    if (t < v.lower)
        setView({t - w * flightplot::PanStep, t - w * flightplot::PanStep + w});
    else if (t > v.upper)
        setView({t + w * flightplot::PanStep - w, t + w * flightplot::PanStep});
    if (extend && shown) {
        // The cursor may lie on either side of the anchor, so the ends are sorted. The span runs
        // from block time to block time, without the half period that setRangeBand adds.
        markedSpan_ = {timeOf(std::min(*anchor_, block)), timeOf(std::max(*anchor_, block))};
        emit rangeMarked(std::min(*anchor_, block), std::max(*anchor_, block));
    }
}

void FlightPlot::hideCursor() {
    // The anchor goes even when the cursor is already hidden. The signal below is sent only when
    // there was a cursor to hide, so repeated moves outside the tracks report it once.
    anchor_.reset();
    if (!cursorBlock_) return;
    cursorBlock_.reset();
    for (Track& t : tracks_)
        t.cursor->setVisible(false);
    cursorLayer_->replot();
    emit cursorLeft();
}
