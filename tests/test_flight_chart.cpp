// The altitude chart by its pixels: the frame, the live curve with its wrap, the final chart
// with its minute grid, and the extended precision that decides single columns.
#include "flightdata/Chart.h"
#include "support/FormHarness.h"
#include "test_flight_stream.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace flighttest;

namespace {
const QRgb Black = qRgb(0, 0, 0);
const QRgb Blue = qRgb(0, 0, 255);

struct Chart : FormHarness {
    TImage& Image = *Form->Image1;
    Chart() {
        QCoreApplication::processEvents();
        AppState.HeaderFlags = 0xFF;
    }
    QRgb At(int x, int y) const { return Image.Bitmap().pixel(x, y); }
    // Columns in which the row y has the colour c.
    std::vector<int> ColumnsOf(QRgb c, int y) const {
        std::vector<int> xs;
        for (int x = 0; x < Image.Width(); ++x)
            if (At(x, y) == c) xs.push_back(x);
        return xs;
    }
    int Count(QRgb c, int fromRow) const {
        int n = 0;
        for (int y = fromRow; y < Image.Height(); ++y)
            for (int x = 0; x < Image.Width(); ++x)
                n += At(x, y) == c;
        return n;
    }
    void Fill(int lastBlock, const DataBlock& b) {
        for (int i = 0; i <= lastBlock; ++i)
            AppState.DataBlocks[static_cast<size_t>(i)] = b;
        AppState.LastBlock = lastBlock;
    }
};
} // namespace

TEST(ChartArithmetic, SamplePeriodAndRows) {
    EXPECT_NEAR(static_cast<double>(SamplePeriod(1)), 0.1514, 1e-15);
    EXPECT_NEAR(static_cast<double>(SamplePeriod(29)), 1.0166, 1e-15);
    EXPECT_NEAR(static_cast<double>(SamplePeriod(158)), 5.0027, 1e-15);
    EXPECT_EQ(SamplePeriod(255), 8.0L);
    EXPECT_EQ(SamplePeriod(0), 0.1205L);

    struct {
        unsigned altitude;
        int row;
    } rows[] = {{0, 128}, {31, 128}, {32, 127}, {4064, 1}, {4095, 1}};
    for (const auto& r : rows) {
        const DataBlock b{static_cast<uint8_t>(r.altitude >> 8),
                          static_cast<uint8_t>(r.altitude & 0xFF),
                          0,
                          0,
                          0,
                          0,
                          0,
                          0,
                          0};
        EXPECT_EQ(BlockRow(b), r.row) << r.altitude;
    }
}

TEST(ChartArithmetic, LiveColumnsWrapAfter470Seconds) {
    struct {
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
        EXPECT_EQ(LiveSeconds(c.n, c.code), c.seconds) << c.n << " at code " << c.code;
        EXPECT_EQ(LiveX(c.n, c.code), c.x) << c.n << " at code " << c.code;
    }
}

TEST(ChartArithmetic, MinuteGrid) {
    // 4730 blocks at code 29 on 473 columns: 10 blocks a column, minutes 0 to 80.
    const std::vector<int> grid = GridColumns(29, BlocksPerPixelFor(4730, 473), 473);
    ASSERT_EQ(grid.size(), 81u);
    EXPECT_EQ(std::vector<int>(grid.begin(), grid.begin() + 11),
              (std::vector<int>{0, 6, 12, 18, 24, 30, 35, 41, 47, 53, 59}));
    EXPECT_EQ(std::vector<int>(grid.end() - 3, grid.end()), (std::vector<int>{460, 466, 472}));
    EXPECT_EQ(BlocksPerPixelFor(4730, 473), 10.0);

    // Six blocks: only minute 0, whatever the rate.
    for (int code : {0, 1, 29, 158, 255})
        EXPECT_EQ(GridColumns(code, BlocksPerPixelFor(5, 473), 473), std::vector<int>{0}) << code;

    // 16384 blocks at code 255: every minute up to 2186, which lands on the width itself.
    const std::vector<int> dense = GridColumns(255, BlocksPerPixelFor(16383, 473), 473);
    ASSERT_EQ(dense.size(), 2187u);
    EXPECT_EQ(dense.back(), 473);
}

TEST(ChartArithmetic, CurveBlocks) {
    EXPECT_EQ(CurveBlock(1, 10.0), 10);
    EXPECT_EQ(CurveBlock(472, 10.0), 4720);
    // Up to 236 blocks the first column rounds down to block 0, which is then drawn.
    EXPECT_EQ(CurveBlock(1, BlocksPerPixelFor(236, 473)), 0);
    EXPECT_EQ(CurveBlock(1, BlocksPerPixelFor(237, 473)), 1);
    // Half-way values go to the even block.
    EXPECT_EQ(CurveBlock(1, 2.5), 2);
    EXPECT_EQ(CurveBlock(1, 3.5), 4);
}

TEST(ChartFrame, GridOfSevenMinutesAndBaseLine) {
    Chart c;
    c.Image.Canvas.FillRect(QRect(0, 0, 473, 137)); // whatever was there is covered
    c.Form->DrawChartFrame();
    EXPECT_FALSE(c.Image.isHidden());
    EXPECT_EQ(c.ColumnsOf(Blue, 100), (std::vector<int>{60, 120, 180, 240, 300, 360, 420}));
    EXPECT_EQ(c.ColumnsOf(Blue, 128).size(), 473u);
    EXPECT_EQ(c.At(60, 127), Blue);
    EXPECT_EQ(c.At(60, 23), Blue);
    EXPECT_EQ(c.Count(Black, 36), 0); // below the texts: nothing black yet
    EXPECT_EQ(c.Image.Canvas.PenPos, QPoint(0, 128));
    EXPECT_EQ(c.Image.Canvas.Pen.Color, QColor(Qt::black));
}

