// The download on the session: request, synchronisation, header, the block loop with its ends,
// what is reported meanwhile, and the download command that reads the configuration first.
#include "support/BlockLayouts.h"
#include "support/PortMessages.h"
#include "support/SessionHarness.h"

#include <gtest/gtest.h>

using namespace flighttest;

namespace {
// Panel 1 keeps this text from synchronisation until the end is reported, so a download that dies
// before its first whole block leaves it standing.
const QString SwitchOffText =
    QStringLiteral("Beenden der Datenübertragung durch Ausschalten des Loggers");

// The number means two things: the index of the last block when the header's count ended the loop,
// the number of blocks when silence did. Twelve counted blocks give 11 here; seven whole blocks
// before a silence give 7.
QString doneText(int lastBlock) {
    return QString::number(lastBlock) +
           QStringLiteral(" Datenblöcke gelesen - Datei nun speichern");
}

// A session with the port open and a configuration read, as the download button finds it.
struct DownloadHarness : SessionHarness {
    // Opens the port without running a read, so the scripted clock stands at 0 and the download's
    // first read has index 0. Tests that place a failing read by index rely on this.
    DownloadHarness() { session.port().open(); }
};

// The one end of a download reported, which must tell of the result returned.
const DownloadResult& reported(const DownloadHarness& h, const DownloadResult& returned) {
    EXPECT_EQ(h.log.downloads.size(), 1u);
    // A synchronised result must hold at least one block and an unsynchronised one none. A
    // download that synchronises and ends without a whole block would fail here, so this check
    // does not suit such a script.
    EXPECT_EQ(h.log.downloads.at(0).blocks > 0, returned.synchronised);
    EXPECT_EQ(h.log.downloads.at(0).blocks, int(returned.recording.blocks.size()));
    // The reference is the caller's own argument, in these tests a temporary. Callers copy it into
    // a DownloadResult in the same statement; binding the return value to a reference would leave
    // it dangling.
    return returned;
}
} // namespace

TEST(SessionDownload, BlockLayoutsAndTheEndsOfTheLoop) {
    for (const BlockLayout& c : BlockLayouts) {
        SCOPED_TRACE(c.name);
        DownloadHarness h;
        h.port->then(Bytes{0x55, 0x55, 0x55} + header(c.flags, 12, c.count, {1, 2, 3, 4}) +
                     blocks(c.blocksSent, c.flags));
        const DownloadResult r = reported(h, h.session.download());
        EXPECT_EQ(h.port->written(), Bytes{DownloadRequest});
        EXPECT_TRUE(r.synchronised);
        EXPECT_FALSE(r.cancelled);
        // The header carries the count high byte first: a count of 300 arrives as 1 and 44.
        EXPECT_EQ(r.recording.header,
                  (DownloadHeader{
                      c.flags, 12, uint8_t(c.count >> 8), uint8_t(c.count & 0xFF), {1, 2, 3, 4}}));
        EXPECT_EQ(r.recording.lastBlock, c.blocksCounted - 1);
        ASSERT_EQ(r.recording.blocks.size(), size_t(c.blocksCounted));
        // pending() also counts scripted bytes whose time has not come, so it tells exactly how
        // many the loop took.
        EXPECT_EQ(h.port->pending(), c.bytesLeftUnread);
        for (int k : {0, 1, c.blocksCounted / 2, c.blocksCounted - 1})
            EXPECT_EQ(r.recording.block(k), visible(sample(k), c.flags)) << "block " << k;
        EXPECT_EQ(h.log.blocks, r.recording.blocks);
        EXPECT_EQ(h.log.headers, std::vector<DownloadHeader>{r.recording.header});
        EXPECT_EQ(h.log.panel[0], QString::number(c.blocksCounted));
        EXPECT_EQ(h.log.panel[1],
                  doneText(c.endedBySilence ? c.blocksCounted : c.blocksCounted - 1));
    }
}

// The channel layouts the pause table runs through: every block size from 1 to 9 bytes.
constexpr uint8_t PauseLayouts[] = {0x02, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFE, 0xFF};

