// Flights compared over the chart's tracks, and the pens: each compared flight's line style,
// the tracks' colours and those of the launch, from the window's palette or the paper's.
#include "app/analysis/FlightPlot.h"

#include "app/analysis/FlightPlotParts.h"

#include <algorithm>

namespace {
// Both tables are read by channelIndex, so their entries must stand in its order. A channel added
// without an entry here would get an invalid QColor and no error. These colours are used only
// while no flights are compared.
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

// Either rebuilds the tracks or, when the same graphs can serve, refills and recolours them in
// place. Starting and ending a comparison both rebuild: an empty compared_ rules out reuse, and so
// does a changed number of flights.
void FlightPlot::setComparison(double offset, bool shown, const std::vector<Compared>& others,
                               bool zeroMark) {
    std::vector<Channel> channels;
    // The set flight counts here even when it is hidden. The channels come out in the order of
    // AllChannels, which lets the check below compare them with the tracks index by index.
    for (Channel c : AllChannels) {
        bool recorded = flight_.header.recorded(c);
        for (const Compared& o : others)
            recorded = recorded || o.flight.header.recorded(c);
        if (recorded) channels.push_back(c);
    }
    // The same tracks with the same graphs are kept, with their view and a drag under way.
    bool same = !compared_.empty() && others.size() == compared_.size() &&
                channels.size() == tracks_.size() && zeroMark == zeroMark_;
    // The test of same in the loop's condition also guards the index: it is still true only if
    // there are as many tracks as channels.
    for (size_t i = 0; same && i < channels.size(); ++i)
        same = tracks_[i].channel == channels[i];
    // Only the header's flags are compared. Another offset, style, visibility or set of samples
    // keeps the graphs, and the steps below bring them up to date.
    for (size_t i = 0; same && i < others.size(); ++i)
        same = others[i].flight.header.flags == compared_[i].flight.header.flags;
    // Must come after the checks above, which need the old flights, and before everything below:
    // each Series finds its flight by its index in compared_, which still fits because the count
    // is the same.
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
    // band_ is kept in blocks, and its place on the axis depends on offset_, so a new offset means
    // placing it again.
    setRangeBand(band_);
    placeLaunch();
    applyColors(palette());
    onTimeRangeChanged(timeAxis()->range());
    replot(rpQueuedReplot);
}

QCPGraph* FlightPlot::comparedGraph(int track, int flight) const {
    const Track& t = tracks_[static_cast<size_t>(track)];
    // A track can exist only because a compared flight recorded the channel. Its main graph is
    // there all the same, so the header decides whether it counts as the set flight's. Visibility
    // plays no part: a hidden flight's graph is returned too.
    if (flight < 0) return flight_.header.recorded(t.channel) ? t.graph : nullptr;
    for (const Series& s : t.compared)
        if (s.flight == static_cast<size_t>(flight)) return s.graph;
    return nullptr;
}

void FlightPlot::applyColors(const QPalette& palette) {
    const QColor background = palette.color(QPalette::Base);
    const QColor text = palette.color(QPalette::Text);
    // The palette handed in decides, not the window's theme: a light palette for paper gets the
    // light set of colours even while the screen is dark. Lightness runs from 0 to 255.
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
    // The line and its label are created and removed together, so one check serves both.
    if (launchItems_.threshold) {
        launchItems_.threshold->setPen(QPen(thresholdColor(dark), 1.5));
        launchItems_.thresholdLabel->setColor(thresholdColor(dark));
    }
    QColor hatch = thresholdColor(dark);
    hatch.setAlpha(dark ? 110 : 130);
    for (QCPItemRect* band : launchItems_.bands) {
        band->setPen(Qt::NoPen);
        band->setBrush(motorBandColor(dark));
        // The cast relies on setLaunch putting nothing but HatchedRect items into bands.
        static_cast<flightplot::HatchedRect*>(band)->hatch = QPen(hatch, 1);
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
    // A style out of range takes the nearest end of the table: 9 is drawn as 7, -1 as 0.
    const Style& s = Styles[std::clamp(style, 0, ComparedStyles - 1)];
    QPen pen(dark ? s.dark : s.light, s.width, s.dash);
    // A square cap, QPen's default, lengthens each dash by half the pen's width at both ends. That
    // would eat into the gaps and blur the difference between the dashes.
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}
