// Marking the export range with real mouse clicks on the chart: the inverted bands by their
// pixels and the block indices the markers give.
#include "flightdata/RangeSelection.h"
#include "support/FormHarness.h"
#include "test_flight_stream.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace flighttest;

namespace {
// A form whose shared AppState is filled directly instead of by a download, plus a copy of the
// chart to compare against after clicks. The default last block, 4730, is 10 * 473, so on the
// 473-column chart each column stands for exactly ten blocks and expected values need no rounding.
struct Range : FormHarness {
    // Binding to Form here is valid because the FormHarness base is constructed before this
    // member.
    TImage& Image = *Form->Image1;
    QImage Chart; // the chart before any band

    explicit Range(int lastBlock = 4730) {
        QCoreApplication::processEvents();
        AppState.HeaderFlags = 0xFF;
        AppState.HeaderRate = 29;
        // The curve cycles through rows 40 to 119, so the bands have to invert curve pixels as
        // well as background.
        for (int i = 0; i <= lastBlock; ++i)
            AppState.DataBlocks[static_cast<size_t>(i)] = AtRow(40 + i % 80);
        AppState.LastBlock = lastBlock;
        AppState.SelectionEnd = lastBlock;
        // With fewer than six blocks the bare frame stands in for the final chart.
        if (lastBlock >= 5)
            Form->DrawFinalChart();
        else
            Form->DrawChartFrame();
        // A deep copy, taken before any click; sharing the bitmap would let the bands change the
        // reference too.
        Chart = Image.Bitmap().copy();
    }
    void Click(Qt::MouseButton button, int x) {
        QTest::mouseClick(&Image, button, Qt::NoModifier, QPoint(x, 70));
    }
    // Columns whose rows from 22 down are inverted, checking that every pixel is either
    // the chart's or its inverse, and that rows 0-21 are the chart's.
    std::vector<int> InvertedColumns() const {
        std::vector<int> cols;
        for (int x = 0; x < Image.Width(); ++x) {
            bool inverted = false;
            for (int y = 0; y < Image.Height(); ++y) {
                const QRgb was = Chart.pixel(x, y), now = Image.Bitmap().pixel(x, y);
                // Flips the colour bits and forces alpha to opaque. No pixel equals its own
                // inverse, so the two states can't be confused.
                const bool inv = now == ((~was & 0x00FFFFFFu) | 0xFF000000u);
                if (y < BandTopRow) {
                    EXPECT_EQ(now, was) << x << "," << y;
                } else if (y == BandTopRow) {
                    // The first band row decides for the whole column; each row below must then
                    // agree with it.
                    inverted = inv;
                } else {
                    EXPECT_EQ(inv, inverted) << x << "," << y;
                    if (!inv) {
                        EXPECT_EQ(now, was) << x << "," << y;
                    }
                }
            }
            if (inverted) cols.push_back(x);
        }
        return cols;
    }
};

// Both ends are included, and from > to gives an empty list.
std::vector<int> Columns(int from, int to) {
    std::vector<int> v;
    for (int x = from; x <= to; ++x)
        v.push_back(x);
    return v;
}

// Put the left band first: InvertedColumns() lists columns in ascending order and the vectors are
// compared in order.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
} // namespace

// The block is x * lastBlock / 473, rounded to nearest. Column 472 shows the edge: of 236 it gives
// 235.501, so 236, but of 237 it gives 236.499, so 236 again, one short of the end.
TEST(RangeArithmetic, MarkerColumnsToBlocks) {
    struct {
        int x, lastBlock, block;
    } cases[] = {
        {100, 4730, 1000}, {400, 4730, 4000}, {472, 4730, 4720},   {0, 4730, 0},
        {473, 4730, 4730}, {1, 1000, 2},      {236, 1000, 499},    {472, 236, 236},
        {472, 237, 236},   {472, 200, 200},   {473, 16383, 16383},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MarkerBlock(c.x, c.lastBlock, 473), c.block) << c.x << " of " << c.lastBlock;
}