// A logger may pause anywhere after the start marker: up to a second is waited out and adds
// nothing, longer ends the download with the whole blocks, and a block it cut is dropped.
TEST(SessionDownload, PausesAtEveryBytePositionOfABlock) {
    constexpr int Sent = 12;
    constexpr int PausedBlock = 7;
    for (const uint8_t flags : PauseLayouts) {
        const int size = DownloadHeader{flags}.blockSize();
        for (int position = 0; position < size; ++position) {
            for (const int pauseMs : {300, 900, 1500}) {
                SCOPED_TRACE(QStringLiteral("flags %1, byte %2, pause %3 ms")
                                 .arg(flags)
                                 .arg(position)
                                 .arg(pauseMs)
                                 .toStdString());
                DownloadHarness h;
                const Bytes all = blocks(Sent, flags);
                // The pause falls before byte number position of block 7. With flags 0xFF a block
                // has 9 bytes, so position 4 cuts after 7 * 9 + 4 = 67 of the 108 bytes.
                const auto cut = all.begin() + PausedBlock * size + position;
                // The count equals the bytes sent, so when the pause is waited out the count ends
                // the loop, not a silence.
                h.port->then(header(flags, 12, uint16_t(Sent * size)) + Bytes(all.begin(), cut))
                    .then(Bytes(cut, all.end()), pauseMs);
                const DownloadResult r = reported(h, h.session.download());
                const bool ends = pauseMs > PauseLimitMs;
                const int kept = ends ? PausedBlock : Sent;
                ASSERT_EQ(r.recording.blocks.size(), size_t(kept));
                for (int k = 0; k < kept; ++k)
                    ASSERT_EQ(r.recording.block(k), visible(sample(k), flags)) << "block " << k;
                EXPECT_EQ(r.recording.lastBlock, kept - 1);
                EXPECT_EQ(r.endedBySilence, ends);
                // position is also the number of bytes received of the cut block. At 0 the pause
                // lies between two blocks: nothing is dropped, and the panel below shows the plain
                // text with 7.
                EXPECT_EQ(r.cutBlockBytes, ends ? position : 0);
                EXPECT_EQ(h.log.panel[0], QString::number(kept));
                // After a silence the number is of the whole blocks; after the count, of the
                // last block.
                EXPECT_EQ(h.log.panel[1],
                          !ends           ? doneText(Sent - 1)
                          : position == 0 ? doneText(PausedBlock)
                                          : QStringLiteral("7 Datenblöcke gelesen (letzter Block "
                                                           "unvollständig, verworfen) - Datei "
                                                           "nun speichern"));
                EXPECT_EQ(h.port->pending(), ends ? all.end() - cut : 0);
            }
        }
    }
}

TEST(SessionDownload, TheEndIsASilenceOfMoreThanASecond) {
    DownloadHarness h;
    // The header announces 65535 bytes and 36 follow, so the count cannot end the loop; silence
    // has to.
    h.port->then(header(0x1F, 12, 0xFFFF) + blocks(6, 0x1F));
    const DownloadResult r = h.session.download();
    EXPECT_EQ(r.recording.blockCount(), 6);
    EXPECT_TRUE(r.endedBySilence);
    int silent = 0;
    for (const auto& read : h.port->reads) {
        if (read.got) continue;
        ++silent;
        EXPECT_EQ(read.timeoutMs, 200);
    }
    EXPECT_EQ(silent, PauseReads);
    EXPECT_EQ(silent * 200, PauseLimitMs);
}

TEST(SessionDownload, FlagsZeroReadNothingPerBlock) {
    DownloadHarness h;
    // With no flag set a block has no bytes, so the loop takes nothing from the line and the count
    // of 100 is not reached. It runs to MaxBlocks, and the byte scripted 5 seconds later is still
    // there afterwards.
    h.port->then(header(0, 12, 100)).then({0x42}, 5000);
    const DownloadResult r = h.session.download();
    EXPECT_EQ(r.recording.lastBlock, MaxBlocks - 1);
    EXPECT_EQ(r.recording.blocks, std::vector<DataBlock>(MaxBlocks, DataBlock{}));
    EXPECT_EQ(h.port->pending(), 1u);
}

