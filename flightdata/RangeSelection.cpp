// Mouse clicks on the chart move the range markers; the columns outside the range are shown
// inverted.
#include "flightdata/RangeSelection.h"

#include "app/Form1.h"

// Scales a column to a block number: with x 150, lastBlock 200 and width 600, 30000 / 600 gives
// block 50.
int MarkerBlock(int x, int lastBlock, int width) {
    const int32_t product = x * lastBlock;
    return Round(static_cast<long double>(product) / width);
}

void InvertBand(TCanvas& canvas, int from, int to, int height) {
    canvas.Pen.Mode = TPenMode::pmNot;
    for (int x = from; x <= to; ++x) {
        canvas.MoveTo(x, BandTopRow);
        canvas.LineTo(x, height);
    }
    canvas.Pen.Mode = TPenMode::pmCopy;
    canvas.Pen.Color = Qt::black;
}

void TForm1::Image1MouseDown(Qt::MouseButton Button, int X, int) {
    if (Image1->isHidden() || AppState.LastBlock <= 0) return;
    const int width = Image1->Width();
    const int height = Image1->Height();
    if (Button == Qt::LeftButton) {
        // The left marker stays strictly left of the right one; a click at or past it changes
        // nothing.
        if (X >= AppState.RightMarkerX) return;
        // The old band is undone before the marker moves: going from 40 to 60 restores columns 0
        // to 40, then inverts 0 to 60. Without this call the shared columns would cancel out.
        InvertBand(Image1->Canvas, 0, AppState.LeftMarkerX, height);
        AppState.LeftMarkerX = X;
        InvertBand(Image1->Canvas, 0, AppState.LeftMarkerX, height);
        AppState.SelectionStart = MarkerBlock(AppState.LeftMarkerX, AppState.LastBlock, width);
    } else if (Button == Qt::RightButton) {
        if (X <= AppState.LeftMarkerX) return;
        // Same order here, with the band running from the marker to the right edge.
        InvertBand(Image1->Canvas, AppState.RightMarkerX, width, height);
        AppState.RightMarkerX = X;
        InvertBand(Image1->Canvas, AppState.RightMarkerX, width, height);
        AppState.SelectionEnd = MarkerBlock(AppState.RightMarkerX, AppState.LastBlock, width);
    } else {
        return;
    }
    Image1->update();
}
