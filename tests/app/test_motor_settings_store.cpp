// The motor settings' store follows the flight book when the archive folder is taken away and
// made again while it is open: it reads the book that is there now, not the one that went.
#include "app/common/FlightLibrary.h"
#include "flightdata/CsvFormat.h"
#include "logbook/Logbook.h"
#include "support/FileContents.h"
#include "support/FlightStreams.h"
#include "support/SystemNames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// A flight file in the folder, entered in its book with this model.
QString enterFlight(const QString& folder, const QString& name, const QString& model, int seed) {
    QDir().mkpath(folder);
    std::vector<DataBlock> blocks;
    for (int i = 0; i < 40; ++i)
        blocks.push_back(flighttest::channelBlock(unsigned(400 + seed + i), 100));
    const Recording r = flighttest::recordingOf(0xFF, 12, blocks);
    const QString path = QDir(folder).filePath(name);
    EXPECT_TRUE(writeFlightFile(path, r));
    Logbook book;
    EXPECT_TRUE(book.open(folder).usable());
    const FlightRow row = book.enterDownload(path, r, QDateTime::currentDateTime());
    book.edit(row.id, FlightEdit{model});
    return path;
}
} // namespace

TEST(MotorSettingsStore, FollowsTheBookOfAFolderMadeAgain) {
    if (OnWindows)
        GTEST_SKIP() << "Windows deletes no folder with an open file in it, and the store keeps "
                        "the book open";
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Flüge"));
    const QString first = enterFlight(folder, QStringLiteral("a.csv"), QStringLiteral("Pike"), 1);
    const std::unique_ptr<MotorSettingsStore> store = std::make_unique<FlightLibrary>(folder);
    EXPECT_EQ(store->modelOf(first), QStringLiteral("Pike"));

    ASSERT_TRUE(QDir(folder).removeRecursively());
    const QString second = enterFlight(folder, QStringLiteral("b.csv"), QStringLiteral("Vista"), 2);
    EXPECT_EQ(store->modelOf(second), QStringLiteral("Vista"));
    EXPECT_EQ(store->modelOf(first), QString());
}
