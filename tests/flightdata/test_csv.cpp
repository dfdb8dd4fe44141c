// The export file's bytes: the header line with the download's count, one line per block of the
// range, a ";" after every value and CR LF after every line.
#include "flightdata/CsvFormat.h"
#include "support/FlightStreams.h"

#include <gtest/gtest.h>

using namespace flighttest;

namespace {
const DataBlock Example{0x2A, 0x10, 0x05, 0x01, 0xF4, 10, 20, 30, 40};
const DataBlock Full{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// As a download of these blocks leaves it.
Recording downloaded(std::vector<DataBlock> blocks, std::array<uint8_t, 4> extra = {1, 2, 3, 4}) {
    Recording r;
    r.header = {0xFF, 29, 0, 27, extra};
    r.lastBlock = int(blocks.size()) - 1;
    r.blocks = std::move(blocks);
    return r;
}

const std::string ThreeBlocks = "255;29;3;1;2;3;4;\r\n"
                                "2576;517;500;10;20;30;40;\r\n"
                                "0;0;0;0;0;0;0;\r\n"
                                "4095;4095;4095;255;255;255;255;\r\n";
} // namespace

TEST(CsvText, KnownAnswers) {
    const Recording r = downloaded({Example, DataBlock{}, Full});
    EXPECT_EQ(csvText(r, 0, 2), ThreeBlocks);
    EXPECT_EQ(csvText(r, 2, 2), "255;29;3;1;2;3;4;\r\n4095;4095;4095;255;255;255;255;\r\n");

    // After "zum Anfang" only block 0 is left of the recording: the header counts one block.
    Recording reset = r;
    reset.lastBlock = 0;
    EXPECT_EQ(csvText(reset, 0, 0), "255;29;1;1;2;3;4;\r\n2576;517;500;10;20;30;40;\r\n");

    // A recording read from a file keeps the count the file held.
    Recording opened = r;
    opened.storedCount = 70000;
    EXPECT_EQ(csvText(opened, 1, 1), "255;29;70000;1;2;3;4;\r\n0;0;0;0;0;0;0;\r\n");
}

TEST(CsvText, NarrowedRangeKeepsTheDownloadsBlockCountInTheHeader) {
    std::vector<DataBlock> blocks;
    for (int i = 0; i <= 4730; ++i)
        blocks.push_back(sample(i));
    const Recording r = downloaded(blocks, {0, 0, 0, 0});
    QByteArray expected = "255;29;4731;0;0;0;0;\r\n";
    for (int k = 1000; k <= 4000; ++k)
        expected += csvLine(sample(k));
    EXPECT_EQ(csvText(r, 1000, 4000), expected.toStdString());
}

TEST(CsvText, HeaderBytesAsTheyCameAndAFullRecording) {
    std::vector<DataBlock> blocks;
    for (int i = 0; i < MaxBlocks; ++i)
        blocks.push_back(sample(i));
    Recording r = downloaded(blocks);
    r.header = {0x00, 0xFF, 0x12, 0x34, {0xFE, 0x80, 0x7F, 0x00}};
    QByteArray expected = "0;255;16384;254;128;127;0;\r\n";
    for (int k = 0; k < MaxBlocks; ++k)
        expected += csvLine(sample(k));
    EXPECT_EQ(csvText(r, 0, MaxBlocks - 1), expected.toStdString());
}
