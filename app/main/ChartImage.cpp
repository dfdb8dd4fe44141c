/*
 * Keeps the chart in two forms at once: a bitmap set pixel by pixel, and a list of drawing steps
 * that can be replayed at another resolution. fillRect, lineTo and textOut write to both and widen
 * the changed area, which repaintNow and updateChanged take to paint only that part. The steps are
 * numbered by element, so scaledPicture can replay just those added since its last call; a fill of
 * the whole bitmap starts the numbering afresh and raises the generation. paintEvent shows the
 * bitmap, the scaled picture or a vector replay.
 */
#include "app/main/ChartImage.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QtMath>

#include <algorithm>
#include <cstdlib>

void ChartCanvas::plot(uchar* bits, qsizetype bytesPerLine, int x, int y, QRgb colour) {
    if (x < 0 || y < 0 || x >= image_.width() || y >= image_.height()) return;
    auto* line = reinterpret_cast<QRgb*>(bits + y * bytesPerLine);
    // Inverting flips the colour bits and keeps alpha full, so a second pass restores the pixel:
    // 0xFFFFFFFF becomes 0xFF000000 and then 0xFFFFFFFF again.
    line[x] = pen.mode == PenMode::Invert ? (~line[x] & 0x00FFFFFFu) | 0xFF000000u : colour;
}

QRect ChartCanvas::takeChanged() {
    const QRect r = changed_.intersected(image_.rect());
    changed_ = QRect();
    return r;
}

void ChartCanvas::push(Op op, size_t elements) {
    op.first = uint32_t(elements_);
    ops_.push_back(op);
    elements_ += elements;
}

void ChartCanvas::fillRect(const QRect& r) {
    changed_ |= r;
    // A fill that covers the whole bitmap hides all that was drawn before, so the list can start
    // again with this fill as element 0. Clearing keeps the memory reserved for the points.
    if (r.contains(image_.rect())) {
        ops_.clear();
        points_.clear();
        texts_.clear();
        elements_ = 0;
        ++generation_;
    }
    push({Op::Kind::Fill, r.left(), r.top(), r.right(), r.bottom(), brushColor.rgb()}, 1);
    const QRect clipped = r.intersected(image_.rect());
    const QRgb c = brushColor.rgb();
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image_.scanLine(y));
        std::fill(line + clipped.left(), line + clipped.right() + 1, c);
    }
}

