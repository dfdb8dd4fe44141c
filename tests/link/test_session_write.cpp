// Writing a configuration on the session: the bytes on the line, the echo handling, the wait
// for the output queue, and the read-back with what it reports.
#include "support/PortMessages.h"
#include "support/SessionHarness.h"

#include <gtest/gtest.h>

namespace {
using Bytes = ScriptedPort::Bytes;
using Clears = std::vector<std::pair<bool, bool>>;
const QString NoLoggerText =
    QStringLiteral("kein Logger gefunden - bitte alles prüfen und noch mal versuchen");

// A logger that answers the command (with its echo, or not), echoes the record bytes when it
// echoed the command, and then sends the record it now holds.
struct ScriptedLogger {
    Bytes commandReply = {ConfigCommand};
    bool echoRecord = true;
    Bytes after;         // what the logger sends after the write
    int64_t delay = 500; // from the last byte of the write to that
    size_t writesBefore = 0;
    std::vector<size_t> readsAtWrite; // reads done when each byte of the write went out

    void attach(ScriptedPort& p) {
        writesBefore = p.writes.size();
        readsAtWrite.clear();
        p.onWrite = [this](ScriptedPort& port, uint8_t b) {
            const size_t n = port.writes.size() - writesBefore;
            if (n <= 5) readsAtWrite.push_back(port.reads.size());
            const bool echoing = commandReply == Bytes{ConfigCommand} && echoRecord;
            if (n == 1 && !commandReply.empty())
                port.reply(commandReply, 1);
            else if (n >= 2 && n <= 5 && echoing)
                port.reply({b}, 1);
            if (n == 5 && !after.empty()) port.reply(after, delay);
        };
    }
    // Reads between each byte of the write and the next one.
    std::vector<size_t> readsBetween() const {
        std::vector<size_t> out;
        for (size_t i = 0; i + 1 < readsAtWrite.size(); ++i)
            out.push_back(readsAtWrite[i + 1] - readsAtWrite[i]);
        return out;
    }
};

// A session that has read a record, 15 12 0 3 unless told otherwise.
struct WriteHarness : SessionHarness {
    ScriptedLogger logger;
    explicit WriteHarness(const Bytes& record = {15, 12, 0, 3}) {
        port->at(300, record);
        EXPECT_EQ(session.readConfiguration().outcome, ReadOutcome::Configuration);
    }
    ReadResult write(const ConfigRecord& record) {
        logger.attach(*port);
        log.events.clear();
        log.panel1Texts.clear();
        port->clears.clear();
        return session.writeConfiguration(record);
    }
    // The bytes of the write itself: the command and the record.
    Bytes sent() const {
        const Bytes all = port->written();
        const auto from = all.begin() + long(logger.writesBefore);
        return Bytes(from, from + std::min<long>(5, long(all.end() - from)));
    }
    const ScriptedPort::ReadRec& readAfterWrite(size_t k) const {
        return port->reads.at(logger.readsAtWrite.at(k));
    }
};
} // namespace

TEST(SessionWrite, EchoingLoggerGetsOneReadAfterEachByteAndIsReadBack) {
    WriteHarness h;
    h.logger.after = {0x1F, 12, 0, 0};
    const ReadResult r = h.write({0x1F, 12, 0, 0});

    EXPECT_EQ(r.outcome, ReadOutcome::Configuration);
    EXPECT_EQ(h.sent(), (Bytes{0x63, 0x1F, 0x0C, 0x00, 0x00}));
    // The probe after the command, then one read of the echo after each record byte.
    EXPECT_EQ(h.logger.readsBetween(), (std::vector<size_t>{1, 1, 1, 1}));
    EXPECT_EQ(h.readAfterWrite(0).timeoutMs, ProbeReadConstant + ProbeReadMultiplier);
    for (size_t k = 1; k <= 4; ++k) {
        const auto& read = h.readAfterWrite(k);
        EXPECT_TRUE(read.got && read.timeoutMs == 200 && read.byte == h.sent()[k]) << k;
    }
    // Both queues cleared before, the input queue after; the read-back clears nothing.
    EXPECT_EQ(h.port->clears, (Clears{{true, true}, {true, false}}));

    // The read-back: no prompt, the marks appended to what the panel showed.
    EXPECT_FALSE(h.log.panel1Texts.contains(QStringLiteral("Logger einschalten ")));
    EXPECT_EQ(h.log.panel1Texts.value(0), QStringLiteral("Konfiguration empfangen : 15 12 0 3<"));
    EXPECT_EQ(h.log.panel[1], QStringLiteral("Konfiguration empfangen : 31 12 0 0"));
    EXPECT_EQ(r.record, (ConfigRecord{0x1F, 12, 0, 0}));
    EXPECT_EQ(h.port->written().size(), 11u + 5u + 11u);
    EXPECT_EQ(h.port->pending(), 0u);

    // Reported in order: the record has left, the read-back, the end of the write.
    EXPECT_EQ(h.log.events.first(), QStringLiteral("recordWritten"));
    EXPECT_FALSE(h.log.events.contains(QStringLiteral("linkOpened")));
    EXPECT_EQ(
        h.log.events.mid(h.log.events.size() - 3),
        (QStringList{QStringLiteral("status 1 Konfiguration empfangen : 31 12 0 0"),
                     QStringLiteral("configuration 31 12 0 0"), QStringLiteral("writeFinished")}));

    // The record read back is loaded: a download only downloads. A read after it prompts again.
    EXPECT_FALSE(h.nextDownloadReadsFirst());
    h.log.panel1Texts.clear();
    h.session.readConfiguration();
    EXPECT_TRUE(h.log.panel1Texts.contains(QStringLiteral("Logger einschalten ")));
}

