/*
 * Works in two steps: a report is first laid out into lists of positioned items, then the items
 * are painted. layOut runs a Layout over title, heading, chart and tables in that order, moving
 * one cursor down the page and opening pages where a table or heading line does not fit. Pages and
 * pictures share both steps. They differ in the page height, which is infinite for a picture, so
 * it gets a single page without a number. Text is measured with a painter set up like the one that
 * draws it, so measured heights hold when painting.
 */
#include "app/analysis/FlightReport.h"

#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <limits>
#include <qcustomplot.h>

namespace {
// Pages are laid out in pixels of a 96 dpi screen, so fonts and lines look as on the screen.
constexpr double LayoutDpi = 96;
constexpr double Gap = 12;
constexpr double LineGap = 2;
constexpr double LabelGap = 14;
constexpr double CellPadX = 8;
constexpr double CellPadY = 2;
// The chart keeps at least this share of its page whatever the tables need.
constexpr double ChartShare = 0.4;
// The margin around a picture.
constexpr int PictureMargin = 10;
// Serves as the page height of a picture and as the width of text that is not to wrap. No cursor
// position exceeds it, so the page break tests stay false.
constexpr double Unbounded = std::numeric_limits<double>::infinity();

enum class Face { Body, Bold, Title, Small };

// One thing to draw, in layout pixels from the page's origin. A rule's rect has no height: its
// thickness is in weight.
struct Item {
    enum Kind { Text, Rule, Chart } kind = Text;
    QRectF rect;
    QString text;
    Face face = Face::Body;
    Qt::Alignment align = Qt::AlignLeft;
    double weight = 1; // of a rule
};
using Page = QList<Item>;

struct Pages {
    QList<Page> pages;
    double height = 0; // of the last page's content
};

QFont fontOf(const ReportStyle& style, Face face) {
    QFont f = style.font;
    // pixelSize() is -1 for a font set in points. Title and Small are then derived from 13, giving
    // 18 and 11, while Body and Bold keep the font's own size.
    const int size = f.pixelSize() > 0 ? f.pixelSize() : 13;
    switch (face) {
    case Face::Body:
        break;
    case Face::Bold:
        f.setBold(true);
        break;
    case Face::Title:
        f.setBold(true);
        f.setPixelSize(static_cast<int>(std::lround(size * 1.4)));
        break;
    case Face::Small:
        f.setPixelSize(std::max(6, static_cast<int>(std::lround(size * 0.85))));
        break;
    }
    return f;
}

// Words wrap at their spaces, and a word wider than the line (a long file name) anywhere.
QTextOption textOption(Qt::Alignment align) {
    // Measuring and drawing both take their options from here. If they wrapped differently, text
    // would overrun the height reserved for it.
    QTextOption o(align | Qt::AlignTop);
    o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return o;
}

// Lays the report out, measuring the text with the painter it will be drawn with.
class Layout {
  public:
    Layout(QPainter& painter, const ReportStyle& style, double width, double pageHeight)
        : painter_(painter), style_(style), width_(width), pageHeight_(pageHeight) {
        // The strip for the page number is reserved on bounded pages from the start, because the
        // number of pages is known only at the end.
        if (pageHeight_ < Unbounded) footer_ = textHeight(QStringLiteral("Seite"), Face::Small);
        pages_.append(Page{});
    }

    void title(const QString& text) {
        if (text.isEmpty()) return;
        const double h = textHeight(text, Face::Title, width_);
        add({Item::Text, QRectF(0, y_, width_, h), text, Face::Title});
        y_ += h + Gap / 2;
    }

