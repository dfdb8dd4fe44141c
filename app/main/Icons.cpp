/*
 * Paints the toolbar icons in code and picks the program's icon from the resources. drawIcon wraps
 * a ToolIcon in an engine; when a widget draws the icon, paint converts the target to device
 * pixels and asks pixmap, which returns a stored image or has paintIcon draw one on a scaled
 * 16-unit grid. The stored images belong to one engine and are told apart by size and mode. Modes
 * other than Normal go through the application's style, so a QApplication must exist by then.
 */
#include "app/main/Icons.h"

#include <QApplication>
#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

#include <map>
#include <tuple>

namespace {
// The icon in 16 x 16 units, whatever the device pixels.
void paintIcon(QPainter& p, ToolIcon icon) {
    // Outlines start out black; a case that needs another colour sets its pen after them. drawRect
    // covers one unit more than its width and height, so a fill 8 wide goes with a rectangle 7
    // wide.
    p.setPen(Qt::black);
    switch (icon) {
    case ToolIcon::Printer:
        p.fillRect(4, 1, 8, 5, Qt::white);
        p.drawRect(4, 1, 7, 5);
        // The body comes after the upper sheet and covers its bottom edge in row 6; the lower
        // sheet then lies over the body.
        p.fillRect(1, 6, 14, 6, QColor(192, 192, 192));
        p.drawRect(1, 6, 13, 5);
        p.fillRect(4, 10, 8, 5, Qt::white);
        p.drawRect(4, 10, 7, 5);
        p.fillRect(12, 8, 2, 1, Qt::green);
        break;
    case ToolIcon::Save:
        p.fillRect(1, 10, 14, 5, QColor(128, 128, 128));
        p.drawRect(1, 10, 13, 4);
        p.fillRect(4, 1, 8, 9, Qt::white);
        p.drawRect(4, 1, 7, 9);
        p.drawLine(6, 3, 9, 3);
        p.drawLine(6, 5, 9, 5);
        p.setPen(QPen(Qt::blue, 2));
        p.drawLine(13, 2, 13, 8);
        p.drawLine(11, 6, 13, 8);
        break;
    case ToolIcon::Computer:
        p.fillRect(2, 1, 12, 9, QColor(192, 192, 192));
        p.drawRect(2, 1, 11, 8);
        p.fillRect(4, 3, 8, 5, QColor(0, 128, 128));
        p.fillRect(1, 11, 14, 4, QColor(192, 192, 192));
        p.drawRect(1, 11, 13, 3);
        p.drawLine(10, 13, 12, 13);
        break;
    case ToolIcon::Door:
        p.fillRect(3, 1, 10, 14, QColor(128, 64, 0));
        p.drawRect(3, 1, 9, 13);
        p.fillRect(4, 2, 4, 12, QColor(255, 255, 160));
        p.drawLine(8, 2, 8, 14);
        p.fillRect(10, 8, 1, 1, Qt::yellow);
        break;
    case ToolIcon::Open: {
        const QPoint back[] = {{1, 3}, {6, 3}, {7, 4}, {13, 4}, {13, 13}, {1, 13}};
        // drawPolygon fills with the brush and outlines with the pen. The back goes first, so that
        // the front flap overlaps it.
        p.setBrush(QColor(230, 190, 80));
        p.drawPolygon(back, 6);
        const QPoint front[] = {{1, 13}, {4, 7}, {15, 7}, {13, 13}};
        p.setBrush(QColor(250, 220, 120));
        p.drawPolygon(front, 4);
        break;
    }
    case ToolIcon::Stop: {
        const QPoint octagon[] = {{5, 1},   {10, 1}, {14, 5}, {14, 10},
                                  {10, 14}, {5, 14}, {1, 10}, {1, 5}};
        p.setBrush(QColor(200, 0, 0));
        p.drawPolygon(octagon, 8);
        p.fillRect(4, 7, 8, 2, Qt::white);
        break;
    }
    case ToolIcon::Analysis: {
        p.fillRect(1, 1, 14, 14, Qt::white);
        p.drawRect(1, 1, 13, 13);
        p.setPen(QColor(0, 90, 200));
        const QPoint curve[] = {{2, 12}, {5, 9}, {7, 10}, {10, 4}, {13, 6}};
        p.drawPolyline(curve, 5);
        p.setPen(QColor(200, 30, 60));
        p.drawLine(2, 13, 13, 13);
        break;
    }
    case ToolIcon::Book: {
        // A bound book with ruled pages.
        p.setBrush(QColor(30, 90, 60));
        p.drawRect(2, 1, 11, 13);
        p.fillRect(4, 2, 8, 11, QColor(250, 245, 225));
        p.setPen(QColor(120, 120, 120));
        // Rules at y = 4, 6, 8 and 10, inside the page's rows 2 to 12.
        for (int y = 4; y <= 11; y += 2)
            p.drawLine(5, y, 10, y);
        break;
    }
    }
}
} // namespace

namespace {
// Paints the icon for each size and scale it is asked for, when it is first asked: nothing is
// drawn at start-up, and the icon is sharp on any screen.
class ToolIconEngine final : public QIconEngine {
  public:
    explicit ToolIconEngine(ToolIcon icon) : icon_(icon) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        // A rect of 16 x 16 at a ratio of 2 asks for 32 x 32 pixels, and the ratio set on the
        // result makes them fill the rect one to one. Setting it detaches pm, so the stored pixmap
        // keeps its own ratio.
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap pm = pixmap(rect.size() * scale, mode, state);
        pm.setDevicePixelRatio(scale);
        painter->drawPixmap(rect, pm);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        // The state is left out of the key because on and off look alike.
        const auto key = std::make_tuple(size.width(), size.height(), int(mode));
        if (const auto it = cache_.find(key); it != cache_.end()) return it->second;
        QPixmap pm(size);
        // A new pixmap's content is undefined; without this the area around the drawing would show
        // it.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        // Divided by 16.0 to keep the fraction: 24 pixels give a scale of 1.5.
        p.scale(size.width() / 16.0, size.height() / 16.0);
        paintIcon(p, icon_);
        // Painting must end before the style reads pm and the result replaces it.
        p.end();
        // Disabled and selected forms as Qt makes them of a drawn pixmap.
        if (mode != QIcon::Normal) {
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            pm = QApplication::style()->generatedIconPixmap(mode, pm, &option);
        }
        cache_[key] = pm;
        return pm;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    // The copy belongs to the caller and starts with an empty cache.
    QIconEngine* clone() const override { return new ToolIconEngine(icon_); }
    QString key() const override { return QStringLiteral("ToolIconEngine"); }

  private:
    ToolIcon icon_;
    std::map<std::tuple<int, int, int>, QPixmap> cache_;
};
} // namespace

// QIcon takes ownership of the engine, so nothing here deletes it.
QIcon drawIcon(ToolIcon icon) {
    return QIcon(new ToolIconEngine(icon));
}

QIcon programIcon() {
    Q_INIT_RESOURCE(resources); // the resources live in a static library
    // Where Qt draws no SVG (Windows), the build puts in the drawing as images of each size.
    QIcon icon;
    // Only images that exist are added, so the icon stays null when there are none and the SVG
    // takes over; a single image found is enough to leave the SVG out.
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString image = QStringLiteral(":/wolkenbuch-%1.png").arg(size);
        if (QFile::exists(image)) icon.addFile(image, QSize(size, size));
    }
    return icon.isNull() ? QIcon(QStringLiteral(":/wolkenbuch.svg")) : icon;
}
