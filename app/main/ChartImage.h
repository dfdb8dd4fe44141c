#pragma once
// The chart's bitmap with the few drawing primitives the chart, the calibration and the range
// markers use, and the image control that shows it.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

enum class PenMode { Copy, Invert };

struct ChartPen {
    QColor color = Qt::black;
    PenMode mode = PenMode::Copy;
};

class QPainter;

class ChartCanvas {
  public:
    // Room for the points of a whole download's live curve, a point a block, so that it grows
    // without a copy.
    explicit ChartCanvas(QImage& image, size_t reservedPoints = 0) : image_(image) {
        points_.reserve(reservedPoints);
    }

    // What was drawn since the last fill of the whole bitmap, kept to draw it again at another
    // resolution: a screen with a scale factor, or a printer. A download draws a line a block,
    // each from where the one before ended: such lines are kept as one polyline of points.
    struct Op {
        enum class Kind : uint8_t { Fill, Polyline, InvertLine, Text } kind;
        int x0, y0, x1, y1; // InvertLine: from and to; Fill and Text: the corners of the box
        QRgb color = 0;     // Fill, Polyline
        uint32_t index = 0; // Text: its index in texts_; Polyline: its first point in points_
        uint32_t count = 0; // Polyline: its points
        uint32_t first = 0; // the number of the op's first element (a line, a fill or a text)
        QRect box() const { return QRect(QPoint(x0, y0), QPoint(x1, y1)); }
    };
    // The elements drawn since the last fill of the whole bitmap; a polyline has one a line.
    size_t elements() const { return elements_; }
    // Counts the fills of the whole bitmap, which start the elements afresh.
    int generation() const { return generation_; }
    // Draws elements [from, to) on a painter whose coordinates are the bitmap's pixels. Lines
    // are lineWidth device pixels wide when cosmetic, else lineWidth bitmap pixels; never
    // smoothed.
    void replay(QPainter& p, size_t from, size_t to, qreal lineWidth, bool cosmetic) const;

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
    void plot(uchar* bits, qsizetype bytesPerLine, int x, int y, QRgb colour);
    QImage& image_;
    QRect changed_;
    void push(Op op, size_t elements);
    std::vector<Op> ops_;
    std::vector<QPoint> points_;
    std::vector<QString> texts_;
    size_t elements_ = 0;
    int generation_ = 0;
};

class ChartImage : public QWidget {
    Q_OBJECT
    QImage picture_; // before canvas, which draws on it

  public:
    ChartImage(int width, int height, QWidget* parent = nullptr, size_t reservedPoints = 0);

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
    // While set, a paint draws the chart as vectors (for a printer) instead of as a bitmap.
    bool paintAsVectors = false;

    // The keyboard's cursor: a column shown over the chart (never drawn into it) once an arrow
    // key was pressed while the chart has the focus, gone when it loses it. "A" and "E" then
    // act as a left and a right click on that column. cursorStart gives its first column.
    std::optional<int> cursorColumn() const { return cursorX_; }
    std::function<int()> cursorStart;

  signals:
    void mouseDown(Qt::MouseButton button, int x, int y);

  private:
    // The chart at the screen's resolution, kept up with the canvas's ops.
    const QImage& scaledPicture(qreal ratio);
    QImage scaled_;
    qreal scaledRatio_ = 0;
    int scaledGeneration_ = -1;
    size_t scaledElements_ = 0;

    std::optional<int> cursorX_;

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    bool event(QEvent* e) override;
};