    void heading(const QList<ReportLine>& lines) {
        if (lines.isEmpty()) return;
        double labelWidth = 0;
        for (const ReportLine& l : lines)
            labelWidth = std::max(labelWidth, textWidth(l.label, Face::Bold));
        // The label column is as wide as its widest label, but at most a third of the page: at
        // width 600 a label of 250 wraps at 200, so the values keep their room.
        labelWidth = std::min(labelWidth, width_ / 3);
        const double valueX = labelWidth + LabelGap;
        const double valueWidth = width_ - valueX;
        for (const ReportLine& l : lines) {
            const double h = std::max(textHeight(l.label, Face::Bold, labelWidth),
                                      textHeight(l.value, Face::Body, valueWidth));
            if (y_ + h > bottom()) newPage();
            add({Item::Text, QRectF(0, y_, labelWidth, h), l.label, Face::Bold});
            add({Item::Text, QRectF(valueX, y_, valueWidth, h), l.value, Face::Body});
            y_ += h + LineGap;
        }
        // The last line has already added LineGap, so only the remaining 10 of the 12 are due.
        y_ += Gap - LineGap;
    }

    // height 0: what the page leaves after the tables, but at least the least.
    void chart(double height, double least, double tablesHeight) {
        // Infinite when laying out a picture. The next line then picks a finite height, as the
        // clamp below would have no usable upper bound.
        const double room = bottom() - y_;
        if (height <= 0 && !std::isfinite(room)) height = std::max(least, width_ / 2);
        if (height <= 0) {
            // Capping least at the room keeps the clamp's bounds in order. With a page of 1000,
            // room 800 and a minimum of 300, least becomes 400: tables of 250 leave the chart 550,
            // tables of 500 would leave 300, so it gets 400 and the tables run on.
            least = std::min(room, std::max(least, pageHeight_ * ChartShare));
            height = std::clamp(room - tablesHeight, least, room);
        }
        add({Item::Chart, QRectF(0, y_, width_, std::floor(height)), QString()});
        y_ += std::floor(height) + Gap;
    }

    void table(const ReportTable& t) {
        const int n = static_cast<int>(t.columns.size());
        if (n == 0) return;
        const std::vector<double> widths = columnWidths(t);
        const double captionHeight =
            t.caption.isEmpty() ? 0 : textHeight(t.caption, Face::Bold, width_) + LineGap;
        // The height of a row is that of its tallest wrapped cell plus padding. Starting from the
        // height of empty text keeps a row of empty cells one line high, and value(c) gives empty
        // text where a row is too short.
        const auto cells = [&](const QStringList& row, Face face) {
            double h = textHeight(QString(), face);
            for (int c = 0; c < n; ++c)
                h = std::max(h, textHeight(row.value(c), face, widths[size_t(c)] - 2 * CellPadX));
            return h + 2 * CellPadY;
        };
        const double headHeight = cells(t.columns, Face::Bold);
        double tableWidth = 0;
        for (double w : widths)
            tableWidth += w;
        bool continued = false;
        // Draws the caption and the column heads at the cursor. It captures continued by
        // reference, so the same lambda marks the caption once the table has moved to a further
        // page.
        const auto head = [&] {
            if (!t.caption.isEmpty()) {
                const QString caption =
                    continued ? t.caption + QStringLiteral(" (Fortsetzung)") : t.caption;
                add({Item::Text, QRectF(0, y_, width_, captionHeight - LineGap), caption,
                     Face::Bold});
                y_ += captionHeight;
            }
            rule(tableWidth, 1);
            row(t.columns, widths, t.numberColumns, Face::Bold, headHeight);
            rule(tableWidth, 0.6);
        };
        const double firstRow = t.rows.isEmpty() ? 0 : cells(t.rows.first(), Face::Body);
        // Caption, head and first row stay together, so no head is left alone at the foot of a
        // page. On an empty page a break would gain no room and leave a blank page behind.
        if (y_ + captionHeight + headHeight + firstRow > bottom() && !pageEmpty()) newPage();
        head();
        for (const QStringList& r : t.rows) {
            const double h = cells(r, Face::Body);
            // A row causes at most one break: if it is taller than a whole page it is still placed
            // under the repeated head, and the loop goes on.
            if (y_ + h > bottom()) {
                rule(tableWidth, 1);
                newPage();
                continued = true;
                head();
            }
            row(r, widths, t.numberColumns, Face::Body, h);
        }
        rule(tableWidth, 1);
        y_ += Gap;
    }

