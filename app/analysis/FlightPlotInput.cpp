// The chart's mouse and keys: a wheel or +/− zooms, a drag or ←/→ pans, Shift and a drag marks
// a range, the threshold line is taken hold of, and Ctrl moves the cursor.
#include "app/analysis/FlightPlot.h"

#include "app/analysis/FlightPlotParts.h"
#include "flightdata/ChartGeometry.h"

#include <cmath>

using flightplot::PanStep;
using flightplot::ZoomStep;

namespace {
// The width of a Shift-drag below which it counts as a click and marks nothing.
constexpr double MarkThreshold = 3;
} // namespace

// Decides what the drag will be: marking_ or draggingThreshold_ is set here and steers the move
// and release handlers until the button goes up. A press taken here isn't passed to QCustomPlot,
// so no pan starts alongside.
void FlightPlot::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier) &&
        overTrack(event->position())) {
        marking_ = true;
        markStart_ = event->position();
        const double t = timeAxis()->pixelToCoord(markStart_.x());
        // The old band collapses to the pressed spot at once. band_ keeps its blocks, so a mere
        // click can bring it back on release.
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
    // Comes before the branches so that the cursor follows the mouse during a threshold drag and a
    // marking as well.
    moveCursor(event->position());
    if (draggingThreshold_) {
        const int t = thresholdAt(event->position().y());
        // Movement within one count changes nothing and sends no signal. placeLaunch only moves
        // the existing items, so it can run at each new count.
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
        // The drag may go leftwards, so the ends are sorted.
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
        // The value axes are fitted only now. thresholdAt reads the value off the axis, so a scale
        // that changed during the drag would shift the threshold under a resting mouse.
        fitValueAxes();
        replot(rpQueuedReplot);
        emit thresholdChosen(launch_.threshold);
        return;
    }
    // Another button let go while marking goes to QCustomPlot and the marking carries on.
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
    // Set before the signal, so that a receiver can read the exact times from markedSpan(); the
    // signal itself carries only blocks.
    markedSpan_ = {timeAxis()->pixelToCoord(std::min(x0, x1)),
                   timeAxis()->pixelToCoord(std::max(x0, x1))};
    emit rangeMarked(blockOf(markedSpan_.lower), blockOf(markedSpan_.upper));
}

void FlightPlot::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    // Ctrl together with Alt isn't taken here and falls through to the plain keys below, where
    // Ctrl+Alt+← pans.
    if (mods & Qt::ControlModifier && !(mods & Qt::AltModifier)) {
        const bool extend = mods & Qt::ShiftModifier;
        const TimeSpan v = view();
        // A tenth of the view in blocks: 60 s at a period of 0.25 s give 60 × 0.1 / 0.25 = 24. In
        // a very narrow view this could round to 0 and the key would do nothing, hence at least 1.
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
    // On many keyboards + is Shift and =, so the key works without Shift too.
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
    // This also drops the anchor, so a range being extended with the keys ends when the mouse
    // leaves.
    hideCursor();
    QCustomPlot::leaveEvent(event);
}

// A frame in the highlight colour says where the keys go.
void FlightPlot::paintEvent(QPaintEvent* event) {
    QCustomPlot::paintEvent(event);
    if (!hasFocus()) return;
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
    // A pen one pixel wide is centred on its path; moving the path in by half a pixel keeps the
    // whole line inside the widget.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void FlightPlot::focusInEvent(QFocusEvent* event) {
    QCustomPlot::focusInEvent(event);
    // The frame is painted over the finished chart in paintEvent, so a repaint is enough and no
    // replot is needed.
    update();
}

void FlightPlot::focusOutEvent(QFocusEvent* event) {
    QCustomPlot::focusOutEvent(event);
    update();
}
