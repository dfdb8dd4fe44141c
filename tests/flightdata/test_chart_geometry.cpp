// The chart's geometry without a window: sample periods, the live curve with its wrap, the final
// curve fitted to the width with its minute grid, and the range markers with their bands. The
// extended precision decides single columns here.
#include "flightdata/ChartGeometry.h"
#include "support/FlightStreams.h"

#include <gtest/gtest.h>

using namespace flighttest;

namespace {
// A recording of lastBlock + 1 copies of b.
Recording filled(int lastBlock, const DataBlock& b, uint8_t rate, uint8_t flags = 0xFF) {
    Recording r;
    r.header.flags = flags;
    r.header.rate = rate;
    r.blocks.assign(size_t(lastBlock) + 1, b);
    r.lastBlock = lastBlock;
    return r;
}

std::vector<int> columnsOf(const std::vector<GridLine>& grid) {
    std::vector<int> xs;
    for (const GridLine& g : grid)
        xs.push_back(g.x);
    return xs;
}

std::vector<int> columns(int from, int to) {
    std::vector<int> v;
    for (int x = from; x <= to; ++x)
        v.push_back(x);
    return v;
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The chart's columns as the bands invert them: each band flips its columns on the bitmap.
struct InvertedColumns {
    std::vector<bool> inverted = std::vector<bool>(ChartWidth, false);
    void flip(const Band& b) {
        for (int x = b.from; x <= b.to; ++x)
            if (x >= 0 && x < ChartWidth) inverted[size_t(x)] = !inverted[size_t(x)];
    }
    void apply(const MarkerMove& m) {
        if (!m.moved) return;
        flip(m.undo);
        flip(m.draw);
    }
    std::vector<int> shown() const {
        std::vector<int> xs;
        for (int x = 0; x < ChartWidth; ++x)
            if (inverted[size_t(x)]) xs.push_back(x);
        return xs;
    }
};

// As a download of lastBlock + 1 blocks leaves the range: markers at the edges, all selected.
RangeSelection wholeRange(int lastBlock) {
    return {0, ChartWidth, 0, lastBlock};
}
} // namespace

TEST(ChartGeometry, SamplePeriodAndRows) {
    EXPECT_NEAR(double(samplePeriod(1)), 0.1514, 1e-15);
    EXPECT_NEAR(double(samplePeriod(29)), 1.0166, 1e-15);
    EXPECT_NEAR(double(samplePeriod(158)), 5.0027, 1e-15);
    EXPECT_EQ(samplePeriod(255), 8.0L);
    EXPECT_EQ(samplePeriod(0), 0.1205L);

    const struct {
        unsigned altitude;
        int row;
    } rows[] = {{0, 128}, {31, 128}, {32, 127}, {4064, 1}, {4095, 1}};
    for (const auto& r : rows) {
        const DataBlock b{
            uint8_t(r.altitude >> 8), uint8_t(r.altitude & 0xFF), 0, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(blockRow(b), r.row) << r.altitude;
    }
    // Speed bits in the same byte do not move the row.
    EXPECT_EQ(blockRow(DataBlock{0xF0, 0, 0xFF, 0, 0, 0, 0, 0, 0}), 128);
}

TEST(ChartGeometry, LiveColumnsWrapAfter470Seconds) {
    const struct {
        int n, code, seconds, x;
    } cases[] = {
        {100, 1, 15, 15},
        {3101, 1, 469, 469},
        {3102, 1, 470, 0},
        {470, 29, 478, 8},
        {0, 255, 0, 0},
        {16383, 255, 131064, 131064 % 470},
        // Exactly half-way in decimal: long double decides, double would give 1892 and 2542.
        {12500, 1, 1893, 13},
        {2500, 29, 2541, 191},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(liveSeconds(c.n, c.code), c.seconds) << c.n << " at code " << c.code;
        EXPECT_EQ(liveX(c.n, c.code), c.x) << c.n << " at code " << c.code;
    }
    EXPECT_EQ(livePoint(100, atRow(50), 1), (ChartPoint{15, 50}));
    EXPECT_EQ(livePoint(3101, atRow(60), 1), (ChartPoint{469, 60}));
    EXPECT_EQ(livePoint(3102, atRow(70), 1), (ChartPoint{0, 70}));
    EXPECT_EQ(livePoint(12500, atRow(40), 1), (ChartPoint{1893 % 470, 40}));
}

TEST(ChartGeometry, LiveFrameHasSevenMinuteLines) {
    EXPECT_EQ(liveGrid(),
              (std::vector<GridLine>{
                  {60, 1}, {120, 2}, {180, 3}, {240, 4}, {300, 5}, {360, 6}, {420, 7}}));
}

TEST(ChartGeometry, FinalMinuteGrid) {
    // 4730 blocks at code 29 on 473 columns: 10 blocks a column, minutes 0 to 80.
    EXPECT_EQ(blocksPerPixelFor(4730, 473), 10.0);
    const std::vector<GridLine> grid = finalGrid(29, blocksPerPixelFor(4730, 473), 473);
    ASSERT_EQ(grid.size(), 81u);
    const std::vector<int> xs = columnsOf(grid);
    EXPECT_EQ(std::vector<int>(xs.begin(), xs.begin() + 11),
              (std::vector<int>{0, 6, 12, 18, 24, 30, 35, 41, 47, 53, 59}));
    EXPECT_EQ(std::vector<int>(xs.end() - 3, xs.end()), (std::vector<int>{460, 466, 472}));
    for (size_t m = 0; m < grid.size(); ++m)
        EXPECT_EQ(grid[m].minute, int(m));

    // Six blocks: only minute 0, whatever the rate.
    for (int code : {0, 1, 29, 158, 255})
        EXPECT_EQ(finalGrid(code, blocksPerPixelFor(5, 473), 473), (std::vector<GridLine>{{0, 0}}))
            << code;

    // 16384 blocks at code 255: every minute up to 2186, which lands on the width itself.
    const std::vector<GridLine> dense = finalGrid(255, blocksPerPixelFor(16383, 473), 473);
    ASSERT_EQ(dense.size(), 2187u);
    EXPECT_EQ(dense.back(), (GridLine{473, 2186}));

    // A tiny step per column must not overflow the column into the grid.
    EXPECT_EQ(finalGrid(0, 1e-300, 473), (std::vector<GridLine>{{0, 0}}));
}

TEST(ChartGeometry, CurveBlocks) {
    EXPECT_EQ(curveBlock(1, 10.0), 10);
    EXPECT_EQ(curveBlock(472, 10.0), 4720);
    // Up to 236 blocks the first column rounds down to block 0, which is then drawn.
    EXPECT_EQ(curveBlock(1, blocksPerPixelFor(236, 473)), 0);
    EXPECT_EQ(curveBlock(1, blocksPerPixelFor(237, 473)), 1);
    // Half-way values go to the even block.
    EXPECT_EQ(curveBlock(1, 2.5), 2);
    EXPECT_EQ(curveBlock(1, 3.5), 4);
}

TEST(ChartGeometry, FinalCurveFitsTheRecordingToTheWidth) {
    Recording r = filled(4730, atRow(100), 29);
    for (int b = 10; b <= 4720; b += 10)
        r.blocks[size_t(b)] = atRow(60); // only these are drawn
    r.blocks[0] = atRow(30);
    const std::vector<ChartPoint> curve = finalCurve(r, blocksPerPixelFor(4730, 473), 473);
    std::vector<ChartPoint> expected;
    for (int x = 1; x <= 472; ++x)
        expected.push_back({x, 60});
    EXPECT_EQ(curve, expected); // block 0 is not drawn
}

TEST(ChartGeometry, ShortRecordingDrawsBlockZeroAtTheFirstColumn) {
    // The formula decides, not the rule that block 0 is never drawn: round(1 x 236/473) = 0.
    Recording r = filled(236, atRow(90), 12);
    r.blocks[0] = atRow(30);
    const std::vector<ChartPoint> curve = finalCurve(r, blocksPerPixelFor(236, 473), 473);
    ASSERT_EQ(curve.size(), 472u);
    EXPECT_EQ(curve.front(), (ChartPoint{1, 30}));
    EXPECT_EQ(std::count_if(curve.begin(), curve.end(), [](ChartPoint p) { return p.y == 30; }), 1);
    EXPECT_EQ(curve.back(), (ChartPoint{472, 90}));
}

TEST(ChartGeometry, NoCurveWithoutHighNibblesAndAltitude) {
    for (int flags : {0x06, 0x05, 0x02, 0x01, 0x00, 0xFC}) {
        const Recording r = filled(4730, atRow(60), 29, uint8_t(flags));
        EXPECT_TRUE(finalCurve(r, 10.0, 473).empty()) << flags;
        EXPECT_EQ(finalGrid(29, 10.0, 473).size(), 81u);
    }
    EXPECT_EQ(finalCurve(filled(4730, atRow(60), 29, 0x03), 10.0, 473).size(), 472u);
}

TEST(ChartGeometry, MarkerColumnsToBlocks) {
    const struct {
        int x, lastBlock, block;
    } cases[] = {
        {100, 4730, 1000}, {400, 4730, 4000}, {472, 4730, 4720},   {0, 4730, 0},
        {473, 4730, 4730}, {1, 1000, 2},      {236, 1000, 499},    {472, 236, 236},
        {472, 237, 236},   {472, 200, 200},   {473, 16383, 16383},
    };
    for (const auto& c : cases)
        EXPECT_EQ(markerBlock(c.x, c.lastBlock, 473), c.block) << c.x << " of " << c.lastBlock;
}

TEST(ChartGeometry, LeftAndRightClicksMoveTheMarkersAndTheirBands) {
    RangeSelection range = wholeRange(4730);
    InvertedColumns chart;
    const auto click = [&](MarkerButton button, int x) {
        const MarkerMove m = clickMarker(range, button, x, 4730, ChartWidth);
        EXPECT_TRUE(m.moved) << x;
        chart.apply(m);
    };

    click(MarkerButton::Left, 100);
    // Column 0 is inverted twice on the first click: the band shows from column 1.
    EXPECT_EQ(chart.shown(), columns(1, 100));
    EXPECT_EQ(range, (RangeSelection{100, 473, 1000, 4730}));

    click(MarkerButton::Right, 400);
    EXPECT_EQ(chart.shown(), columns(1, 100) + columns(400, 472));
    EXPECT_EQ(range, (RangeSelection{100, 400, 1000, 4000}));

    click(MarkerButton::Left, 50); // moving a marker back restores the columns it leaves
    EXPECT_EQ(chart.shown(), columns(1, 50) + columns(400, 472));
    EXPECT_EQ(range.selectionStart, 500);

    click(MarkerButton::Right, 472); // the last column: a one-column band
    EXPECT_EQ(chart.shown(), std::vector<int>(columns(1, 50) + std::vector<int>{472}));
    EXPECT_EQ(range.selectionEnd, 4730); // the last column reaches the last block

    click(MarkerButton::Left, 0); // removes the left band
    EXPECT_EQ(chart.shown(), std::vector<int>{472});
    EXPECT_EQ(range, (RangeSelection{0, 472, 0, 4730}));
}

// The last column reaches the last block; every other column keeps the formula, which on its
// own would leave the last blocks of a long flight out of every export.
TEST(ChartGeometry, TheRightMarkerOnTheLastColumnSelectsThroughTheLastBlock) {
    const struct {
        int x, lastBlock, end;
    } cases[] = {{472, 4730, 4730},   {471, 4730, 4710}, {472, 16383, 16383},
                 {471, 16383, 16314}, {472, 100, 100},   {472, 1, 1}};
    for (const auto& c : cases) {
        RangeSelection range = wholeRange(c.lastBlock);
        ASSERT_TRUE(clickMarker(range, MarkerButton::Right, c.x, c.lastBlock, ChartWidth).moved);
        EXPECT_EQ(range.selectionEnd, c.end) << c.x << " of " << c.lastBlock;
    }
}

TEST(ChartGeometry, ClicksOnOrPastTheOtherMarkerAndMiddleClicksChangeNothing) {
    RangeSelection range = wholeRange(4730);
    clickMarker(range, MarkerButton::Left, 100, 4730, ChartWidth);
    clickMarker(range, MarkerButton::Right, 300, 4730, ChartWidth);
    const RangeSelection marked = range;
    ASSERT_EQ(marked, (RangeSelection{100, 300, 1000, 3000}));
    const struct {
        MarkerButton button;
        int x;
    } ignored[] = {{MarkerButton::Left, 300},
                   {MarkerButton::Left, 301},
                   {MarkerButton::Right, 100},
                   {MarkerButton::Right, 99},
                   {MarkerButton::Middle, 200}};
    for (const auto& c : ignored) {
        EXPECT_FALSE(clickMarker(range, c.button, c.x, 4730, ChartWidth).moved) << c.x;
        EXPECT_EQ(range, marked) << c.x;
    }
}

TEST(ChartGeometry, MarkersOnShortRecordings) {
    {
        SCOPED_TRACE("one block: clicks are ignored");
        RangeSelection range = wholeRange(0);
        EXPECT_FALSE(clickMarker(range, MarkerButton::Left, 100, 0, ChartWidth).moved);
        EXPECT_FALSE(clickMarker(range, MarkerButton::Right, 100, 0, ChartWidth).moved);
        EXPECT_EQ(range, wholeRange(0));
    }
    {
        SCOPED_TRACE("rounding of the selected block");
        RangeSelection range = wholeRange(1000);
        clickMarker(range, MarkerButton::Left, 1, 1000, ChartWidth);
        EXPECT_EQ(range.selectionStart, 2);
        clickMarker(range, MarkerButton::Left, 236, 1000, ChartWidth);
        EXPECT_EQ(range.selectionStart, 499);
    }
    {
        SCOPED_TRACE("four blocks: marked over the frame");
        RangeSelection range = wholeRange(3);
        InvertedColumns chart;
        chart.apply(clickMarker(range, MarkerButton::Left, 200, 3, ChartWidth));
        chart.apply(clickMarker(range, MarkerButton::Right, 300, 3, ChartWidth));
        EXPECT_EQ(chart.shown(), columns(1, 200) + columns(300, 472));
        EXPECT_EQ(range, (RangeSelection{200, 300, 1, 2})); // 600/473 and 900/473
    }
}
