#include "app/main/StatusBar.h"

#include <QGlyphRun>
#include <QPaintEvent>
#include <QPainter>
#include <QRawFont>

namespace {
// A panel of the status bar: a label in a sunken frame. A download repaints the block count
// after every block, and the style's frame and text layout cost more than the block itself,
// so a panel paints its background and frame with plain fills and a number from glyphs
// looked up once; any other text is painted by the label as usual.
class StatusPanel final : public QLabel {
  public:
    explicit StatusPanel(QWidget* parent) : QLabel(parent) {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

  protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        const QRect r = rect();
        p.fillRect(r, palette().color(backgroundRole()));
        // The sunken panel as the style draws it with a line width of 1.
        const QColor dark = palette().color(QPalette::Dark);
        const QColor light = palette().color(QPalette::Light);
        p.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), dark);
        p.fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), dark);
        p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), light);
        p.fillRect(QRect(r.right(), r.top(), 1, r.height() - 1), light);
        if (!drawNumber(p)) {
            p.end();
            // The frame again, but the background stays: the label does not fill it.
            QLabel::paintEvent(e);
        }
    }

    void changeEvent(QEvent* e) override {
        if (e->type() == QEvent::FontChange) digits_ = QRawFont();
        QLabel::changeEvent(e);
    }

  private:
    bool drawNumber(QPainter& p) {
        const QString t = text();
        if (t.isEmpty() || t.size() > 10 || alignment() != (Qt::AlignLeft | Qt::AlignVCenter) ||
            layoutDirection() != Qt::LeftToRight)
            return false;
        for (QChar c : t)
            if (c < u'0' || c > u'9') return false;
        if (!digits_.isValid() && !loaddigits_()) return false;
        // Where the label puts a line of text: left after the indent, centred vertically.
        const QRect cr = contentsRect().adjusted(indent(), 0, 0, 0);
        const qreal baseline = cr.top() + (cr.height() - (ascent_ + descent_)) / 2 + ascent_;
        QList<quint32> glyphs;
        QList<QPointF> positions;
        glyphs.reserve(t.size());
        positions.reserve(t.size());
        qreal x = cr.left();
        for (QChar c : t) {
            const int d = c.unicode() - u'0';
            glyphs.append(glyph_[d]);
            positions.append(QPointF(x, baseline));
            x += advance_[d];
        }
        if (x > cr.left() + cr.width()) return false; // the label clips what does not fit
        QGlyphRun run;
        run.setRawFont(digits_);
        run.setGlyphIndexes(glyphs);
        run.setPositions(positions);
        p.setPen(palette().color(foregroundRole()));
        p.drawGlyphRun(QPointF(0, 0), run);
        return true;
    }

    bool loaddigits_() {
        QRawFont raw = QRawFont::fromFont(font());
        const QList<quint32> glyphs = raw.glyphIndexesForString(QStringLiteral("0123456789"));
        if (!raw.isValid() || glyphs.size() != 10 || glyphs.contains(0u)) return false;
        const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
        for (int i = 0; i < 10; ++i) {
            glyph_[i] = glyphs[i];
            advance_[i] = advances[i].x();
        }
        const QFontMetricsF fm(font());
        ascent_ = fm.ascent();
        descent_ = fm.descent();
        digits_ = raw;
        return true;
    }

    QRawFont digits_;
    quint32 glyph_[10] = {};
    qreal advance_[10] = {};
    qreal ascent_ = 0, descent_ = 0;
};
} // namespace

StatusBar::StatusBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("StatusBar1"));
    const char* names[2] = {"StatusPanel0", "StatusPanel1"};
    for (int i = 0; i < 2; ++i) {
        panels[i] = new StatusPanel(this);
        panels[i]->setObjectName(QString::fromLatin1(names[i]));
        panels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panels[i]->setTextFormat(Qt::PlainText);
        panels[i]->setIndent(2);
    }
}

void StatusBar::setText(int panel, const QString& text) {
    panels[panel]->setText(text);
    panels[panel]->setAccessibleName(text);
}
