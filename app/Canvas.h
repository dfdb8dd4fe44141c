#pragma once
// A bitmap with the few drawing primitives the chart, the calibration and the
// range markers use, and the image control that shows it.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QWidget>

enum class TPenMode { pmCopy, pmNot };

struct TPen {
    QColor Color = Qt::black;
    TPenMode Mode = TPenMode::pmCopy;
};

class TCanvas {
  public:
    explicit TCanvas(QImage& image) : Image(image) {}

    TPen Pen;
    QColor BrushColor = Qt::white;
    QFont Font;
    QPoint PenPos{0, 0};

    // Fills [left, right) x [top, bottom) with the brush colour.
    void FillRect(const QRect& r);
    void MoveTo(int x, int y) { PenPos = {x, y}; }
    // Line from the pen position to (x, y); the end pixel is not set, it becomes the pen position.
    void LineTo(int x, int y);
    // Text with its top-left corner at (x, y), black on an opaque white background.
    void TextOut(int x, int y, const QString& text);
    QRgb Pixel(int x, int y) const { return Image.pixel(x, y); }
    // The area drawn on since the last call, for a repaint of only that part.
    QRect TakeChanged();

  private:
    void Plot(int x, int y, QRgb colour);
    QImage& Image;
    QRect Changed;
};

class TImage : public QWidget {
    Q_OBJECT
    QImage Picture; // before Canvas, which draws on it

  public:
    TImage(int width, int height, QWidget* parent = nullptr);

    int Width() const { return Picture.width(); }
    int Height() const { return Picture.height(); }
    const QImage& Bitmap() const { return Picture; }
    TCanvas Canvas;
    bool ShowHint = false;
    // Puts the bitmap on the screen now, without waiting for the event loop.
    void RepaintNow();

  signals:
    void MouseDown(Qt::MouseButton button, int x, int y);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    bool event(QEvent* e) override;
};