void ChartCanvas::lineTo(int x1, int y1) {
    int x = penPos.x(), y = penPos.y();
    const int dx = std::abs(x1 - x), dy = -std::abs(y1 - y);
    const int sx = x < x1 ? 1 : -1, sy = y < y1 ? 1 : -1;
    // Bresenham's error term, with dy negative. From (0, 0) to (3, 1) it starts at 3 - 1 = 2 and
    // the loop sets (0, 0), (1, 0) and (2, 1), leaving out the end pixel.
    int err = dx + dy;
    const QRgb c = pen.color.rgb();
    changed_ |=
        QRect(QPoint(std::min(x, x1), std::min(y, y1)), QPoint(std::max(x, x1), std::max(y, y1)));
    if (x != x1 || y != y1) {
        if (pen.mode == PenMode::Invert) {
            push({Op::Kind::InvertLine, x, y, x1, y1}, 1);
        } else {
            Op* last = ops_.empty() ? nullptr : &ops_.back();
            // The line extends the last polyline only when it has the same colour and starts at
            // that one's last point; otherwise a new op begins with its start point, so count is 1
            // more than its lines.
            if (!last || last->kind != Op::Kind::Polyline || last->color != c ||
                points_.back() != QPoint(x, y)) {
                push({Op::Kind::Polyline, 0, 0, 0, 0, c, uint32_t(points_.size()), 1}, 0);
                points_.push_back({x, y});
                // Fetched again because push may have moved the ops.
                last = &ops_.back();
            }
            points_.push_back({x1, y1});
            ++last->count;
            ++elements_;
        }
    }
    // Taken once a line: each access of a pixel through the image would check its sharing.
    uchar* const bits = image_.bits();
    const qsizetype bytesPerLine = image_.bytesPerLine();
    while (x != x1 || y != y1) {
        plot(bits, bytesPerLine, x, y, c);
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
    push({Op::Kind::Text, box.left(), box.top(), box.right(), box.bottom(), 0,
          uint32_t(texts_.size())},
         1);
    texts_.push_back(text);
    p.fillRect(box, Qt::white);
    p.setPen(Qt::black);
    p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

void ChartCanvas::replay(QPainter& p, size_t from, size_t to, qreal lineWidth,
                         bool cosmetic) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setFont(font);
    // The op that holds element from: the last one that starts at or before it.
    auto op = std::upper_bound(ops_.begin(), ops_.end(), from,
                               [](size_t e, const Op& o) { return e < o.first; });
    // With ops starting at elements 0, 1 and 6, a from of 3 finds the op at 6 and steps back to
    // the one at 1.
    if (op != ops_.begin()) --op;
    for (; op != ops_.end() && op->first < to; ++op) {
        // A polyline may have grown since the last replay and is resumed midway; the other kinds
        // have a single element.
        if (op->kind != Op::Kind::Polyline && op->first < from) continue; // drawn already
        switch (op->kind) {
        case Op::Kind::Fill:
            p.fillRect(op->box(), QColor(op->color));
            break;
        case Op::Kind::Text:
            p.fillRect(op->box(), Qt::white);
            p.setPen(Qt::black);
            p.drawText(op->box(), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                       texts_[op->index]);
            break;
        case Op::Kind::InvertLine: {
            // The bands are columns of whole pixels; inverting their areas keeps two passes
            // over the same column an exact undo at any resolution.
            const QRect area = op->box().normalized();
            p.setCompositionMode(QPainter::RasterOp_NotDestination);
            // lineTo leaves out the end pixel: a band from (5, 0) to (5, 200) has a box 1 wide and
            // 201 high and inverts 1 by 200 pixels.
            p.fillRect(QRectF(area.left(), area.top(), std::max(1, area.width() - 1),
                              std::max(1, area.height() - 1)),
                       Qt::white);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            break;
        }
        case Op::Kind::Polyline: {
            QPen linePen(QColor(op->color), lineWidth);
            linePen.setCosmetic(cosmetic);
            linePen.setCapStyle(Qt::FlatCap);
            p.setPen(linePen);
            // Line k of the polyline is element first + k, from point k to point k + 1.
            const size_t lines = op->count - 1;
            const size_t begin = from > op->first ? from - op->first : 0;
            const size_t end = std::min(lines, to - op->first);
            for (size_t k = begin; k < end; ++k) {
                // Pixel centres, as the bitmap draws them.
                const QPoint a = points_[op->index + k], b = points_[op->index + k + 1];
                p.drawLine(QPointF(a) + QPointF(0.5, 0.5), QPointF(b) + QPointF(0.5, 0.5));
            }
            break;
        }
        }
    }
    p.restore();
}

ChartImage::ChartImage(int width, int height, QWidget* parent, size_t reservedPoints)
    : QWidget(parent), picture_(width, height, QImage::Format_RGB32),
      canvas(picture_, reservedPoints) {
    // White without an op: scaledPicture and the vector paint start from white as well.
    picture_.fill(Qt::white);
    setFixedSize(width, height);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Reached by Tab, never by a click: a click marks the range as it always did.
    setFocusPolicy(Qt::TabFocus);
}

void ChartImage::repaintNow() {
    const QRect changed = canvas.takeChanged();
    // The changed area is dropped even while hidden, as showing the widget paints it anew.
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

const QImage& ChartImage::scaledPicture(qreal ratio) {
    // scaledGeneration_ starts at -1 and the canvas's at 0, so the first call builds the picture.
    if (scaledRatio_ != ratio || scaledGeneration_ != canvas.generation() ||
        scaledElements_ > canvas.elements()) {
        // Rounded up so that the last column is not cut: 101 pixels at 1.25 need 126.25, hence
        // 127.
        scaled_ = QImage(QSize(qCeil(picture_.width() * ratio), qCeil(picture_.height() * ratio)),
                         QImage::Format_RGB32);
        scaled_.setDevicePixelRatio(ratio);
        scaled_.fill(Qt::white);
        scaledRatio_ = ratio;
        scaledGeneration_ = canvas.generation();
        scaledElements_ = 0;
    }
    if (scaledElements_ < canvas.elements()) {
        QPainter p(&scaled_);
        canvas.replay(p, scaledElements_, canvas.elements(), std::max(1.0, qRound(ratio) * 1.0),
                      true);
        scaledElements_ = canvas.elements();
    }
    return scaled_;
}

void ChartImage::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    if (paintAsVectors) {
        p.fillRect(rect(), Qt::white);
        canvas.replay(p, 0, canvas.elements(), 1, false);
        // Returns before the cursor is drawn, so a vector paint does not show it.
        return;
    }
    const qreal ratio = devicePixelRatioF();
    // At a scale factor the chart is drawn anew at the screen's resolution, with lines a whole
    // number of device pixels wide; the bitmap stays the model and is shown as it is at 1.
    if (ratio == 1.0)
        p.drawImage(e->rect(), picture_, e->rect());
    else
        p.drawImage(QPointF(0, 0), scaledPicture(ratio));
    if (cursorX_ && hasFocus()) {
        // Dashes of two colours show on white, on the curve and on an inverted band alike.
        QPen pen(QColor(220, 0, 0), 0, Qt::SolidLine, Qt::FlatCap);
        p.setPen(pen);
        const QPointF top(*cursorX_ + 0.5, 0), bottom(*cursorX_ + 0.5, height());
        p.drawLine(top, bottom);
        pen.setColor(Qt::white);
        pen.setDashPattern({3, 3});
        p.setPen(pen);
        p.drawLine(top, bottom);
    }
}

void ChartImage::keyPressEvent(QKeyEvent* e) {
    const int step = e->modifiers() & Qt::ShiftModifier ? 10 : 1;
    switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        // The first arrow shows the cursor where it starts; the next ones move it.
        const int move = e->key() == Qt::Key_Left ? -step : step;
        const int x = cursorX_ ? *cursorX_ + move : (cursorStart ? cursorStart() : 0);
        // Shift and Left at column 3 give -7, held at 0; a start column is held inside the picture
        // too.
        cursorX_ = std::clamp(x, 0, imageWidth() - 1);
        // The cursor is not part of the canvas's changed area, so the whole widget is updated.
        update();
        return;
    }
    case Qt::Key_A:
    case Qt::Key_E:
        // Ctrl+A and the like go to the base class, as do A and E without a cursor.
        if (cursorX_ && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            // Anfang and Ende: exactly what a left or a right click on the column does.
            emit mouseDown(e->key() == Qt::Key_A ? Qt::LeftButton : Qt::RightButton, *cursorX_, 0);
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(e);
}

void ChartImage::focusOutEvent(QFocusEvent* e) {
    // The next arrow key after the focus returns asks cursorStart again.
    cursorX_.reset();
    update();
    QWidget::focusOutEvent(e);
}

void ChartImage::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    emit mouseDown(e->button(), pos.x(), pos.y());
}

bool ChartImage::event(QEvent* e) {
    // Returning true here keeps QWidget from showing the hint; one already on screen is taken
    // down.
    if (e->type() == QEvent::ToolTip && !showHint) {
        QToolTip::hideText();
        e->ignore();
        return true;
    }
    return QWidget::event(e);
}
