/*
 * Draws into small in-memory images through TCanvas and checks the outcome pixel by pixel: lines,
 * clipping, the inverting pen, filled rectangles and text. Bitmap joins a white 20 by 12 image to
 * a canvas built on it, so a test draws through the canvas and reads back with at() or count().
 * The pen position carries over from one LineTo to the next, so the order of the drawing calls is
 * part of what is tested.
 */
#include "app/Canvas.h"

#include <gtest/gtest.h>

namespace {
const QRgb White = qRgb(255, 255, 255);
const QRgb Black = qRgb(0, 0, 0);
const QRgb Blue = qRgb(0, 0, 255);

struct Bitmap {
    // The image must stay declared before the canvas: members are initialised in declaration
    // order, and the canvas is built on the image.
    QImage image{20, 12, QImage::Format_RGB32};
    TCanvas canvas{image};
    Bitmap() { image.fill(White); }
    QRgb at(int x, int y) const { return image.pixel(x, y); }
    int count(QRgb c) const {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixel(x, y) == c;
        return n;
    }
};
} // namespace

TEST(Canvas, LineToLeavesItsEndPixelAndMovesThePen) {
    Bitmap b;
    b.canvas.Pen.Color = QColor(Blue);
    b.canvas.MoveTo(3, 10);
    b.canvas.LineTo(3, 2); // vertical, upwards
    for (int y = 3; y <= 10; ++y)
        EXPECT_EQ(b.at(3, y), Blue) << y;
    EXPECT_EQ(b.at(3, 2), White);
    EXPECT_EQ(b.canvas.PenPos, QPoint(3, 2));
    // Rows 10 down to 3 make eight pixels; the end row 2 is left out.
    EXPECT_EQ(b.count(Blue), 8);

    b.canvas.Pen.Color = Qt::black;
    b.canvas.LineTo(9, 2); // horizontal, continues from the pen
    EXPECT_EQ(b.at(3, 2), Black);
    EXPECT_EQ(b.at(8, 2), Black);
    EXPECT_EQ(b.at(9, 2), White);

    b.canvas.MoveTo(0, 0);
    b.canvas.LineTo(4, 4); // diagonal: one pixel a column
    EXPECT_EQ(b.at(0, 0), Black);
    EXPECT_EQ(b.at(3, 3), Black);
    EXPECT_EQ(b.at(4, 4), White);

    b.canvas.MoveTo(5, 5);
    b.canvas.LineTo(5, 5); // zero length sets nothing
    EXPECT_EQ(b.at(5, 5), White);
}

TEST(Canvas, LinesOutsideTheBitmapAreClipped) {
    Bitmap b;
    b.canvas.MoveTo(-5, 3);
    // Columns 0 to 19 lie inside, hence 20 pixels. No pen colour is set, so the default black is
    // relied on too.
    b.canvas.LineTo(30, 3);
    EXPECT_EQ(b.count(Black), 20);
}

TEST(Canvas, InvertingPenTwiceRestoresEveryPixel) {
    Bitmap b;
    b.canvas.Pen.Color = QColor(Blue);
    b.canvas.MoveTo(0, 5);
    b.canvas.LineTo(20, 5);
    const QImage before = b.image.copy();
    b.canvas.Pen.Mode = TPenMode::pmNot;
    b.canvas.Pen.Color = Qt::black; // the colour does not matter when inverting
    for (int pass = 0; pass < 2; ++pass) {
        for (int x = 2; x <= 4; ++x) {
            b.canvas.MoveTo(x, 2);
            // Row 12 is one past the last row, so the left-out end pixel costs nothing and rows 2
            // to 11 are inverted.
            b.canvas.LineTo(x, 12);
        }
        if (pass == 0) {
            EXPECT_EQ(b.at(3, 2), Black);             // white inverted
            EXPECT_EQ(b.at(3, 5), qRgb(255, 255, 0)); // blue inverted
            EXPECT_EQ(b.at(3, 1), White);             // above the band
        }
    }
    EXPECT_EQ(b.image, before);
}

TEST(Canvas, FillRectAndOpaqueText) {
    Bitmap b;
    b.canvas.BrushColor = Qt::black;
    b.canvas.FillRect(QRect(0, 0, 20, 12));
    EXPECT_EQ(b.count(Black), 240);
    b.canvas.BrushColor = Qt::white;
    b.canvas.FillRect(QRect(2, 2, 3, 4)); // left, top, width, height
    // Width 3 and height 4 give 12 pixels. Columns 2 to 4 are covered, so x = 5 is the first one
    // outside.
    EXPECT_EQ(b.count(White), 12);
    EXPECT_EQ(b.at(4, 5), White);
    EXPECT_EQ(b.at(5, 5), Black);

    QImage big(80, 30, QImage::Format_RGB32);
    big.fill(Black);
    TCanvas c(big);
    c.TextOut(10, 5, QStringLiteral("7"));
    // The text box is white behind the glyph; outside it nothing changed.
    EXPECT_EQ(big.pixel(10, 5), White);
    EXPECT_EQ(big.pixel(9, 5), Black);
    EXPECT_EQ(big.pixel(10, 4), Black);
    int dark = 0;
    for (int y = 5; y < 20; ++y)
        for (int x = 10; x < 18; ++x)
            dark += qGray(big.pixel(x, y)) < 128;
    EXPECT_GT(dark, 3); // the glyph itself
}
