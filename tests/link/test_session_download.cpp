// The download on the session: request, synchronisation, header, the block loop with its ends,
// what is reported meanwhile, and the download command that reads the configuration first.
#include "support/PortMessages.h"
#include "support/SessionHarness.h"

#include <gtest/gtest.h>

using namespace flighttest;

namespace {
const QString SwitchOffText =
    QStringLiteral("Beenden der Datenübertragung durch Ausschalten des Loggers");

QString doneText(int lastBlock) {
    return QString::number(lastBlock) +
           QStringLiteral(" Datenblöcke gelesen - Datei nun speichern");
}

// A session with the port open and a configuration read, as the download button finds it.
struct DownloadHarness : SessionHarness {
    DownloadHarness() { session.port().open(); }
};

// The one end of a download reported, which must tell of the result returned.
const DownloadResult& reported(const DownloadHarness& h, const DownloadResult& returned) {
    EXPECT_EQ(h.log.downloads.size(), 1u);
    EXPECT_EQ(h.log.downloads.at(0).blocks > 0, returned.synchronised);
    EXPECT_EQ(h.log.downloads.at(0).blocks, int(returned.recording.blocks.size()));
    return returned;
}
} // namespace

TEST(SessionDownload, BlockLayoutsAndTheEndsOfTheLoop) {
    const struct {
        const char* name;
        uint8_t flags;
        uint16_t count;
        int blocksSent;
        int blocksCounted;
        size_t bytesLeftUnread;
    } cases[] = {
        {"nine-byte blocks, count used up", 0xFF, 9 * 6, 6, 6, 0},
        {"two blocks", 0xFF, 18, 2, 2, 0},
        {"altitude, speed and AD2 (5 bytes)", 0x0F, 50, 10, 10, 0},
        {"low bytes only, no HighNibbles", 0x06, 20, 10, 10, 0},
        {"altitude nibble only", 0x03, 20, 10, 10, 0},
        {"speed nibble only", 0x05, 20, 10, 10, 0},
        {"receiver channels only", 0xF0, 40, 10, 10, 0},
        {"count not a multiple: last block read whole", 0xFF, 9 * 6 + 1, 8, 7, 9},
        {"count 0 is 32768 bytes", 0x0F, 0, 7000, 6554, (7000 - 6554) * 5},
        {"more than 16384 blocks", 0x01, 0xFFFF, 17000, 16384, 616},
        {"exactly 16384 two-byte blocks with count 0", 0x03, 0, 16384, 16384, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadHarness h;
        h.port->then(Bytes{0x55, 0x55, 0x55} + header(c.flags, 12, c.count, {1, 2, 3, 4}) +
                     blocks(c.blocksSent, c.flags));
        const DownloadResult r = reported(h, h.session.download());
        EXPECT_EQ(h.port->written(), Bytes{DownloadRequest});
        EXPECT_TRUE(r.synchronised);
        EXPECT_FALSE(r.cancelled);
        EXPECT_EQ(r.recording.header,
                  (DownloadHeader{
                      c.flags, 12, uint8_t(c.count >> 8), uint8_t(c.count & 0xFF), {1, 2, 3, 4}}));
        EXPECT_EQ(r.recording.lastBlock, c.blocksCounted - 1);
        ASSERT_EQ(r.recording.blocks.size(), size_t(c.blocksCounted));
        EXPECT_EQ(h.port->pending(), c.bytesLeftUnread);
        for (int k : {0, 1, c.blocksCounted / 2, c.blocksCounted - 1})
            EXPECT_EQ(r.recording.block(k), visible(sample(k), c.flags)) << "block " << k;
        EXPECT_EQ(h.log.blocks, r.recording.blocks);
        EXPECT_EQ(h.log.headers, std::vector<DownloadHeader>{r.recording.header});
        EXPECT_EQ(h.log.panel[0], QString::number(c.blocksCounted));
        EXPECT_EQ(h.log.panel[1], doneText(c.blocksCounted - 1));
    }
}

TEST(SessionDownload, SilenceBetweenBlocksCountsOneBlockOfTheLastByte) {
    DownloadHarness h;
    // Flags 0x03: the repeated byte is masked as HighNibbles and stored masked as altitudeLow.
    const Bytes sent = blocks(7, 0x03);
    h.port->then(header(0x03, 1, 0xFFFF) + sent);
    const DownloadResult r = h.session.download();
    EXPECT_EQ(r.recording.lastBlock, 7); // 7 whole blocks and the one cut by silence
    EXPECT_EQ(h.log.panel[1], doneText(7));
    EXPECT_EQ(h.log.panel[0], QStringLiteral("8"));
    const uint8_t last = sent.back() & 0x0F;
    EXPECT_EQ(r.recording.block(7), (DataBlock{last, last, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(r.recording.block(6), visible(sample(6), 0x03));
}

TEST(SessionDownload, SilenceInsideABlockFillsItsRestWithTheLastByte) {
    DownloadHarness h;
    const Bytes partial = encode(sample(6), 0xFF);
    h.port->then(header(0xFF, 4, 0xFFFF) + blocks(6, 0xFF) +
                 Bytes(partial.begin(), partial.begin() + 4));
    const DownloadResult r = h.session.download();
    EXPECT_EQ(r.recording.lastBlock, 6);
    const DataBlock s = sample(6);
    EXPECT_EQ(r.recording.block(6),
              (DataBlock{s.highNibbles, s.altitudeLow, s.speedLow, s.ad2High, s.ad2High, s.ad2High,
                         s.ad2High, s.ad2High, s.ad2High}));
    // The five silent reads each waited the whole time-out, and nothing more was read.
    int silent = 0;
    for (const auto& read : h.port->reads) {
        silent += !read.got;
        if (!read.got) {
            EXPECT_EQ(read.timeoutMs, 200);
        }
    }
    EXPECT_EQ(silent, 5);
}

TEST(SessionDownload, FlagsZeroReadNothingPerBlock) {
    {
        SCOPED_TRACE("whole header: 16384 empty blocks");
        DownloadHarness h;
        h.port->then(header(0, 12, 100)).then({0x42}, 5000);
        const DownloadResult r = h.session.download();
        EXPECT_EQ(r.recording.lastBlock, MaxBlocks - 1);
        EXPECT_EQ(r.recording.blocks, std::vector<DataBlock>(MaxBlocks, DataBlock{}));
        EXPECT_EQ(h.port->pending(), 1u);
    }
    {
        SCOPED_TRACE("last header byte missing: one block");
        DownloadHarness h;
        const Bytes head = header(0, 12, 100, {7, 8, 9, 10});
        h.port->then(Bytes(head.begin(), head.end() - 1));
        const DownloadResult r = h.session.download();
        EXPECT_TRUE(r.synchronised);
        EXPECT_EQ(r.recording.lastBlock, 0);
        EXPECT_EQ(r.recording.header.extra, (std::array<uint8_t, 4>{7, 8, 9, 9}));
        EXPECT_EQ(h.log.panel[1], doneText(0));
    }
}

TEST(SessionDownload, HeaderBytesThatTimeOutRepeatTheByteBefore) {
    DownloadHarness h;
    // Marker, flags and rate, then silence: the count bytes and the extras repeat the rate.
    h.port->then({0x01, 0x03, 0x1D});
    const DownloadResult r = h.session.download();
    EXPECT_TRUE(r.synchronised);
    EXPECT_EQ(r.recording.header,
              (DownloadHeader{0x03, 0x1D, 0x1D, 0x1D, {0x1D, 0x1D, 0x1D, 0x1D}}));
    EXPECT_EQ(r.recording.lastBlock, 0);
    EXPECT_EQ(r.recording.block(0), (DataBlock{0x0D, 0x0D, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(SessionDownload, SynchronisationFailures) {
    {
        SCOPED_TRACE("silent line");
        DownloadHarness h;
        const DownloadResult r = reported(h, h.session.download());
        EXPECT_FALSE(r.synchronised);
        EXPECT_FALSE(r.cancelled);
        EXPECT_TRUE(r.recording.blocks.empty());
        EXPECT_EQ(h.log.events, (QStringList{QStringLiteral("downloadStarted"),
                                             QStringLiteral("downloadFinished nosync")}));
        EXPECT_EQ(h.port->now, 200); // one wait
    }
    {
        SCOPED_TRACE("a line that streams bytes without a start marker");
        DownloadHarness h;
        h.port->spaced(Bytes(30000, 0x55), 1); // 30 s of lead-in
        const DownloadResult r = h.session.download();
        EXPECT_FALSE(r.synchronised);
        EXPECT_TRUE(h.log.headers.empty());
        EXPECT_LE(h.port->now, SyncLimitMs + 1);
        EXPECT_GT(h.port->pending(), 19000u); // the rest stays unread
    }
    {
        SCOPED_TRACE("a long lead-in within the bound still synchronises");
        DownloadHarness h;
        h.port->spaced(Bytes(9000, 0x55), 1).then(header(0xFF, 12, 9 * 6) + blocks(6, 0xFF));
        const DownloadResult r = h.session.download();
        EXPECT_TRUE(r.synchronised);
        EXPECT_EQ(r.recording.lastBlock, 5);
    }
}

TEST(SessionDownload, ReportsInOrder) {
    DownloadHarness h;
    h.port->then(header(0xFF, 12, 9 * 8) + blocks(8, 0xFF));
    h.session.download();
    QStringList expected{
        QStringLiteral("downloadStarted"), QStringLiteral("status 1 synchronisiert"),
        QStringLiteral("status 1 ") + SwitchOffText, QStringLiteral("header 255 12")};
    for (int i = 0; i < 8; ++i)
        expected << QStringLiteral("block %1").arg(i);
    expected << QStringLiteral("status 1 ") + doneText(7)
             << QStringLiteral("downloadFinished sync");
    EXPECT_EQ(h.log.events, expected);
}

TEST(SessionDownload, DirectTransferSendsNoRequest) {
    SessionHarness h;
    // A Palm-Pilot announces itself; the read leaves its data on the line.
    h.port->at(300, Bytes{0, 255} + header(0xFF, 12, 9 * 6) + blocks(6, 0xFF));
    ASSERT_EQ(h.session.readConfiguration(false).outcome, ReadOutcome::DirectTransfer);
    h.log.events.clear();
    const DownloadResult r = h.session.download();
    EXPECT_TRUE(h.port->written().empty());
    EXPECT_EQ(
        h.log.events.mid(0, 3),
        (QStringList{QStringLiteral("downloadStarted"), QStringLiteral("status 1 synchronisiert"),
                     QStringLiteral("status 1 Datenübertragung vom Palm-Pilot läuft")}));
    EXPECT_EQ(r.recording.lastBlock, 5);
    EXPECT_EQ(r.recording.block(5), sample(5));
}

TEST(SessionDownload, AReadErrorKeepsTheWholeBlocksAndClosesThePort) {
    SessionHarness h;
    h.port->at(300, {15, 12, 0, 3});
    h.session.readConfiguration();
    ASSERT_TRUE(h.session.configLoaded());
    h.port->replyTo(DownloadRequest, header(0xFF, 12, 9 * 20) + blocks(20, 0xFF));
    h.port->failReadAt = int(h.port->reads.size()) + 9 + 9 * 3 + 4; // inside block 3
    // The three whole blocks are the result, with the failure; the block it cut short is not.
    const std::optional<DownloadResult> download = h.session.downloadCommand();
    ASSERT_TRUE(download);
    const DownloadResult& r = *download;
    EXPECT_EQ(h.log.blocks.size(), 3u);
    EXPECT_EQ(h.log.panel[0], QStringLiteral("3"));
    ASSERT_EQ(h.log.downloads.size(), 1u);
    EXPECT_EQ(h.log.downloads[0].how, Report::DownloadEnd::LineFailure);
    EXPECT_TRUE(r.synchronised);
    EXPECT_TRUE(technicalLine(r.failure).startsWith(QStringLiteral("ReadFile function failed")));
    EXPECT_EQ(r.recording.lastBlock, 2);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(r.recording.block(k), visible(sample(k), 0xFF)) << k;
    EXPECT_EQ(h.log.panel[1], QStringLiteral("3 Datenblöcke gelesen - Übertragung abgebrochen"));
    // The next command opens the port afresh, with a read.
    EXPECT_FALSE(h.session.port().connected());
    EXPECT_FALSE(h.session.configLoaded());
}

TEST(SessionDownload, AReadErrorBeforeTheFirstWholeBlockKeepsNothing) {
    DownloadHarness h;
    h.port->then(header(0xFF, 12, 9 * 20) + blocks(20, 0xFF));
    h.port->failReadAt = 9 + 4; // inside block 0
    EXPECT_THROW(h.session.download(), PortError);
    EXPECT_TRUE(h.log.downloads.empty());
    EXPECT_EQ(h.log.panel[1], SwitchOffText);
    EXPECT_FALSE(h.session.port().connected());
    EXPECT_FALSE(h.session.configLoaded());
}

TEST(SessionDownloadCommand, ReadsTheConfigurationFirstWhenNoneIsLoaded) {
    const struct {
        const char* name;
        Bytes record; // none: no logger
        bool downloads;
    } cases[] = {
        {"current logger", {15, 12, 0, 3}, true},
        {"no logger", {}, false},
        {"telemetry", {14, 29, 0, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHarness h;
        if (!c.record.empty()) h.port->at(500, c.record);
        h.port->replyTo(DownloadRequest, header(0x0F, 12, 5 * 6) + blocks(6, 0x0F));
        const std::optional<DownloadResult> r = h.session.downloadCommand();
        EXPECT_EQ(h.session.detectFailed(), c.record.empty());
        EXPECT_EQ(r.has_value(), c.downloads);
        const Bytes answer(c.record.empty() ? 0 : 11, ConfigAnswer);
        EXPECT_EQ(h.port->written(), c.downloads ? answer + Bytes{DownloadRequest} : answer);
        EXPECT_EQ(h.log.events.contains(QStringLiteral("downloadStarted")), c.downloads);
        if (r) {
            EXPECT_EQ(r->recording.lastBlock, 5);
            EXPECT_EQ(h.log.events.indexOf(QStringLiteral("configuration 15 12 0 3")),
                      h.log.events.indexOf(QStringLiteral("downloadStarted")) - 1);
        }
    }
}

TEST(SessionDownloadCommand, WithAConfigurationLoadedOnlyDownloads) {
    SessionHarness h;
    h.port->at(500, {15, 12, 0, 3});
    h.session.readConfiguration();
    h.log.events.clear();
    const size_t reads = h.port->reads.size();
    h.port->replyTo(DownloadRequest, header(0xFF, 12, 9 * 6) + blocks(6, 0xFF));
    const std::optional<DownloadResult> r = h.session.downloadCommand();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->recording.lastBlock, 5);
    EXPECT_EQ(h.port->written(), Bytes(11, ConfigAnswer) + Bytes{DownloadRequest});
    EXPECT_EQ(h.log.events.first(), QStringLiteral("downloadStarted"));
    // The marker came 10 ms after the request, within the first wait.
    EXPECT_EQ(h.port->reads.at(reads).got, true);

    // A second download asks again.
    h.port->replyTo(DownloadRequest, header(0xFF, 12, 9 * 6) + blocks(6, 0xFF, 6));
    const std::optional<DownloadResult> again = h.session.downloadCommand();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->recording.block(0), sample(6));
}

TEST(SessionDownloadCommand, DirectTransferFoundByTheReadIsTheDownload) {
    SessionHarness h;
    h.port->at(300, Bytes{0, 255} + header(0xFF, 12, 9 * 6) + blocks(6, 0xFF));
    const std::optional<DownloadResult> r = h.session.downloadCommand();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->recording.lastBlock, 5);
    EXPECT_TRUE(h.port->written().empty());
    EXPECT_EQ(h.log.downloads.size(), 1u);
}

// A real adapter counts a framing error when it happens, and a completed read takes it: an
// error long past must not make the silence after the last block look like traffic, which
// would add a block made of nothing. Only an error reported after the silent read counts.
TEST(SessionDownload, AFramingErrorBeforeTheLastBytesIsNoTraffic) {
    for (const bool afterTheSilentRead : {false, true}) {
        SCOPED_TRACE(afterTheSilentRead ? "reported after the silent read"
                                        : "before the last bytes");
        DownloadHarness h;
        h.port->then(header(0x02, 12, 0xFFFF)).spaced(blocks(6, 0x02), 10, 10);
        const int64_t lastByte = h.port->now + 10 + 8 + 10 * 5 + 10;
        if (afterTheSilentRead)
            h.port->errorsAfterEmptyRead = FramingError;
        else
            h.port->framingErrorsAt = {lastByte - 30};
        const DownloadResult r = h.session.download();
        EXPECT_EQ(r.recording.blockCount(), afterTheSilentRead ? 8 : 7);
    }
}
