// The altitude chart on Image1: the frame before a download, the live curve while the
// blocks arrive, and the whole recording fitted to the width afterwards.
#include "flightdata/Chart.h"

#include "app/Form1.h"

#include <cmath>

long double SamplePeriod(int code) {
    // Code 0 gives 0.1205 s and code 1 gives 0.1514 s. The L suffix keeps the constants in long
    // double.
    return 0.0309L * code + 0.1205L;
}

int LiveSeconds(int n, int rateCode) {
    // Block 100 at code 0 lies at 12.05 s, so at second 12.
    return Round(n * SamplePeriod(rateCode));
}

int LiveX(int n, int rateCode) {
    return LiveSeconds(n, rateCode) % LiveWrapSeconds;
}

int BlockRow(const DataBlock& b) {
    // Rows count downwards, so height is subtracted; the cast drops its fraction, and a height of
    // 10.9 gives row 118.
    return ChartBaseRow - static_cast<int>(ChartHeight(b));
}

double BlocksPerPixelFor(int lastBlock, int width) {
    // The inner cast prevents an integer division: 300 blocks over 600 columns give 0.5, not 0.
    return static_cast<double>(static_cast<long double>(lastBlock) / width);
}

std::vector<int> GridColumns(int rateCode, double blocksPerPixel, int width) {
    std::vector<int> columns;
    const long double period = SamplePeriod(rateCode);
    for (int m = 0;; ++m) {
        // Compared before the conversion, so a tiny blocksPerPixel cannot overflow an int.
        const long double x = std::nearbyint(m / period / blocksPerPixel * 60);
        // Negated so that NaN ends the loop too: a blocksPerPixel of 0 makes the first x 0/0, and
        // no line results. With code 0 and 1 block per pixel, minute 1 falls on column 498.
        if (!(x <= width)) break;
        columns.push_back(static_cast<int>(x));
    }
    return columns;
}

int CurveBlock(int x, double blocksPerPixel) {
    return Round(x * static_cast<long double>(blocksPerPixel));
}

namespace {
const QColor GridBlue(0, 0, 255);

void DrawBackground(TImage& image) {
    TCanvas& c = image.Canvas;
    c.Pen.Mode = TPenMode::pmCopy;
    c.BrushColor = Qt::white;
    c.FillRect(QRect(0, 0, image.Width(), image.Height()));
    c.TextOut(10, 20, QStringLiteral("Höhe"));
}

void DrawGridLine(TCanvas& c, int x, int label) {
    c.MoveTo(x, ChartBaseRow);
    c.LineTo(x, GridTopRow);
    c.TextOut(x, GridLabelRow, QString::number(label));
}

// The base line still takes the grid's colour; black is set after it for the curve. The last
// MoveTo puts the pen at the left end, where the first LineTo of the curve starts.
void DrawBaseLineAndStartCurve(TImage& image) {
    TCanvas& c = image.Canvas;
    c.MoveTo(0, ChartBaseRow);
    c.LineTo(image.Width(), ChartBaseRow);
    c.Pen.Color = Qt::black;
    c.MoveTo(0, ChartBaseRow);
}
} // namespace

void TForm1::DrawChartFrame() {
    Image1->show();
    DrawBackground(*Image1);
    Image1->Canvas.Pen.Color = GridBlue;
    // One pixel per second puts minute i at column 60 * i, from 60 to 420, short of the wrap at
    // 470.
    for (int i = 1; i <= LiveGridMinutes; ++i)
        DrawGridLine(Image1->Canvas, 60 * i, i);
    DrawBaseLineAndStartCurve(*Image1);
    // The download blocks the event loop, and a recording without altitude plots no point.
    Image1->RepaintNow();
}

// LineTo goes on from the pen's last position, so the frame must be drawn before the first point
// and the blocks must come in order.
void DrawLivePoint(TImage& image, int n) {
    image.Canvas.LineTo(LiveX(n, AppState.HeaderRate), BlockRow(AppState.DataBlocks[n]));
}

void TForm1::PlotLivePoint(int n) {
    DrawLivePoint(*Image1, n);
    Image1->RepaintNow();
}

void TForm1::DrawFinalChart() {
    // Stored before the grid and the curve, which both read it back from AppState.
    AppState.BlocksPerPixel = BlocksPerPixelFor(AppState.LastBlock, Image1->Width());
    Image1->show();
    Image1->ShowHint = true;
    DrawBackground(*Image1);
    Image1->Canvas.Pen.Color = GridBlue;
    const std::vector<int> grid =
        GridColumns(AppState.HeaderRate, AppState.BlocksPerPixel, Image1->Width());
    for (size_t m = 0; m < grid.size(); ++m)
        DrawGridLine(Image1->Canvas, grid[m], static_cast<int>(m));
    DrawBaseLineAndStartCurve(*Image1);
    if (HasAltitudeCurve(AppState.HeaderFlags)) {
        // Starts at 1 because the pen already stands at column 0 on the base line.
        for (int x = 1; x <= Image1->Width() - 1; ++x) {
            const int b = CurveBlock(x, AppState.BlocksPerPixel);
            Image1->Canvas.LineTo(x, BlockRow(AppState.DataBlocks[b]));
        }
    }
    Image1->RepaintNow();
}