TEST(ChartLive, PointsAtOnePixelASecondWrapAt470) {
    Chart c;
    AppState.HeaderRate = 1;
    AppState.DataBlocks[100] = AtRow(50);
    AppState.DataBlocks[3101] = AtRow(60);
    AppState.DataBlocks[3102] = AtRow(70);
    c.Form->DrawChartFrame();
    c.Form->PlotLivePoint(100);
    EXPECT_EQ(c.At(0, 128), Black); // the curve starts on the base line
    EXPECT_NE(c.At(15, 50), Black); // a line leaves its end pixel
    c.Form->PlotLivePoint(3101);
    EXPECT_EQ(c.At(15, 50), Black);
    EXPECT_EQ(c.At(200, 50 + (200 - 15) * 10 / (469 - 15)), Black);
    c.Form->PlotLivePoint(3102); // t = 470: back to the left edge
    EXPECT_EQ(c.At(469, 60), Black);
    EXPECT_EQ(c.Image.Canvas.PenPos, QPoint(0, 70));
    EXPECT_EQ(c.At(235, 65), Black); // the line runs back across the chart
}

TEST(ChartLive, ExtendedPrecisionDecidesTheColumn) {
    Chart c;
    AppState.DataBlocks[12500] = AtRow(40);
    AppState.DataBlocks[2500] = AtRow(40);
    c.Form->DrawChartFrame();
    AppState.HeaderRate = 1;
    c.Form->PlotLivePoint(12500);
    EXPECT_EQ(c.Image.Canvas.PenPos, QPoint(1893 % 470, 40));
    AppState.HeaderRate = 29;
    c.Form->PlotLivePoint(2500);
    EXPECT_EQ(c.Image.Canvas.PenPos, QPoint(2541 % 470, 40));
    EXPECT_EQ(c.At(1893 % 470, 40), Black);
}

TEST(ChartFinal, RecordingFittedToTheWidthWithAMinuteGrid) {
    Chart c;
    AppState.HeaderRate = 29;
    c.Fill(4730, AtRow(100));
    for (int b = 10; b <= 4720; b += 10)
        AppState.DataBlocks[static_cast<size_t>(b)] = AtRow(60); // only these are drawn
    AppState.DataBlocks[0] = AtRow(30);
    c.Form->DrawFinalChart();
    EXPECT_EQ(AppState.BlocksPerPixel, 10.0);
    EXPECT_TRUE(c.Image.ShowHint);
    EXPECT_FALSE(c.Image.isHidden());

    const std::vector<int> grid = c.ColumnsOf(Blue, 90);
    ASSERT_EQ(grid.size(), 81u);
    EXPECT_EQ(grid[6], 35);
    EXPECT_EQ(grid.back(), 472);

    // One segment a column at row 60; the last one leaves its end pixel on the grid line.
    std::vector<int> curve;
    for (int x = 1; x <= 471; ++x)
        curve.push_back(x);
    EXPECT_EQ(c.ColumnsOf(Black, 60), curve);
    EXPECT_EQ(c.At(472, 60), Blue);
    // Only the first segment, up from the base line, crosses the row of the other blocks.
    EXPECT_EQ(c.ColumnsOf(Black, 100), std::vector<int>{0});
    EXPECT_TRUE(c.ColumnsOf(Black, 30).empty()); // block 0 is not drawn
    EXPECT_EQ(c.At(0, 128), Black);
}

TEST(ChartFinal, ShortRecordingDrawsBlockZeroAtTheFirstColumn) {
    // The formula, not the sentence "block 0 is never drawn", decides: Round(1 x 236/473) = 0.
    Chart c;
    AppState.HeaderRate = 12;
    c.Fill(236, AtRow(90));
    AppState.DataBlocks[0] = AtRow(30);
    c.Form->DrawFinalChart();
    EXPECT_EQ(c.At(1, 30), Black);
    EXPECT_EQ(c.ColumnsOf(Black, 30), std::vector<int>{1});
}

TEST(ChartFinal, SixBlocksShowOnlyMinuteZero) {
    Chart c;
    AppState.HeaderRate = 255;
    c.Fill(5, AtRow(100));
    c.Form->DrawFinalChart();
    EXPECT_EQ(c.ColumnsOf(Blue, 90), std::vector<int>{0});
}

TEST(ChartFinal, DenseGridOf16384BlocksAtCode255) {
    Chart c;
    AppState.HeaderRate = 255;
    c.Fill(16383, AtRow(120));
    c.Form->DrawFinalChart();
    // 2187 minutes on 473 columns: every column but few carries a line.
    EXPECT_GT(c.ColumnsOf(Blue, 90).size(), 460u);
}

TEST(ChartFinal, NoCurveWithoutHighNibblesOrAltitude) {
    for (int flags : {0x06, 0x05, 0x02, 0x00}) {
        Chart c;
        AppState.HeaderFlags = static_cast<uint8_t>(flags);
        AppState.HeaderRate = 29;
        c.Fill(4730, AtRow(60));
        c.Form->DrawFinalChart();
        EXPECT_EQ(c.Count(Black, 36), 0) << flags;
        EXPECT_EQ(c.ColumnsOf(Blue, 90).size(), 81u) << flags;
        EXPECT_EQ(c.ColumnsOf(Blue, 128).size(), 473u) << flags;
    }
}
