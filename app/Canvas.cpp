/*
 * Draws lines, rectangles and text into a bitmap and brings the changed part to the screen. Each
 * drawing call adds its bounding box to Changed; RepaintNow() takes that area and paintEvent()
 * copies it from the picture. Drawing alone schedules no repaint, so the caller has to ask for
 * one.
 */
#include "app/Canvas.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cstdlib>

void TCanvas::Plot(int x, int y, QRgb colour) {
    if (x < 0 || y < 0 || x >= Image.width() || y >= Image.height()) return;
    auto* line = reinterpret_cast<QRgb*>(Image.scanLine(y));
    // Inverting turns white 0xFFFFFFFF into black 0xFF000000 and keeps the pixel opaque; drawing
    // the same line a second time restores the picture.
    line[x] = Pen.Mode == TPenMode::pmNot ? (~line[x] & 0x00FFFFFFu) | 0xFF000000u : colour;
}

QRect TCanvas::TakeChanged() {
    const QRect r = Changed.intersected(Image.rect());
    Changed = QRect();
    return r;
}

void TCanvas::FillRect(const QRect& r) {
    Changed |= r;
    const QRect clipped = QRect(r.left(), r.top(), r.width(), r.height()).intersected(Image.rect());
    const QRgb c = BrushColor.rgb();
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(Image.scanLine(y));
        // QRect's right() is the last column inside, while std::fill wants the position after it,
        // hence the + 1.
        std::fill(line + clipped.left(), line + clipped.right() + 1, c);
    }
}

// Bresenham's algorithm, where err decides whether x, y or both advance. From (0, 0) to (3, 1) it
// sets (0, 0), (1, 0) and (2, 1) and stops before the end point.
void TCanvas::LineTo(int x1, int y1) {
    int x = PenPos.x(), y = PenPos.y();
    const int dx = std::abs(x1 - x), dy = -std::abs(y1 - y);
    const int sx = x < x1 ? 1 : -1, sy = y < y1 ? 1 : -1;
    int err = dx + dy;
    const QRgb c = Pen.Color.rgb();
    Changed |=
        QRect(QPoint(std::min(x, x1), std::min(y, y1)), QPoint(std::max(x, x1), std::max(y, y1)));
    while (x != x1 || y != y1) {
        Plot(x, y, c);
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
    PenPos = {x1, y1};
}

void TCanvas::TextOut(int x, int y, const QString& text) {
    QPainter p(&Image);
    p.setFont(Font);
    const QFontMetrics fm(Font);
    const QRect box(x, y, fm.horizontalAdvance(text), fm.height());
    Changed |= box;
    p.fillRect(box, Qt::white);
    p.setPen(Qt::black);
    p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

TImage::TImage(int width, int height, QWidget* parent)
    : QWidget(parent), Picture(width, height, QImage::Format_RGB32), Canvas(Picture) {
    Picture.fill(Qt::white);
    setFixedSize(width, height);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TImage::RepaintNow() {
    // Taken even while hidden: the area is then dropped, since showing the widget paints it from
    // the whole picture anyway.
    const QRect changed = Canvas.TakeChanged();
    if (!isVisible()) return;
    // Only what was drawn since: the live curve adds one short segment per point, and the
    // whole bitmap each time would cost more than the block that brought it.
    if (changed.isEmpty())
        repaint();
    else
        repaint(changed);
}

void TImage::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    p.drawImage(e->rect(), Picture, e->rect());
}

void TImage::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    emit MouseDown(e->button(), pos.x(), pos.y());
}

bool TImage::event(QEvent* e) {
    // The hint appears only once the final chart has switched it on.
    if (e->type() == QEvent::ToolTip && !ShowHint) {
        QToolTip::hideText();
        e->ignore();
        return true;
    }
    return QWidget::event(e);
}