    // The height the tables take when laid out on one page.
    double tablesHeight(const QList<ReportTable>& tables) {
        // Laid out on an infinite page, the tables do not break, so the cursor ends at their total
        // height. It includes the Gap after the last table, which makes up for the Gap that
        // chart() adds below itself.
        Layout probe(painter_, style_, width_, Unbounded);
        for (const ReportTable& t : tables)
            probe.table(t);
        return probe.y_;
    }

    void finish() {
        // Must run after the last table, since the text names the total. A single page stays
        // without a number.
        if (pages_.size() < 2) return;
        const double h = footer_;
        for (int i = 0; i < pages_.size(); ++i)
            pages_[i].append({Item::Text, QRectF(0, pageHeight_ - h, width_, h),
                              QStringLiteral("Seite %1 von %2").arg(i + 1).arg(pages_.size()),
                              Face::Small, Qt::AlignRight});
    }

    // Takes off the Gap left below the last chart or table. For an empty report 0 - 12 is held at
    // 0.
    Pages result() const { return {pages_, std::max(0.0, y_ - Gap)}; }

  private:
    // The lowest y that content may reach: a page of 1000 with a footer of 14 ends at 984.
    double bottom() const {
        return pageHeight_ < Unbounded ? pageHeight_ - footer_ - LineGap : Unbounded;
    }
    bool pageEmpty() const { return pages_.last().isEmpty(); }
    void add(Item item) { pages_.last().append(std::move(item)); }
    void newPage() {
        pages_.append(Page{});
        y_ = 0;
    }
    void rule(double width, double weight) {
        add({Item::Rule, QRectF(0, y_, width, 0), QString(), Face::Body, Qt::AlignLeft, weight});
        // Moving on by the thickness keeps the text that follows clear of the line.
        y_ += weight;
    }
    void row(const QStringList& cells, const std::vector<double>& widths, const QList<int>& numbers,
             Face face, double height) {
        double x = 0;
        for (int c = 0; c < static_cast<int>(widths.size()); ++c) {
            const double w = widths[size_t(c)];
            add({Item::Text,
                 QRectF(x + CellPadX, y_ + CellPadY, w - 2 * CellPadX, height - 2 * CellPadY),
                 cells.value(c), face, numbers.contains(c) ? Qt::AlignRight : Qt::AlignLeft});
            x += w;
        }
        y_ += height;
    }
    // As wide as their widest cell; narrower in proportion when the table would not fit, and
    // then the cells wrap.
    std::vector<double> columnWidths(const ReportTable& t) {
        std::vector<double> widths;
        for (int c = 0; c < t.columns.size(); ++c) {
            double w = textWidth(t.columns[c], Face::Bold);
            for (const QStringList& r : t.rows)
                w = std::max(w, textWidth(r.value(c), Face::Body));
            // Rounding up keeps a cell that just fits from wrapping by a fraction of a pixel.
            widths.push_back(std::ceil(w) + 2 * CellPadX);
        }
        double total = 0;
        for (double w : widths)
            total += w;
        // Columns of 300, 500 and 400 on a width of 600 become 150, 250 and 200. Rounding down
        // keeps their sum within the page.
        if (total > width_)
            for (double& w : widths)
                w = std::floor(w * width_ / total);
        return widths;
    }
    double textHeight(const QString& text, Face face, double width = Unbounded) {
        painter_.setFont(fontOf(style_, face));
        if (text.isEmpty()) return std::ceil(painter_.fontMetrics().height());
        // 1e6 stands for an infinite width. The lower bound of 1 matters for columns squeezed
        // below their 16 pixels of padding, whose text width would otherwise be zero or negative.
        const QRectF r = painter_.boundingRect(
            QRectF(0, 0, std::isfinite(width) ? std::max(width, 1.0) : 1e6, 1e6), text,
            textOption(Qt::AlignLeft));
        return std::ceil(r.height());
    }
    double textWidth(const QString& text, Face face) {
        painter_.setFont(fontOf(style_, face));
        return painter_.boundingRect(QRectF(0, 0, 1e6, 1e6), text, QTextOption(Qt::AlignLeft))
            .width();
    }

