#pragma once
// What the parts of the flight chart share (FlightPlot*.cpp): the steps of the keys and the
// wheel, how an item sits on a track, and the hatched band of a motor run.

#include <qcustomplot.h>

namespace flightplot {
// Each key press or wheel step zooms by this factor.
constexpr double ZoomStep = 1.5;
constexpr double PanStep = 0.1;

// An item across a track: its x a time on the axis, its y a fraction of the track's height.
void placeAcrossTrack(QCPItemPosition* p, QCPAxisRect* rect);
// An item along a track: its x a fraction of the track's width, its y a value.
void placeAlongTrack(QCPItemPosition* p, QCPAxisRect* rect);

// A band hatched with lines: a pattern brush is drawn in the device's pixels, too fine to see
// on paper, while lines scale with the chart.
class HatchedRect : public QCPItemRect {
  public:
    using QCPItemRect::QCPItemRect;
    QPen hatch;

  protected:
    void draw(QCPPainter* painter) override;
};
} // namespace flightplot
