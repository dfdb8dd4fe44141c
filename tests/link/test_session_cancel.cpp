// Cancelling a running read or download, on the simulated clock: the cancel comes from the
// port's read hook at a chosen time and must take effect within 300 ms. Commands are numbered,
// so a cancel meets only the command it was meant for.
#include "support/SessionHarness.h"

#include <gtest/gtest.h>

#include <functional>

using namespace flighttest;

namespace {
constexpr int64_t CancelTakesAtMostMs = 300;
const QString CancelledText = QStringLiteral("Vorgang abgebrochen");

// Calls cancel at the first read that starts at or after atMs, and notes when that was.
struct CancelAt {
    int64_t firedAt = -1;
    CancelAt(ScriptedPort& port, int64_t atMs, std::function<void()> cancel) {
        port.onRead = [this, atMs, cancel](ScriptedPort& p) {
            if (firedAt < 0 && p.now >= atMs) {
                firedAt = p.now;
                cancel();
            }
        };
    }
};

// Command 1 is begun here, so that cancelCurrent() has a running command to meet.
struct CancelHarness : SessionHarness {
    CancelHarness() { session.beginCommand(1); }
    // After the cancel the session reads no more and the clock stands within the limit.
    void expectPromptEnd(const CancelAt& c) {
        ASSERT_GE(c.firedAt, 0) << "the cancel never came";
        // Measured from the moment the cancel really came, not from the time asked for, because
        // the first read after atMs may start later.
        EXPECT_LE(port->now - c.firedAt, CancelTakesAtMostMs);
        EXPECT_LE(port->reads.back().at, c.firedAt + CancelTakesAtMostMs);
    }
};
} // namespace