// A header is taken whole or not at all: a pause inside it is waited out, a silence ends the
// download with no data and says how much of the header came.
TEST(SessionDownload, TheHeaderComesWholeOrNotAtAll) {
    const Bytes head = header(0x1F, 12, 6 * 6, {7, 8, 9, 10});
    for (int received = 0; received < HeaderSize; ++received) {
        SCOPED_TRACE(received);
        // The 1 steps over the start marker, which arrives in each case. With received at 3 the
        // line brings the marker and three header bytes, then pauses.
        const auto cut = head.begin() + 1 + received;
        for (const int pauseMs : {900, 1500}) {
            DownloadHarness h;
            h.port->then(Bytes(head.begin(), cut))
                .then(Bytes(cut, head.end()) + blocks(6, 0x1F), pauseMs);
            const DownloadResult r = reported(h, h.session.download());
            if (pauseMs < PauseLimitMs) {
                EXPECT_EQ(r.recording.header, (DownloadHeader{0x1F, 12, 0, 36, {7, 8, 9, 10}}));
                EXPECT_EQ(r.recording.blockCount(), 6);
                continue;
            }
            // The marker did arrive, yet synchronised stays false: the flag stands for a whole
            // header, and headerBytes tells how far it got.
            EXPECT_FALSE(r.synchronised);
            EXPECT_EQ(r.headerBytes, received);
            EXPECT_TRUE(h.log.headers.empty());
            EXPECT_EQ(h.log.panel[1],
                      QStringLiteral("keine Daten empfangen: Kopf unvollständig (%1 von 8 Bytes)")
                          .arg(received));
        }
    }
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
        // A byte each millisecond keeps the 200 ms wait from running out, so just the limit on the
        // whole synchronisation can end this.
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
    // 72 bytes are announced and sent, so the count ends the loop and the text gives the last
    // index, 7, for eight blocks.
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
    ASSERT_EQ(h.session.readConfiguration().outcome, ReadOutcome::Configuration);
    h.port->replyTo(DownloadRequest, header(0xFF, 12, 9 * 20) + blocks(20, 0xFF));
    // Reads take one byte and are counted from 0. From the next index on, 9 reads bring marker and
    // header, 27 bring blocks 0 to 2 and 4 more begin block 3, so its fifth byte fails.
    h.port->failReadAt = int(h.port->reads.size()) + 9 + 9 * 3 + 4; // inside block 3
    // The three whole blocks are the result, with the failure; the block it cut short is not.
    const Report::Outcome end = h.session.downloadCommand();
    ASSERT_TRUE(std::holds_alternative<DownloadResult>(end));
    const DownloadResult& r = std::get<DownloadResult>(end);
    EXPECT_EQ(h.log.blocks.size(), 3u);
    EXPECT_EQ(h.log.panel[0], QStringLiteral("3"));
    ASSERT_EQ(h.log.downloads.size(), 1u);
    EXPECT_EQ(h.log.downloads[0].how, Report::DownloadEnd::LineFailure);
    EXPECT_TRUE(r.synchronised);
    // The error travels inside the result instead of being thrown, because whole blocks were there
    // to keep. Without a whole block, download() throws.
    EXPECT_TRUE(technicalLine(r.failure).startsWith(QStringLiteral("ReadFile function failed")));
    EXPECT_EQ(r.recording.lastBlock, 2);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(r.recording.block(k), visible(sample(k), 0xFF)) << k;
    EXPECT_EQ(h.log.panel[1], QStringLiteral("3 Datenblöcke gelesen - Übertragung abgebrochen"));
    // The next command opens the port afresh, with a read.
    EXPECT_FALSE(h.session.port().connected());
    h.port->failReadAt = -1;
    EXPECT_TRUE(h.nextDownloadReadsFirst());
    // The read opened the port once; the failure closed it, so the next command opens it a second
    // time.
    EXPECT_EQ(h.port->openCount, 2);
}

TEST(SessionDownload, AReadErrorBeforeTheFirstWholeBlockKeepsNothing) {
    DownloadHarness h;
    h.port->then(header(0xFF, 12, 9 * 20) + blocks(20, 0xFF));
    // No read came before the download, so the index starts at 0: 9 for marker and header, then
    // the fifth byte of block 0 fails.
    h.port->failReadAt = 9 + 4; // inside block 0
    EXPECT_THROW(h.session.download(), PortError);
    EXPECT_TRUE(h.log.downloads.empty());
    EXPECT_EQ(h.log.panel[1], SwitchOffText);
    EXPECT_FALSE(h.session.port().connected());
    h.port->failReadAt = -1;
    EXPECT_TRUE(h.nextDownloadReadsFirst());
}

