#pragma once
// The chart's bitmap with the few drawing primitives the chart, the calibration and the range
// markers use, and the image control that shows it.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QWidget>

enum class PenMode { Copy, Invert };

struct ChartPen {
    QColor color = Qt::black;
    PenMode mode = PenMode::Copy;
};

class ChartCanvas {
  public:
    explicit ChartCanvas(QImage& image) : image_(image) {}

    ChartPen pen;
    QColor brushColor = Qt::white;
    QFont font;
    QPoint penPos{0, 0};

    // Fills [left, right) x [top, bottom) with the brush colour.
    void fillRect(const QRect& r);
    void moveTo(int x, int y) { penPos = {x, y}; }
    // Line from the pen position to (x, y); the end pixel is not set, it becomes the pen position.
    void lineTo(int x, int y);
    // Text with its top-left corner at (x, y), black on an opaque white background.
    void textOut(int x, int y, const QString& text);
    QRgb pixel(int x, int y) const { return image_.pixel(x, y); }
    // The area drawn on since the last call, for a repaint of only that part.
    QRect takeChanged();

  private:
    void plot(int x, int y, QRgb colour);
    QImage& image_;
    QRect changed_;
};

class ChartImage : public QWidget {
    Q_OBJECT
    QImage picture_; // before canvas, which draws on it

  public:
    ChartImage(int width, int height, QWidget* parent = nullptr);

    int imageWidth() const { return picture_.width(); }
    int imageHeight() const { return picture_.height(); }
    const QImage& bitmap() const { return picture_; }
    ChartCanvas canvas;
    // The hint shows only once the final chart has switched it on.
    bool showHint = false;
    // Puts what was drawn since on the screen now, without waiting for the event loop.
    void repaintNow();
    // Schedules a repaint of what was drawn since.
    void updateChanged();

  signals:
    void mouseDown(Qt::MouseButton button, int x, int y);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    bool event(QEvent* e) override;
};
