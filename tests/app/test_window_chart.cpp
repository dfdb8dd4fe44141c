// The altitude chart by its pixels: the bitmap's drawing primitives, the frame and the live
// curve while a download runs, the final chart after it, and the screen that follows the bitmap.
#include "WindowSteps.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace windowtest;
using flighttest::atRow;

namespace {
const QRgb White = qRgb(255, 255, 255);

struct Bitmap {
    QImage image{20, 12, QImage::Format_RGB32};
    ChartCanvas canvas{image};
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

// A window whose downloads plot every block of the live curve.
struct Chart : FormHarness {
    Chart() { form->setPlotStride(1); }
    const QImage& bitmap() const { return form->Image1->bitmap(); }
    QRgb at(int x, int y) const { return bitmap().pixel(x, y); }
    // Columns in which the row y has the colour c.
    std::vector<int> columnsOf(QRgb c, int y) const {
        std::vector<int> xs;
        for (int x = 0; x < bitmap().width(); ++x)
            if (at(x, y) == c) xs.push_back(x);
        return xs;
    }
    int count(QRgb c, int fromRow) const {
        int n = 0;
        for (int y = fromRow; y < bitmap().height(); ++y)
            for (int x = 0; x < bitmap().width(); ++x)
                n += at(x, y) == c;
        return n;
    }
    QPoint penPos() const { return form->Image1->canvas.penPos; }
    bool screenShowsBitmap() const {
        return shows([this] { return onScreen(form->Image1) == bitmap(); });
    }
};

std::vector<int> rows(int n, const std::function<int(int)>& rowOf) {
    std::vector<int> r;
    for (int i = 0; i < n; ++i)
        r.push_back(rowOf(i));
    return r;
}

std::vector<int> range(int from, int to) {
    std::vector<int> v;
    for (int x = from; x <= to; ++x)
        v.push_back(x);
    return v;
}
} // namespace

TEST(Canvas, LineToLeavesItsEndPixelAndMovesThePen) {
    Bitmap b;
    b.canvas.pen.color = QColor(Blue);
    b.canvas.moveTo(3, 10);
    b.canvas.lineTo(3, 2); // vertical, upwards
    for (int y = 3; y <= 10; ++y)
        EXPECT_EQ(b.at(3, y), Blue) << y;
    EXPECT_EQ(b.at(3, 2), White);
    EXPECT_EQ(b.canvas.penPos, QPoint(3, 2));
    EXPECT_EQ(b.count(Blue), 8);

    b.canvas.pen.color = Qt::black;
    b.canvas.lineTo(9, 2); // horizontal, continues from the pen
    EXPECT_EQ(b.at(3, 2), Black);
    EXPECT_EQ(b.at(8, 2), Black);
    EXPECT_EQ(b.at(9, 2), White);

    b.canvas.moveTo(0, 0);
    b.canvas.lineTo(4, 4); // diagonal: one pixel a column
    EXPECT_EQ(b.at(0, 0), Black);
    EXPECT_EQ(b.at(3, 3), Black);
    EXPECT_EQ(b.at(4, 4), White);

    b.canvas.moveTo(5, 5);
    b.canvas.lineTo(5, 5); // zero length sets nothing
    EXPECT_EQ(b.at(5, 5), White);
}

TEST(Canvas, LinesOutsideTheBitmapAreClipped) {
    Bitmap b;
    b.canvas.moveTo(-5, 3);
    b.canvas.lineTo(30, 3);
    EXPECT_EQ(b.count(Black), 20);
    // The part to repaint is what lies inside.
    EXPECT_EQ(b.canvas.takeChanged(), QRect(0, 3, 20, 1));
    EXPECT_TRUE(b.canvas.takeChanged().isEmpty());
}

TEST(Canvas, InvertingPenTwiceRestoresEveryPixel) {
    Bitmap b;
    b.canvas.pen.color = QColor(Blue);
    b.canvas.moveTo(0, 5);
    b.canvas.lineTo(20, 5);
    const QImage before = b.image.copy();
    b.canvas.pen.mode = PenMode::Invert;
    b.canvas.pen.color = Qt::black; // the colour does not matter when inverting
    for (int pass = 0; pass < 2; ++pass) {
        for (int x = 2; x <= 4; ++x) {
            b.canvas.moveTo(x, 2);
            b.canvas.lineTo(x, 12);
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
    b.canvas.brushColor = Qt::black;
    b.canvas.fillRect(QRect(0, 0, 20, 12));
    EXPECT_EQ(b.count(Black), 240);
    b.canvas.brushColor = Qt::white;
    b.canvas.fillRect(QRect(2, 2, 3, 4)); // left, top, width, height
    EXPECT_EQ(b.count(White), 12);
    EXPECT_EQ(b.at(4, 5), White);
    EXPECT_EQ(b.at(5, 5), Black);

    QImage big(80, 30, QImage::Format_RGB32);
    big.fill(Black);
    ChartCanvas c(big);
    c.textOut(10, 5, QStringLiteral("7"));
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

// What the bitmap was drawn with is drawn again at a scale factor: each line on its own, from
// pixel centre to pixel centre, two device pixels wide with flat ends; fills, texts and inverted
// bands in their order. The lines a download draws one after the other are kept as one
// polyline; drawn in two parts, from any element on, the picture is the same as drawn at once.
TEST(Canvas, ReplayAtAScaleDrawsEachLineAsDrawn) {
    QImage bitmap(60, 40, QImage::Format_RGB32);
    ChartCanvas c(bitmap);
    c.font.setPixelSize(11);
    struct Line {
        QPoint from, to;
        QColor color;
    };
    std::vector<Line> lines;
    const auto line = [&](QPoint from, QPoint to) {
        c.moveTo(from.x(), from.y());
        c.lineTo(to.x(), to.y());
        lines.push_back({from, to, c.pen.color});
    };
    c.brushColor = Qt::white;
    c.fillRect(QRect(0, 0, 60, 40));
    c.textOut(2, 1, QStringLiteral("4"));
    c.pen.color = QColor(Blue);
    line({30, 38}, {30, 5}); // a grid line
    c.pen.color = Qt::black;
    c.moveTo(0, 38); // a curve, a point at a time
    QPoint at(0, 38);
    for (int k = 1; k <= 25; ++k) {
        const QPoint next(2 * k, 38 - (k * 7) % 30);
        c.lineTo(next.x(), next.y());
        lines.push_back({at, next, Qt::black});
        at = next;
    }
    line({52, 30}, {58, 10}); // the pen moved: a curve of its own
    c.pen.mode = PenMode::Invert;
    c.moveTo(20, 12);
    c.lineTo(20, 40);
    c.pen.mode = PenMode::Copy;

    // What each step looks like at scale 2, drawn by hand.
    QImage expected(120, 80, QImage::Format_RGB32);
    {
        QPainter p(&expected);
        p.scale(2, 2);
        p.fillRect(QRect(0, 0, 60, 40), Qt::white);
        QFont f = c.font;
        p.setFont(f);
        const QFontMetrics fm(f);
        const QRect box(2, 1, fm.horizontalAdvance(QStringLiteral("4")), fm.height());
        p.fillRect(box, Qt::white);
        p.setPen(Qt::black);
        p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, QStringLiteral("4"));
        for (const Line& l : lines) {
            QPen pen(l.color, 2);
            pen.setCosmetic(true);
            pen.setCapStyle(Qt::FlatCap);
            p.setPen(pen);
            p.drawLine(QPointF(l.from) + QPointF(0.5, 0.5), QPointF(l.to) + QPointF(0.5, 0.5));
        }
        p.setCompositionMode(QPainter::RasterOp_NotDestination);
        p.fillRect(QRectF(20, 12, 1, 28), Qt::white);
    }
    const auto replayed = [&c](std::vector<size_t> cuts) {
        QImage image(120, 80, QImage::Format_RGB32);
        image.fill(Qt::red);
        QPainter p(&image);
        p.scale(2, 2);
        size_t from = 0;
        cuts.push_back(c.elements());
        for (size_t to : cuts) {
            c.replay(p, from, to, 2, true);
            from = to;
        }
        return image;
    };
    // The fill, the text, 1 + 25 + 1 lines, the band.
    ASSERT_EQ(c.elements(), 30u);
    EXPECT_EQ(replayed({}), expected);
    for (size_t cut : {1u, 2u, 3u, 4u, 15u, 28u, 29u, 30u}) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(replayed({cut}), expected);
    }
    EXPECT_EQ(replayed({3, 10, 11, 27}), expected);
}

TEST(StatusPanel, PaintsLikeAPlainLabelInASunkenFrame) {
    QWidget window, reference;
    QFont font = window.font();
    font.setPixelSize(11);
    window.setFont(font);
    reference.setFont(font);
    StatusBar bar(&window);
    bar.setGeometry(0, 0, 599, 28);
    bar.panels[0]->setGeometry(0, 2, 70, 26);
    bar.panels[1]->setGeometry(72, 2, 527, 26);
    QLabel label(&reference);
    label.setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label.setTextFormat(Qt::PlainText);
    label.setIndent(2);
    label.setGeometry(0, 2, 70, 26);
    window.resize(599, 28);
    reference.resize(599, 28);
    for (const char* text :
         {"1", "16384", "1234567890", "12345678901234", "offline", "verbunden", ""}) {
        bar.setText(0, QString::fromLatin1(text));
        label.setText(QString::fromLatin1(text));
        EXPECT_EQ(window.grab(QRect(0, 2, 70, 26)).toImage(),
                  reference.grab(QRect(0, 2, 70, 26)).toImage())
            << text;
        EXPECT_EQ(bar.panels[0]->accessibleName(), QString::fromLatin1(text));
    }
}

TEST(ChartFrame, GridOfSevenMinutesAndBaseLineOverWhateverWasThere) {
    Chart c;
    // A first flight leaves its chart; the next download starts on a fresh frame.
    download(c, rowStream(29, rows(300, [](int) { return 40; })));
    ASSERT_GT(c.count(Black, 36), 0);
    c.click(c.form->ResetButton1);
    ASSERT_TRUE(c.form->Image1->isHidden());

    const std::vector<int> flight = rows(10, [](int) { return 60; });
    ReadHold hold(*c.port, withBytesLeft(flight.size() * 2)); // before block 0
    startDownload(c, rowStream(1, flight));
    ASSERT_TRUE(hold.waitHeld());
    ASSERT_TRUE(shows([&] { return !c.form->Image1->isHidden(); }));
    EXPECT_EQ(c.columnsOf(Blue, 100), (std::vector<int>{60, 120, 180, 240, 300, 360, 420}));
    EXPECT_EQ(c.columnsOf(Blue, 128).size(), 473u);
    EXPECT_EQ(c.at(60, 127), Blue);
    EXPECT_EQ(c.at(60, 23), Blue);
    EXPECT_EQ(c.count(Black, 36), 0); // below the texts: nothing black yet
    EXPECT_EQ(c.penPos(), QPoint(0, 128));
    EXPECT_EQ(c.form->Image1->canvas.pen.color, QColor(Qt::black));
    EXPECT_TRUE(c.screenShowsBitmap());
}

TEST(ChartLive, PointsAtOnePixelASecondWrapAt470) {
    Chart c;
    // Code 1: 0.1514 s a block. Block 100 lies at 15 s, 3101 at 469 s, 3102 at 470 s: column 0.
    const std::vector<int> flight = rows(3104, [](int i) {
        return i <= 100 ? 50 : i <= 3101 ? 60 : 70;
    });
    const size_t n = flight.size();
    ReadHold hold(*c.port, [n](const ScriptedPort& p) {
        return withBytesLeft((n - 101) * 2)(p) || withBytesLeft((n - 3102) * 2)(p) ||
               withBytesLeft((n - 3103) * 2)(p);
    });
    startDownload(c, rowStream(1, flight));

    ASSERT_TRUE(hold.waitHeld()); // blocks 0 to 100 are in
    ASSERT_TRUE(shows([&] { return c.penPos() == QPoint(15, 50); }));
    EXPECT_EQ(c.at(0, 128), Black);                          // the curve starts on the base line
    EXPECT_EQ(c.at(0, 50), Black);                           // up to block 0
    EXPECT_EQ(c.at(14, 50), Black);                          // along the blocks since
    EXPECT_NE(c.at(15, 50), Black);                          // a line leaves its end pixel
    EXPECT_EQ(c.columnsOf(Black, 100), std::vector<int>{0}); // only the rise from the base line
    EXPECT_TRUE(c.screenShowsBitmap());
    hold.release();

    ASSERT_TRUE(hold.waitHeld()); // up to block 3101
    ASSERT_TRUE(shows([&] { return c.penPos() == QPoint(469, 60); }));
    EXPECT_EQ(c.at(15, 50), Black);
    EXPECT_EQ(c.at(15, 55), Black);
    EXPECT_EQ(c.at(200, 60), Black);
    EXPECT_EQ(c.at(468, 60), Black);
    hold.release();

    ASSERT_TRUE(hold.waitHeld()); // block 3102: t = 470, back to the left edge
    ASSERT_TRUE(shows([&] { return c.penPos() == QPoint(0, 70); }));
    EXPECT_EQ(c.at(469, 60), Black);
    EXPECT_EQ(c.at(235, 65), Black); // the line runs back across the chart
    EXPECT_TRUE(c.screenShowsBitmap());
    hold.stop();
    c.waitIdle();
    EXPECT_TRUE(c.form->Image1->showHint); // and the final chart replaced it
}

TEST(ChartLive, ExtendedPrecisionDecidesTheColumn) {
    // Exactly half-way in decimal: long double gives 1893 s and 2541 s, double 1892 and 2542.
    const struct {
        uint8_t rate;
        int block;
        int x;
    } cases[] = {{1, 12500, 1893 % 470}, {29, 2500, 2541 % 470}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.block);
        Chart c;
        const std::vector<int> flight = rows(k.block + 2, [](int) { return 40; });
        ReadHold hold(*c.port, withBytesLeft((flight.size() - k.block - 1) * 2));
        startDownload(c, rowStream(k.rate, flight));
        ASSERT_TRUE(hold.waitHeld());
        EXPECT_TRUE(shows([&] { return c.penPos() == QPoint(k.x, 40); }))
            << c.penPos().x() << "," << c.penPos().y();
    }
}

TEST(ChartFinal, RecordingFittedToTheWidthWithAMinuteGrid) {
    Chart c;
    // 4731 blocks at code 29 on 473 columns: 10 blocks a column. Only every tenth block is
    // drawn; block 0 never is.
    download(c, rowStream(29, rows(4731, [](int i) {
                              return i == 0 ? 30 : i % 10 == 0 && i <= 4720 ? 60 : 100;
                          })));
    EXPECT_TRUE(c.form->Image1->showHint);
    EXPECT_FALSE(c.form->Image1->isHidden());

    const std::vector<int> grid = c.columnsOf(Blue, 90);
    ASSERT_EQ(grid.size(), 81u);
    EXPECT_EQ(std::vector<int>(grid.begin(), grid.begin() + 11),
              (std::vector<int>{0, 6, 12, 18, 24, 30, 35, 41, 47, 53, 59}));
    EXPECT_EQ(grid.back(), 472);

    // One segment a column at row 60; the last one leaves its end pixel on the grid line.
    EXPECT_EQ(c.columnsOf(Black, 60), range(1, 471));
    EXPECT_EQ(c.at(472, 60), Blue);
    // Only the first segment, up from the base line, crosses the row of the other blocks.
    EXPECT_EQ(c.columnsOf(Black, 100), std::vector<int>{0});
    EXPECT_TRUE(c.columnsOf(Black, 30).empty());
    EXPECT_EQ(c.at(0, 128), Black);
    EXPECT_TRUE(c.screenShowsBitmap());
}

TEST(ChartFinal, ShortRecordingDrawsBlockZeroAtTheFirstColumn) {
    // Up to 236 blocks per 473 columns the first column rounds down to block 0.
    Chart c;
    download(c, rowStream(12, rows(237, [](int i) { return i == 0 ? 30 : 90; })));
    EXPECT_EQ(c.at(1, 30), Black);
    EXPECT_EQ(c.columnsOf(Black, 30), std::vector<int>{1});
}

TEST(ChartFinal, SixBlocksShowOnlyMinuteZero) {
    Chart c;
    download(c, rowStream(255, rows(6, [](int) { return 100; })));
    EXPECT_TRUE(c.boxes.messages.isEmpty());
    EXPECT_TRUE(c.form->Image1->showHint);
    EXPECT_EQ(c.columnsOf(Blue, 90), std::vector<int>{0});
}

TEST(ChartFinal, DenseGridOf16384BlocksAtCode255) {
    Chart c;
    download(c, rowStream(255, rows(16384, [](int) { return 120; })));
    ASSERT_EQ(c.form->recording().lastBlock, 16383);
    // 2187 minutes on 473 columns: every column but few carries a line.
    EXPECT_GT(c.columnsOf(Blue, 90).size(), 460u);
}

TEST(ChartFinal, NoCurveWithoutHighNibblesOrAltitude) {
    for (int f : {0x06, 0x05, 0x02, 0x00}) {
        SCOPED_TRACE(f);
        const auto flags = uint8_t(f);
        Chart c;
        const Bytes block = flighttest::encode(atRow(60), flags);
        Bytes stream = flighttest::header(flags, 29, uint16_t(4731 * block.size()));
        for (int i = 0; i < 4731; ++i)
            stream = stream + block;
        download(c, stream);
        EXPECT_TRUE(c.form->Image1->showHint);
        EXPECT_EQ(c.count(Black, 36), 0);
        EXPECT_EQ(c.columnsOf(Blue, 128).size(), 473u);
        // Without block bytes the download fills the whole memory, and the grid is denser.
        if (flags) {
            EXPECT_EQ(c.columnsOf(Blue, 90).size(), 81u);
        } else {
            EXPECT_EQ(c.form->recording().lastBlock, MaxBlocks - 1);
        }
    }
}

TEST(ChartRepaint, TheScreenFollowsTheLiveCurve) {
    Chart c;
    constexpr int n = 4000; // across the wrap at 470 s
    const std::vector<int> flight = rows(n, [](int i) { return 20 + (i * 7) % 100; });
    ReadHold hold(*c.port, [](const ScriptedPort& p) {
        for (int k = 307; k < n; k += 307)
            if (withBytesLeft(size_t(n - k) * 2)(p)) return true;
        return false;
    });
    startDownload(c, rowStream(1, flight));
    for (int k = 307; k < n; k += 307) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(hold.waitHeld());
        const QPoint last(liveX(k - 1, 1), 20 + ((k - 1) * 7) % 100);
        ASSERT_TRUE(shows([&] { return c.penPos() == last; }));
        ASSERT_TRUE(c.screenShowsBitmap());
        hold.release();
    }
    hold.stop();
    c.waitIdle();
    EXPECT_TRUE(c.screenShowsBitmap());
}
