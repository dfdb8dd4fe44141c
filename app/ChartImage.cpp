/*
 * Draws a chart pixel by pixel into an image and shows it in a fixed-size widget. The canvas
 * writes through a reference to the widget's picture_ and gathers the touched area in changed_.
 * repaintNow and updateChanged take that area, which empties it, and ask Qt to redraw it;
 * paintEvent then copies the exposed part of picture_ one to one.
 */
#include "app/ChartImage.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cstdlib>

void ChartCanvas::plot(int x, int y, QRgb colour) {
    if (x < 0 || y < 0 || x >= image_.width() || y >= image_.height()) return;
    auto* line = reinterpret_cast<QRgb*>(image_.scanLine(y));
    // Inverting twice restores the pixel: white 0xFFFFFFFF becomes 0xFF000000 and then white
    // again.
    line[x] = pen.mode == PenMode::Invert ? (~line[x] & 0x00FFFFFFu) | 0xFF000000u : colour;
}

QRect ChartCanvas::takeChanged() {
    const QRect r = changed_.intersected(image_.rect());
    changed_ = QRect();
    return r;
}

void ChartCanvas::fillRect(const QRect& r) {
    changed_ |= r;
    const QRect clipped = r.intersected(image_.rect());
    const QRgb c = brushColor.rgb();
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image_.scanLine(y));
        // QRect::right() is inclusive, hence the + 1 for the end pointer.
        std::fill(line + clipped.left(), line + clipped.right() + 1, c);
    }
}

void ChartCanvas::lineTo(int x1, int y1) {
    int x = penPos.x(), y = penPos.y();
    const int dx = std::abs(x1 - x), dy = -std::abs(y1 - y);
    const int sx = x < x1 ? 1 : -1, sy = y < y1 ? 1 : -1;
    // Bresenham with dy kept negative, so one error term serves both axes. From (0,0) to (3,1) err
    // starts at 2 and the loop sets (0,0), (1,0) and (2,1).
    int err = dx + dy;
    const QRgb c = pen.color.rgb();
    changed_ |=
        QRect(QPoint(std::min(x, x1), std::min(y, y1)), QPoint(std::max(x, x1), std::max(y, y1)));
    while (x != x1 || y != y1) {
        plot(x, y, c);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
    penPos = {x1, y1};
}

void ChartCanvas::textOut(int x, int y, const QString& text) {
    QPainter p(&image_);
    p.setFont(font);
    const QFontMetrics fm(font);
    const QRect box(x, y, fm.horizontalAdvance(text), fm.height());
    changed_ |= box;
    p.fillRect(box, Qt::white);
    p.setPen(Qt::black);
    p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

ChartImage::ChartImage(int width, int height, QWidget* parent)
    : QWidget(parent), picture_(width, height, QImage::Format_RGB32), canvas(picture_) {
    picture_.fill(Qt::white);
    setFixedSize(width, height);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ChartImage::repaintNow() {
    const QRect changed = canvas.takeChanged();
    // The area is already taken, so a hidden widget drops it; becoming visible paints the picture
    // anyway.
    if (!isVisible()) return;
    if (changed.isEmpty())
        repaint();
    else
        repaint(changed);
}

void ChartImage::updateChanged() {
    const QRect changed = canvas.takeChanged();
    if (!changed.isEmpty()) update(changed);
}

void ChartImage::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    p.drawImage(e->rect(), picture_, e->rect());
}

void ChartImage::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    emit mouseDown(e->button(), pos.x(), pos.y());
}

bool ChartImage::event(QEvent* e) {
    // Until the hint is switched on, the tooltip event stops here and does not reach QWidget.
    if (e->type() == QEvent::ToolTip && !showHint) {
        QToolTip::hideText();
        e->ignore();
        return true;
    }
    return QWidget::event(e);
}