TEST(RangeSelection, LeftAndRightClicksInvertTheBandsOutsideTheRange) {
    Range r;
    r.Click(Qt::LeftButton, 100);
    // Column 0 is inverted twice on the first click: the band shows from column 1.
    EXPECT_EQ(r.InvertedColumns(), Columns(1, 100));
    EXPECT_EQ(AppState.LeftMarkerX, 100);
    EXPECT_EQ(AppState.SelectionStart, 1000);

    r.Click(Qt::RightButton, 400);
    EXPECT_EQ(r.InvertedColumns(), Columns(1, 100) + Columns(400, 472));
    EXPECT_EQ(AppState.SelectionEnd, 4000);

    r.Click(Qt::LeftButton, 50); // moving a marker back restores the columns it leaves
    EXPECT_EQ(r.InvertedColumns(), Columns(1, 50) + Columns(400, 472));
    EXPECT_EQ(AppState.SelectionStart, 500);

    // Even the last column gives 4720, not 4730, because the full range belongs to marker position
    // 473, one past the chart.
    r.Click(Qt::RightButton, 472); // the last column: a one-column band
    EXPECT_EQ(r.InvertedColumns(), Columns(1, 50) + std::vector<int>{472});
    EXPECT_EQ(AppState.SelectionEnd, 4720);

    r.Click(Qt::LeftButton, 0); // removes the left band
    EXPECT_EQ(r.InvertedColumns(), std::vector<int>{472});
    EXPECT_EQ(AppState.SelectionStart, 0);
    EXPECT_TRUE(r.Errors.isEmpty());
}

// Markers may not even meet: a left click on 300 is refused just like one on 301. Column 200 lies
// between them, so there the button alone is the reason.
TEST(RangeSelection, ClicksThatWouldCrossTheOtherMarkerAndMiddleClicksChangeNothing) {
    Range r;
    r.Click(Qt::LeftButton, 100);
    r.Click(Qt::RightButton, 300);
    const QImage marked = r.Image.Bitmap().copy();
    struct {
        Qt::MouseButton button;
        int x;
    } ignored[] = {{Qt::LeftButton, 300},
                   {Qt::LeftButton, 301},
                   {Qt::RightButton, 100},
                   {Qt::RightButton, 99},
                   {Qt::MiddleButton, 200}};
    for (const auto& c : ignored) {
        r.Click(c.button, c.x);
        EXPECT_EQ(r.Image.Bitmap(), marked) << c.x;
        EXPECT_EQ(AppState.LeftMarkerX, 100);
        EXPECT_EQ(AppState.RightMarkerX, 300);
        EXPECT_EQ(AppState.SelectionStart, 1000);
        EXPECT_EQ(AppState.SelectionEnd, 3000);
    }
}

TEST(RangeSelection, RoundingOfTheSelectedBlock) {
    Range r(1000);
    // 1000 / 473 is 2.11, giving 2; column 236 gives 498.94, so 499, where truncation would give
    // 498.
    r.Click(Qt::LeftButton, 1);
    EXPECT_EQ(AppState.SelectionStart, 2);
    r.Click(Qt::LeftButton, 236);
    EXPECT_EQ(AppState.SelectionStart, 499);
}

TEST(RangeSelection, ClicksBeforeDataAreIgnored) {
    {
        SCOPED_TRACE("LastBlock 0");
        Range r(0);
        r.Click(Qt::LeftButton, 100);
        EXPECT_TRUE(r.InvertedColumns().empty());
        EXPECT_EQ(AppState.LeftMarkerX, 0);
        EXPECT_EQ(AppState.SelectionStart, 0);
    }
    {
        SCOPED_TRACE("chart hidden");
        Range r;
        r.Image.hide();
        // Calling the handler directly tests its own check for a hidden chart, whatever Qt does
        // with clicks on hidden widgets.
        r.Form->Image1MouseDown(Qt::LeftButton, 100, 70);
        EXPECT_TRUE(r.InvertedColumns().empty());
        EXPECT_EQ(AppState.LeftMarkerX, 0);
    }
}

// Bands follow the clicked columns even when several columns share a block: 600 / 473 is 1.27, so
// block 1, and 900 / 473 is 1.90, so block 2.
TEST(RangeSelection, AShortDownloadMarksOverTheFrame) {
    Range r(3);
    r.Click(Qt::LeftButton, 200);
    r.Click(Qt::RightButton, 300);
    EXPECT_EQ(r.InvertedColumns(), Columns(1, 200) + Columns(300, 472));
    EXPECT_EQ(AppState.SelectionStart, Round(600.0L / 473));
    EXPECT_EQ(AppState.SelectionEnd, 2);
}

TEST(RangeSelection, AResetPutsTheMarkersBackForTheNextChart) {
    Range r;
    r.Click(Qt::LeftButton, 100);
    r.Click(Qt::RightButton, 400);
    r.Form->ResetButton1Click();
    EXPECT_EQ(AppState.LeftMarkerX, 0);
    // 473 lies just right of the last column, 472, so no right band is left.
    EXPECT_EQ(AppState.RightMarkerX, 473);
    EXPECT_EQ(AppState.SelectionStart, 0);
    EXPECT_EQ(AppState.SelectionEnd, 0);
    r.Click(Qt::LeftButton, 100); // the chart is hidden now
    EXPECT_EQ(AppState.LeftMarkerX, 0);
}