TEST(SessionDownloadCommand, ReadsTheConfigurationFirstWhenNoneIsLoaded) {
    const struct {
        const char* name;
        Bytes record;                       // none: no logger
        std::optional<ReadOutcome> readEnd; // none: the download follows
    } cases[] = {
        {"current logger", {15, 12, 0, 3}, std::nullopt},
        {"no logger", {}, ReadOutcome::NoLogger},
        {"telemetry", {14, 29, 0, 0}, ReadOutcome::Telemetry},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHarness h;
        if (!c.record.empty()) h.port->at(500, c.record);
        h.port->replyTo(DownloadRequest, header(0x0F, 12, 5 * 6) + blocks(6, 0x0F));
        const Report::Outcome end = h.session.downloadCommand();
        const auto* read = std::get_if<ReadResult>(&end);
        const auto* download = std::get_if<DownloadResult>(&end);
        EXPECT_EQ(read ? std::optional(read->outcome) : std::nullopt, c.readEnd);
        EXPECT_EQ(download != nullptr, !c.readEnd);
        // Eleven answer bytes go out whenever a record came, for telemetry too; a silent line gets
        // none.
        const Bytes answer(c.record.empty() ? 0 : 11, ConfigAnswer);
        EXPECT_EQ(h.port->written(), c.readEnd ? answer : answer + Bytes{DownloadRequest});
        EXPECT_EQ(h.log.events.contains(QStringLiteral("downloadStarted")), !c.readEnd);
        if (c.readEnd == ReadOutcome::Telemetry) {
            EXPECT_EQ(read->record, (ConfigRecord{14, 29, 0, 0}));
        }
        if (download) {
            EXPECT_EQ(download->recording.lastBlock, 5);
            // The configuration must be reported right before the download starts. indexOf gives
            // -1 for a missing event, and as -1 does not equal -2 the check also fails when both
            // are absent.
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
    const Report::Outcome r = h.session.downloadCommand();
    ASSERT_TRUE(std::holds_alternative<DownloadResult>(r));
    EXPECT_EQ(std::get<DownloadResult>(r).recording.lastBlock, 5);
    EXPECT_EQ(h.port->written(), Bytes(11, ConfigAnswer) + Bytes{DownloadRequest});
    EXPECT_EQ(h.log.events.first(), QStringLiteral("downloadStarted"));
    // The marker came 10 ms after the request, within the first wait.
    EXPECT_EQ(h.port->reads.at(reads).got, true);

    // A second download asks again.
    h.port->replyTo(DownloadRequest, header(0xFF, 12, 9 * 6) + blocks(6, 0xFF, 6));
    // The third argument of blocks above starts the data at sample 6, so block 0 holding sample 6
    // shows that the second recording replaced the first.
    const Report::Outcome again = h.session.downloadCommand();
    ASSERT_TRUE(std::holds_alternative<DownloadResult>(again));
    EXPECT_EQ(std::get<DownloadResult>(again).recording.block(0), sample(6));
}

TEST(SessionDownloadCommand, DirectTransferFoundByTheReadIsTheDownload) {
    SessionHarness h;
    h.port->at(300, Bytes{0, 255} + header(0xFF, 12, 9 * 6) + blocks(6, 0xFF));
    const Report::Outcome r = h.session.downloadCommand();
    ASSERT_TRUE(std::holds_alternative<DownloadResult>(r));
    EXPECT_EQ(std::get<DownloadResult>(r).recording.lastBlock, 5);
    EXPECT_TRUE(h.port->written().empty());
    // One finished download: the command returns what the read brought and starts no second one.
    EXPECT_EQ(h.log.downloads.size(), 1u);
}

// A framing error without a byte brings no byte: nothing is stored for it, however it is
// reported, and the silence after the last block ends the download as any silence does.
TEST(SessionDownload, AFramingErrorWithoutAByteAddsNothing) {
    for (const bool afterTheSilentRead : {false, true}) {
        SCOPED_TRACE(afterTheSilentRead ? "reported after the silent read"
                                        : "before the last bytes");
        DownloadHarness h;
        // Flags 0x02 make one-byte blocks, so six bytes 10 ms apart are six blocks, and the count
        // of 65535 leaves the end to silence.
        h.port->then(header(0x02, 12, 0xFFFF)).spaced(blocks(6, 0x02), 10, 10);
        // The script time of the sixth block; five gaps of 10 ms lie between the first and the
        // last. The other case puts its error 30 ms earlier, in the middle of the data.
        const int64_t lastByte = h.port->now + 10 + 8 + 10 * 5 + 10;
        if (afterTheSilentRead)
            h.port->errorsAfterEmptyRead = FramingError;
        else
            h.port->framingErrorsAt = {lastByte - 30};
        const DownloadResult r = h.session.download();
        // receive() reports a framing error after an empty read as not timed out, so the loop
        // cannot take that result alone as a byte; a seventh block here would mean it did.
        EXPECT_EQ(r.recording.blocks.size(), 6u);
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(r.recording.block(k), visible(sample(k), 0x02)) << k;
        EXPECT_TRUE(r.endedBySilence);
    }
}
