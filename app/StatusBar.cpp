#include "app/StatusBar.h"

#include <QGlyphRun>
#include <QPaintEvent>
#include <QPainter>
#include <QRawFont>

namespace {
// A panel of the status bar: a label in a sunken frame. A download repaints the block count
// after every block, and the style's frame and text layout cost more than the block itself,
// so a panel paints its background and frame with plain fills and a number from glyphs
// looked up once; any other text is painted by the label as usual.
class TStatusPanel final : public QLabel {
  public:
    explicit TStatusPanel(QWidget* parent) : QLabel(parent) {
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
        if (!DrawNumber(p)) {
            p.end();
            // The frame again, but the background stays: the label does not fill it.
            QLabel::paintEvent(e);
        }
    }

    void changeEvent(QEvent* e) override {
        if (e->type() == QEvent::FontChange) Digits = QRawFont();
        QLabel::changeEvent(e);
    }

  private:
    bool DrawNumber(QPainter& p) {
        const QString t = text();
        if (t.isEmpty() || t.size() > 10 || alignment() != (Qt::AlignLeft | Qt::AlignVCenter) ||
            layoutDirection() != Qt::LeftToRight)
            return false;
        for (QChar c : t)
            if (c < u'0' || c > u'9') return false;
        if (!Digits.isValid() && !LoadDigits()) return false;
        // Where the label puts a line of text: left after the indent, centred vertically.
        const QRect cr = contentsRect().adjusted(indent(), 0, 0, 0);
        const qreal baseline = cr.top() + (cr.height() - (Ascent + Descent)) / 2 + Ascent;
        QList<quint32> glyphs;
        QList<QPointF> positions;
        glyphs.reserve(t.size());
        positions.reserve(t.size());
        qreal x = cr.left();
        for (QChar c : t) {
            const int d = c.unicode() - u'0';
            glyphs.append(Glyph[d]);
            positions.append(QPointF(x, baseline));
            x += Advance[d];
        }
        if (x > cr.left() + cr.width()) return false; // the label clips what does not fit
        QGlyphRun run;
        run.setRawFont(Digits);
        run.setGlyphIndexes(glyphs);
        run.setPositions(positions);
        p.setPen(palette().color(foregroundRole()));
        p.drawGlyphRun(QPointF(0, 0), run);
        return true;
    }

    bool LoadDigits() {
        QRawFont raw = QRawFont::fromFont(font());
        const QList<quint32> glyphs = raw.glyphIndexesForString(QStringLiteral("0123456789"));
        if (!raw.isValid() || glyphs.size() != 10 || glyphs.contains(0u)) return false;
        const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
        for (int i = 0; i < 10; ++i) {
            Glyph[i] = glyphs[i];
            Advance[i] = advances[i].x();
        }
        const QFontMetricsF fm(font());
        Ascent = fm.ascent();
        Descent = fm.descent();
        Digits = raw;
        return true;
    }

    QRawFont Digits;
    quint32 Glyph[10] = {};
    qreal Advance[10] = {};
    qreal Ascent = 0, Descent = 0;
};
} // namespace

TStatusBar::TStatusBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("StatusBar1"));
    const char* names[2] = {"StatusPanel0", "StatusPanel1"};
    for (int i = 0; i < 2; ++i) {
        Panels[i] = new TStatusPanel(this);
        Panels[i]->setObjectName(QString::fromLatin1(names[i]));
        Panels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        Panels[i]->setTextFormat(Qt::PlainText);
        Panels[i]->setIndent(2);
    }
}

void TStatusBar::SetText(int panel, const QString& text) {
    Panels[panel]->setText(text);
    Panels[panel]->setAccessibleName(text);
    Changed[panel] = true;
}

void TStatusBar::RepaintNow() {
    const bool any = Changed[0] || Changed[1];
    const bool changed[2] = {Changed[0], Changed[1]};
    Changed[0] = Changed[1] = false;
    if (!isVisible()) return;
    if (!any) {
        repaint();
        return;
    }
    // Only the panels set since: the long instruction of panel 1 need not be laid out again
    // for every block count.
    for (int i = 0; i < 2; ++i)
        if (changed[i]) Panels[i]->repaint();
}