TEST(SessionCancel, ACancelledReadEndsWithoutALoggerAndSendsNothing) {
    const struct {
        const char* name;
        std::function<void(ScriptedPort&)> script;
        int64_t cancelAt;
    } cases[] = {
        {"drain of a babbling line",
         [](ScriptedPort& p) { p.spaced(ScriptedPort::Bytes(200000, 0x55), 7); }, 3000},
        {"power-on wait", [](ScriptedPort&) {}, 2000},
        {"an older logger's pairs",
         [](ScriptedPort& p) { p.at(300, {15}).spaced(ScriptedPort::Bytes(200, 0x21), 300, 100); },
         3000},
        // The probe gets the second byte; the count is never taken.
        {"a whole record arriving with the cancel",
         [](ScriptedPort& p) {
             p.at(300, {15, 12, 0, 3});
         },
         300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CancelHarness h;
        c.script(*h.port);
        const CancelAt cancel(*h.port, c.cancelAt, [&] { h.session.cancelCurrent(); });
        const ReadResult r = h.session.readConfiguration();
        h.expectPromptEnd(cancel);
        EXPECT_EQ(r.outcome, ReadOutcome::Cancelled);
        // The user sees the cancel in the panel, while the closing event is the same one as for a
        // logger that was not found.
        EXPECT_EQ(h.log.panel[1], CancelledText);
        EXPECT_EQ(h.log.events.back(), QStringLiteral("loggerNotFound"));
        EXPECT_TRUE(h.log.configs.empty());
        // No byte may go out: a logger must not be answered by a command that has been given up.
        EXPECT_TRUE(h.port->written().empty());
        // Nothing was loaded: the next command reads again.
        h.port->onRead = nullptr;
        // A new number begins a new command, so the cancel of command 1 no longer counts.
        h.session.beginCommand(2);
        EXPECT_TRUE(h.nextDownloadReadsFirst());
    }
}

TEST(SessionCancel, ACancelledDownloadKeepsTheWholeBlocksBeforeIt) {
    // Block bytes come every 10 ms from 10 ms on: byte j of the blocks at 10 + 10 j; the read of
    // byte j starts when byte j - 1 came.
    const struct {
        const char* name;
        int64_t cancelAt;
        // A block has nine bytes, so block k is complete at 90 k + 90 ms: block 2 at 270, block 3
        // at 360. A cancel at 320 or 350 therefore keeps blocks 0 to 2, and one at 360 keeps block
        // 3 as well. In the last case block 499 is complete at 45000 ms and the cancel, set for
        // 45035, falls inside block 500, so 500 blocks are kept.
        int kept; // whole blocks before the cancel
    } cases[] = {
        {"inside block 3", 320, 3},
        {"while block 3's last byte is awaited", 350, 3},
        {"right after block 3", 360, 4},
        {"late in a long download", 10 + 10 * 9 * 500 + 25, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CancelHarness h;
        // download() is called directly here, without a configuration read before it, so the test
        // opens the port itself.
        h.session.port().open();
        h.port->at(0, header(0xFF, 12, 0xFFFF)).spaced(blocks(1000, 0xFF), 10, 10);
        const CancelAt cancel(*h.port, c.cancelAt, [&] { h.session.cancelCurrent(); });
        const DownloadResult r = h.session.download();
        h.expectPromptEnd(cancel);
        // Both flags are set together: whole blocks were received and the transfer was cut short.
        EXPECT_TRUE(r.synchronised);
        EXPECT_TRUE(r.cancelled);
        // An index, not a count: three kept blocks give 2.
        EXPECT_EQ(r.recording.lastBlock, c.kept - 1);
        std::vector<DataBlock> expected;
        for (int k = 0; k < c.kept; ++k)
            expected.push_back(sample(k));
        EXPECT_EQ(r.recording.blocks, expected);
        // The blocks reported along the way and those in the result must agree, so that no half
        // block is shown and then missing from the recording.
        EXPECT_EQ(h.log.blocks, expected);
        EXPECT_EQ(h.log.panel[1],
                  QStringLiteral("%1 Datenblöcke gelesen - Übertragung abgebrochen").arg(c.kept));
        EXPECT_EQ(h.log.events.back(), QStringLiteral("downloadFinished sync"));
        // The end is reported once, and as cancelled, so it cannot be mistaken for a complete
        // download.
        ASSERT_EQ(h.log.downloads.size(), 1u);
        EXPECT_EQ(h.log.downloads[0].how, Report::DownloadEnd::Cancelled);
    }
}

TEST(SessionCancel, ACancelBeforeTheFirstWholeBlockKeepsNothing) {
    {
        SCOPED_TRACE("before the start marker");
        CancelHarness h;
        h.session.port().open();
        h.port->spaced(Bytes(30000, 0x55), 1); // a lead-in that would last 10 s
        const CancelAt cancel(*h.port, 2000, [&] { h.session.cancelCurrent(); });
        const DownloadResult r = h.session.download();
        h.expectPromptEnd(cancel);
        EXPECT_FALSE(r.synchronised);
        EXPECT_TRUE(r.cancelled);
        EXPECT_TRUE(r.recording.blocks.empty());
        EXPECT_TRUE(h.log.headers.empty());
        EXPECT_EQ(h.log.events.back(), QStringLiteral("downloadFinished nosync"));
    }
    {
        SCOPED_TRACE("after the header, inside block 0");
        CancelHarness h;
        h.session.port().open();
        h.port->at(0, header(0xFF, 12, 0xFFFF)).spaced(blocks(100, 0xFF), 10, 10);
        // By 40 ms bytes 0 to 3 of block 0 have come; the block would be complete at 90 ms.
        const CancelAt cancel(*h.port, 40, [&] { h.session.cancelCurrent(); });
        const DownloadResult r = h.session.download();
        h.expectPromptEnd(cancel);
        // Although the header was received and reported, the download does not count as
        // synchronised, because no whole block followed it.
        EXPECT_FALSE(r.synchronised);
        EXPECT_TRUE(r.cancelled);
        EXPECT_TRUE(r.recording.blocks.empty());
        EXPECT_TRUE(h.log.blocks.empty());
        EXPECT_EQ(h.log.headers.size(), 1u);
        EXPECT_EQ(h.log.panel[1], CancelledText);
        EXPECT_EQ(h.log.events.back(), QStringLiteral("downloadFinished nosync"));
    }
    {
        SCOPED_TRACE("inside the header: a header cut short is not shown");
        CancelHarness h;
        h.session.port().open();
        h.port->spaced(header(0xFF, 12, 0xFFFF), 100);
        const CancelAt cancel(*h.port, 350, [&] { h.session.cancelCurrent(); });
        const DownloadResult r = h.session.download();
        h.expectPromptEnd(cancel);
        EXPECT_FALSE(r.synchronised);
        EXPECT_TRUE(r.cancelled);
        EXPECT_TRUE(h.log.headers.empty());
        EXPECT_EQ(h.log.panel[1], CancelledText);
    }
}

TEST(SessionCancel, ACancelledDownloadCommandStopsInItsRead) {
    CancelHarness h;
    const CancelAt cancel(*h.port, 1000, [&] { h.session.cancelCurrent(); });
    // The command starts by reading the configuration. On this silent line the cancel ends it
    // there, so the outcome holds a ReadResult and no download result.
    const Report::Outcome end = h.session.downloadCommand();
    ASSERT_TRUE(std::holds_alternative<ReadResult>(end));
    EXPECT_EQ(std::get<ReadResult>(end).outcome, ReadOutcome::Cancelled);
    h.expectPromptEnd(cancel);
    EXPECT_EQ(h.log.panel[1], CancelledText);
    EXPECT_TRUE(h.port->written().empty());
    EXPECT_FALSE(h.log.events.contains(QStringLiteral("downloadStarted")));
}

TEST(SessionCancel, ACancelMeetsOnlyTheCommandItWasMeantFor) {
    // All four blocks share this harness, so the clock, the bytes still waiting and the bytes
    // written carry over from one to the next. Their order matters.
    SessionHarness h;
    {
        SCOPED_TRACE("cancelled before it started");
        // The cancel comes before the command begins and must be kept until then.
        h.session.cancel(2);
        h.session.beginCommand(2);
        // The cancelled command reads nothing, so these bytes stay on the line and become the
        // answer the next block reads.
        h.port->at(300, {15, 12, 0, 3});
        EXPECT_EQ(h.session.readConfiguration().outcome, ReadOutcome::Cancelled);
        EXPECT_TRUE(h.port->reads.empty());
        EXPECT_TRUE(h.port->written().empty());
        EXPECT_EQ(h.log.panel[1], CancelledText);
    }
    {
        SCOPED_TRACE("an older command's cancel, before and while the newer one runs");
        h.session.cancel(2);
        h.session.beginCommand(3);
        const CancelAt cancel(*h.port, 0, [&] { h.session.cancel(2); });
        EXPECT_EQ(h.session.readConfiguration().outcome, ReadOutcome::Configuration);
        // Makes sure that the late cancel really came during the read; otherwise the successful
        // result would prove nothing.
        EXPECT_GE(cancel.firedAt, 0);
        EXPECT_EQ(h.port->written(), Bytes(11, ConfigAnswer));
    }
    {
        SCOPED_TRACE("the running command by its number");
        h.session.beginCommand(4);
        const size_t written = h.port->written().size();
        // The port's clock has moved on, so the present time is used and the cancel comes at the
        // download's first read.
        const CancelAt cancel(*h.port, h.port->now, [&] { h.session.cancel(4); });
        const DownloadResult r = h.session.download();
        EXPECT_TRUE(r.cancelled);
        EXPECT_FALSE(r.synchronised);
        // Just one byte went out: the cancel comes from the read hook, when the request had
        // already been sent.
        EXPECT_EQ(h.port->written().size(), written + 1);
    }
    {
        SCOPED_TRACE("the next command is not cancelled");
        // The hook still points to the previous block's CancelAt, which no longer exists, so it
        // has to go before anything is read.
        h.port->onRead = nullptr;
        h.session.beginCommand(5);
        // The reply comes only once the request is sent. Its 9 * 6 = 54 bytes are six blocks,
        // numbered 0 to 5.
        h.port->replyTo(DownloadRequest, header(0xFF, 12, 9 * 6) + blocks(6, 0xFF));
        const DownloadResult r = h.session.download();
        EXPECT_FALSE(r.cancelled);
        EXPECT_EQ(r.recording.lastBlock, 5);
    }
}

TEST(SessionCancel, ADownloadCancelledBeforeItStartedAsksTheLoggerForNothing) {
    SessionHarness h;
    h.session.port().open();
    h.session.cancel(7);
    h.session.beginCommand(7);
    // A reply is ready, so an empty result can only come from the cancel and not from a silent
    // logger.
    h.port->replyTo(DownloadRequest, header(0xFF, 12, 9 * 6) + blocks(6, 0xFF));
    const DownloadResult r = h.session.download();
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(r.synchronised);
    // A request would start a stream nobody reads, and the next command would meet it.
    EXPECT_TRUE(h.port->written().empty());
    EXPECT_TRUE(h.port->reads.empty());
}

TEST(SessionCancel, AWriteCancelledBeforeItStartedLeavesTheLoggerAlone) {
    SessionHarness h;
    h.port->at(300, {15, 12, 0, 3});
    h.session.readConfiguration();
    // Counted after the read, because a successful read itself sends bytes to the logger.
    const size_t written = h.port->written().size();
    // Cancelled before it begins, the write must stop before its first byte; a record sent in part
    // could leave the logger waiting for the rest.
    h.session.cancel(8);
    h.session.beginCommand(8);
    const ReadResult r = h.session.writeConfiguration({0x1F, 12, 0, 0});
    EXPECT_EQ(r.outcome, ReadOutcome::Cancelled);
    EXPECT_EQ(h.port->written().size(), written); // neither the command nor the record
    EXPECT_EQ(h.log.panel[1], QStringLiteral("Vorgang abgebrochen"));
    // The record read stays loaded: the next download only downloads.
    h.session.beginCommand(9);
    EXPECT_FALSE(h.nextDownloadReadsFirst());
}