    QPainter& painter_;
    const ReportStyle& style_;
    double width_;
    double pageHeight_;
    double footer_ = 0;
    // The next free y on the last page, back to 0 with each new page.
    double y_ = 0;
    QList<Page> pages_;
};

Pages layOut(QPainter& painter, const FlightReport& report, const ReportStyle& style, double width,
             double pageHeight, double chartHeight) {
    Layout l(painter, style, width, pageHeight);
    l.title(report.title);
    l.heading(report.heading);
    // The chart stands above the tables but is sized by what they leave, so they are measured
    // before it is placed. A chartHeight of 0 asks for this fitting.
    if (report.chart) l.chart(chartHeight, report.chartMinimum, l.tablesHeight(report.tables));
    for (const ReportTable& t : report.tables)
        l.table(t);
    l.finish();
    return l.result();
}

void paintPage(QCPPainter& painter, const Page& page, const FlightReport& report,
               const ReportStyle& style) {
    QColor rule = style.text;
    for (const Item& item : page) {
        switch (item.kind) {
        case Item::Text:
            painter.setFont(fontOf(style, item.face));
            painter.setPen(style.text);
            painter.drawText(item.rect, item.text, textOption(item.align));
            break;
        case Item::Rule:
            painter.setPen(QPen(rule, item.weight, Qt::SolidLine, Qt::FlatCap));
            // A pen paints half its width to either side of the line, so shifting by half the
            // weight fills exactly the strip that rule() reserved.
            painter.drawLine(QLineF(item.rect.left(), item.rect.top() + item.weight / 2,
                                    item.rect.right(), item.rect.top() + item.weight / 2));
            break;
        case Item::Chart:
            // The chart callback draws from (0, 0) and may change the painter's state; restoring
            // keeps that from reaching the items after it.
            painter.save();
            painter.translate(item.rect.topLeft());
            report.chart(painter, static_cast<int>(item.rect.width()),
                         static_cast<int>(item.rect.height()));
            painter.restore();
            break;
        }
    }
}
} // namespace

bool paintReportPages(QCPPainter& painter, QPagedPaintDevice& device, const FlightReport& report,
                      const ReportStyle& style) {
    // Device pixels per layout pixel: at 1200 dpi it is 12.5, so a device 9600 wide is laid out as
    // 768.
    const double scale = device.logicalDpiX() / LayoutDpi;
    painter.save();
    painter.scale(scale, scale);
    const Pages laid =
        layOut(painter, report, style, device.width() / scale, device.height() / scale, 0);
    painter.restore();
    for (int i = 0; i < laid.pages.size(); ++i) {
        // The painter has already begun the first page. When a later one fails, the pages before
        // it are already painted.
        if (i > 0 && !device.newPage()) return false;
        painter.save();
        painter.scale(scale, scale);
        paintPage(painter, laid.pages[i], report, style);
        painter.restore();
    }
    return true;
}

QImage reportImage(const FlightReport& report, QSize chartSize, const ReportStyle& style,
                   double pixelRatio) {
    const double inner = std::max(1, chartSize.width());
    const int width = chartSize.width() + 2 * PictureMargin;
    const int chartHeight = std::max(1, chartSize.height());
    // The picture's height is known only after the layout, so text is measured on a one-pixel
    // image with the same pixel ratio.
    QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
    probe.setDevicePixelRatio(pixelRatio);
    Pages laid;
    {
        QPainter measure(&probe);
        laid = layOut(measure, report, style, inner, Unbounded, chartHeight);
    }
    const double height = laid.height + 2 * PictureMargin;
    // The size is in device pixels: a chart 800 wide with its margins gives 820, or 1640 at ratio
    // 2. The height is rounded up so that the last line is not cut.
    QImage image(QSize(static_cast<int>(std::lround(width * pixelRatio)),
                       static_cast<int>(std::ceil(height * pixelRatio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(style.background);
    QCPPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.translate(PictureMargin, PictureMargin);
    paintPage(painter, laid.pages.value(0), report, style);
    return image;
}