TEST(SessionWrite, RecordGoesOutBackToBackWithoutAConfirmedEcho) {
    const struct {
        const char* name;
        Bytes reply; // what answers the command
    } cases[] = {{"no echo", {}}, {"echo other than c", {0x00}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteHarness h;
        h.logger.commandReply = c.reply;
        h.logger.after = {15, 158, 0, 0};
        h.write({0x0F, 158, 0, 0});
        EXPECT_EQ(h.sent(), (Bytes{0x63, 0x0F, 0x9E, 0x00, 0x00}));
        EXPECT_EQ(h.logger.readsBetween(), (std::vector<size_t>{1, 0, 0, 0}));
        EXPECT_EQ(h.readAfterWrite(0).timeoutMs, ProbeReadConstant + ProbeReadMultiplier);
        // After the record: two silent reads of the power-on wait, the one that gets the first
        // byte, the probe and the count.
        EXPECT_EQ(h.port->reads.size() - h.logger.readsAtWrite[4], 3u + 1u + 2u);
        const auto& wr = h.port->writes;
        EXPECT_EQ(wr[h.logger.writesBefore + 1].at, wr[h.logger.writesBefore + 4].at);
        EXPECT_EQ(h.log.panel[1], QStringLiteral("Konfiguration empfangen : 15 158 0 0"));
    }
}

TEST(SessionWrite, MissingEchoesOfTheRecordBytesAreWaitedForAndIgnored) {
    WriteHarness h;
    h.logger.echoRecord = false;
    h.logger.after = {7, 12, 0, 0};
    h.write({0x07, 12, 0, 0});
    EXPECT_EQ(h.sent(), (Bytes{0x63, 0x07, 0x0C, 0x00, 0x00}));
    EXPECT_EQ(h.logger.readsBetween(), (std::vector<size_t>{1, 1, 1, 1}));
    for (size_t k = 1; k <= 4; ++k)
        EXPECT_TRUE(h.readAfterWrite(k).timeoutMs == 200 && !h.readAfterWrite(k).got) << k;
    const auto& wr = h.port->writes;
    EXPECT_EQ(wr[h.logger.writesBefore + 4].at - wr[h.logger.writesBefore + 1].at, 3 * 200);
    EXPECT_EQ(h.log.panel[1], QStringLiteral("Konfiguration empfangen : 7 12 0 0"));
}

TEST(SessionWrite, TheRecordGoesOnTheLineAsGiven) {
    const struct {
        const char* name;
        ConfigRecord record;
        Bytes sent;
    } cases[] = {
        {"telemetry, 1 s", {0x0E, 29, 0, 0}, {0x63, 0x0E, 0x1D, 0x00, 0x00}},
        {"receiver bits left by a telemetry record", {0x3E, 158, 0, 0}, {0x63, 0x3E, 0x9E, 0, 0}},
        // The count is the logger's: the write sends zeros in its place.
        {"count of the last read", {0x0B, 29, 0x12, 0x34}, {0x63, 0x0B, 0x1D, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteHarness h;
        h.logger.after = {14, 29, 0, 0};
        h.write(c.record);
        EXPECT_EQ(h.sent(), c.sent);
        EXPECT_EQ(h.log.panel[1], QStringLiteral("Konfiguration empfangen : 14 29 0 0"));
    }
}

TEST(SessionWrite, SilentLoggerAfterTheWriteIsNotFoundAndTheNextWriteSearchesAgain) {
    WriteHarness h;
    const ReadResult r = h.write({0x0D, 12, 0, 0}); // the logger sends nothing back
    EXPECT_EQ(r.outcome, ReadOutcome::NoLogger);
    EXPECT_EQ(h.log.panel[1], NoLoggerText);
    EXPECT_EQ(h.log.only(QStringLiteral("mark")).size(), PowerOnReads);
    EXPECT_EQ(h.log.events.mid(h.log.events.size() - 2),
              (QStringList{QStringLiteral("loggerNotFound"), QStringLiteral("writeFinished")}));
    EXPECT_EQ(h.port->written().size(), 11u + 5u);

    h.logger.after = {0x71, 12, 0, 0};
    EXPECT_EQ(h.write({0x6F, 12, 0, 0}).outcome, ReadOutcome::Configuration);
    EXPECT_EQ(h.sent(), (Bytes{0x63, 0x6F, 0x0C, 0x00, 0x00}));
    EXPECT_EQ(h.log.panel[1], QStringLiteral("Konfiguration empfangen : 113 12 0 0"));
}

TEST(SessionWrite, DirectTransferAfterTheWriteIsDownloaded) {
    WriteHarness h;
    Bytes stream = {0, 255, 0x01, 0x06, 12, 0, 12, 0, 0, 0, 0};
    for (int i = 0; i < 6; ++i)
        stream.insert(stream.end(), {uint8_t(i), uint8_t(i)});
    h.logger.after = stream;
    const ReadResult r = h.write({0x1F, 12, 0, 0});
    EXPECT_EQ(r.outcome, ReadOutcome::DirectTransfer);
    ASSERT_TRUE(r.download);
    EXPECT_TRUE(r.download->synchronised);
    EXPECT_EQ(r.download->recording.lastBlock, 5);
    EXPECT_EQ(r.download->recording.block(5), (DataBlock{0, 5, 5, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(
        h.log.panel1Texts.contains(QStringLiteral("Palm-Pilot oder Tasten-Logger erkannt")));
    EXPECT_EQ(h.port->written().size(), 11u + 5u); // no answer and no request to a Palm-Pilot
    EXPECT_EQ(h.log.events.back(), QStringLiteral("writeFinished"));
    EXPECT_EQ(h.port->pending(), 0u);
}

TEST(SessionWrite, TheReadBackWaitsUntilTheRecordHasLeft) {
    // Three bytes stay queued for 1.2 s of the 1.3 s the wait allows; the logger answers once
    // the record is out.
    WriteHarness h;
    const int64_t start = h.port->now;
    h.port->stuckOutputCount = 3;
    h.port->outputSentAt = start + 1200;
    h.logger.after = {0x1F, 12, 0, 0};
    h.logger.delay = 1300;
    EXPECT_EQ(h.write({0x1F, 12, 0, 0}).outcome, ReadOutcome::Configuration);
    // No read and no clear before the queue was empty.
    const auto& firstAfter = h.port->reads.at(h.logger.readsAtWrite.back() + 1);
    EXPECT_GE(firstAfter.at, start + 1200);
    EXPECT_EQ(h.port->clears, (Clears{{true, true}, {true, false}}));
    EXPECT_EQ(h.log.panel[1], QStringLiteral("Konfiguration empfangen : 31 12 0 0"));
}

TEST(SessionWrite, OutputThatNeverLeavesEndsWithTheWriteError) {
    WriteHarness h;
    h.port->stuckOutputCount = 3;
    h.logger.after = {15, 12, 0, 0};
    const int64_t before = h.port->now;
    try {
        h.write({0x1F, 12, 0, 0});
        FAIL() << "no error";
    } catch (const PortError& e) {
        EXPECT_TRUE(
            technicalLine(e.message()).startsWith(QStringLiteral("WriteFile function failed")))
            << e.message().toStdString();
    }
    // Waited the write time-out for the bytes still queued, on the port's clock.
    const int64_t waited = h.port->now - before;
    EXPECT_GE(waited, 1000 + 100 * 3);
    EXPECT_LT(waited, 1000 + 100 * 3 + 5 * 200);
    EXPECT_TRUE(h.log.events.isEmpty()); // the read-back never started
    EXPECT_EQ(h.port->clears, (Clears{{true, true}}));

    // After a reset the session reads again.
    h.session.reset();
    h.port->stuckOutputCount = 0;
    h.port->onWrite = nullptr;
    h.port->at(h.port->now + 700, {15, 12, 0, 3});
    EXPECT_EQ(h.session.readConfiguration().outcome, ReadOutcome::Configuration);
}
