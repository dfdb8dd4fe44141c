// The configuration read on the session against a scripted logger: detection, the models,
// realignment, the answer, and the reports in the order the user must see them.
#include "support/PortMessages.h"
#include "support/SessionHarness.h"
#include "support/SystemNames.h"

#include <gtest/gtest.h>

namespace {
using Bytes = ScriptedPort::Bytes;
const QString NoLoggerText =
    QStringLiteral("kein Logger gefunden - bitte alles prüfen und noch mal versuchen");

// Indices of the probe reads.
std::vector<size_t> probeReads(const ScriptedPort& p) {
    std::vector<size_t> out;
    for (size_t i = 0; i < p.reads.size(); ++i)
        if (p.reads[i].timeoutMs == ProbeReadConstant + ProbeReadMultiplier) out.push_back(i);
    return out;
}

// Drain read from 0 to 200 ms; read k of the power-on wait covers (200k, 200k + 200].
constexpr int64_t duringRead(int k) {
    return 200 * k + 100;
}
} // namespace

TEST(SessionRead, CurrentLoggerIsAnsweredAndReportedInOrder) {
    SessionHarness h;
    h.port->at(duringRead(5), {15, 12, 0, 3});
    const ReadResult r = h.session.readConfiguration();

    EXPECT_EQ(r.outcome, ReadOutcome::Configuration);
    EXPECT_EQ(r.record, (ConfigRecord{15, 12, 0, 3}));
    EXPECT_FALSE(r.download);
    EXPECT_EQ(h.log.panel[0], QStringLiteral("verbunden"));
    EXPECT_EQ(h.log.panel[1], QStringLiteral("Konfiguration empfangen : 15 12 0 3"));

    // Eleven 0xFF, each its own write of one byte.
    EXPECT_EQ(h.port->written(), Bytes(11, 0xFF));
    // Drain, five power-on reads, the probe for the second byte only, then the count.
    ASSERT_EQ(h.port->reads.size(), 9u);
    EXPECT_FALSE(h.port->reads[0].got);
    EXPECT_EQ(probeReads(*h.port), std::vector<size_t>{6});
    EXPECT_EQ(h.port->reads[7].timeoutMs, 200);
    EXPECT_EQ(h.port->clears, (std::vector<std::pair<bool, bool>>{{true, true}}));

    // Every report in the order the window must show it.
    QStringList expected = {QStringLiteral("status 1 starte init."),
                            QStringLiteral("linkOpened"),
                            QStringLiteral("status 0 verbunden"),
                            QStringLiteral("status 1 KONFIGURATION LESEN-Taste drücken"),
                            QStringLiteral("searchStarted"),
                            QStringLiteral("status 1 Logger einschalten ")};
    for (int left = 40; left >= 36; --left)
        expected << QStringLiteral("mark %1").arg(left);
    expected << QStringLiteral("status 1 Konfiguration empfangen : 15 12 0 3")
             << QStringLiteral("configuration 15 12 0 3");
    EXPECT_EQ(h.log.events, expected);
    EXPECT_EQ(h.log.panel1Texts.mid(2, 6),
              (QStringList{"Logger einschalten ", "Logger einschalten <", "Logger einschalten <<",
                           "Logger einschalten <<<", "Logger einschalten <<<<",
                           "Logger einschalten <<<<<"}));
}

TEST(SessionRead, RecordsAndWhatTheyGive) {
    const struct {
        const char* name;
        int64_t at;
        Bytes bytes;
        ConfigRecord record;
        size_t left; // bytes not read
    } cases[] = {
        {"stray leading byte is realigned", duringRead(2), {0, 15, 12, 0, 3}, {15, 12, 0, 3}, 0},
        // The third byte is not 0, but no fifth byte comes to realign to: the four bytes that
        // came are the record.
        {"third byte not 0 and no fifth byte", duringRead(1), {15, 12, 1, 2}, {15, 12, 1, 2}, 0},
        {"telemetry record", duringRead(3), {14, 29, 0, 0}, {14, 29, 0, 0}, 0},
        {"answer at the last read of the wait", 200 * 41 + 1, {15, 12, 0, 3}, {15, 12, 0, 3}, 0},
        {"answer at the very end of the wait", 200 * 42, {7, 4, 0, 0}, {7, 4, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHarness h;
        h.port->at(c.at, c.bytes);
        const ReadResult r = h.session.readConfiguration();
        EXPECT_EQ(r.outcome, ReadOutcome::Configuration);
        EXPECT_EQ(r.record, c.record);
        EXPECT_EQ(h.port->pending(), c.left);
        EXPECT_EQ(h.port->written(), Bytes(11, 0xFF));
        EXPECT_EQ(h.log.configs.size(), 1u);
    }
}

TEST(SessionRead, SilenceEndsAfterExactly41Marks) {
    const struct {
        const char* name;
        int64_t at; // when the record comes; -1 never
    } cases[] = {{"silent line", -1}, {"record one millisecond too late", 200 * 42 + 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHarness h;
        if (c.at >= 0) h.port->at(c.at, {15, 12, 0, 3});
        const ReadResult r = h.session.readConfiguration();
        EXPECT_EQ(r.outcome, ReadOutcome::NoLogger);
        EXPECT_FALSE(r.lineNeverSilent);
        EXPECT_EQ(h.log.panel[1], NoLoggerText);
        const QString prompt = h.log.panel1Texts[h.log.panel1Texts.size() - 2];
        EXPECT_EQ(prompt, QStringLiteral("Logger einschalten ") + QString(41, QLatin1Char('<')));
        EXPECT_EQ(h.log.only(QStringLiteral("mark")).size(), 41);
        EXPECT_EQ(h.log.events.back(), QStringLiteral("loggerNotFound"));
        EXPECT_TRUE(h.port->written().empty());
        EXPECT_EQ(h.port->reads.size(), 1u + 41u);
        EXPECT_EQ(h.port->now, 200 + 41 * 200);
        EXPECT_TRUE(h.session.port().connected());
        EXPECT_TRUE(h.nextDownloadReadsFirst());
    }
}

// A record cut short is no configuration: nothing is answered, no download follows, and the
// user is told to switch the logger off and on.
TEST(SessionRead, RecordCutShortIsRefused) {
    const struct {
        const char* name;
        Bytes bytes;
        int received;
    } cases[] = {
        {"first byte only (taken for an older logger first)", {15}, 1},
        {"two bytes (repeats would have made telemetry mode)", {12, 12}, 2},
        {"three bytes", {15, 12, 0}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHarness h;
        h.port->at(duringRead(3), c.bytes);
        h.port->replyTo(DownloadRequest, {0x01});
        const Report::Outcome end = h.session.downloadCommand();
        ASSERT_TRUE(std::holds_alternative<ReadResult>(end));
        const ReadResult& read = std::get<ReadResult>(end);
        EXPECT_EQ(read.outcome, ReadOutcome::RecordIncomplete);
        EXPECT_EQ(read.recordBytes, c.received);
        EXPECT_TRUE(h.log.configs.empty());
        EXPECT_TRUE(h.port->written().empty());
        EXPECT_EQ(h.log.panel[1], QStringLiteral("Konfiguration unvollständig (%1 von 4 Bytes) - "
                                                 "Logger aus- und wieder einschalten")
                                      .arg(c.received));
        // Told within a pause's length of silence, not after the older logger's 41 pairs.
        EXPECT_LE(h.port->now, duringRead(3) + PauseLimitMs + 400);
        EXPECT_TRUE(h.nextDownloadReadsFirst());
    }
    SessionHarness h;
    h.port->at(duringRead(3), {15, 12});
    const ReadResult r = h.session.readConfiguration();
    EXPECT_EQ(r.outcome, ReadOutcome::RecordIncomplete);
    EXPECT_EQ(r.recordBytes, 2);
}

TEST(SessionRead, OlderLoggerIsReadInPairs) {
    SessionHarness h;
    // The second byte comes later than the probe waits; the logger repeats its first pair.
    h.port->at(duringRead(2), {31}).then({12}, 60).then({31}, 300).then({12}, 60).then({0, 3}, 5);
    EXPECT_EQ(h.session.readConfiguration().outcome, ReadOutcome::Configuration);
    EXPECT_TRUE(h.log.panel1Texts.contains(QStringLiteral("alten Logger erkannt")));
    EXPECT_EQ(h.log.panel[1], QStringLiteral("Konfiguration empfangen : 31 12 0 3"));
    EXPECT_EQ(h.port->written(), Bytes(11, 0xFF));
}

// On a busy machine the probe may take an older logger's second byte although it came late;
// the silence where the third byte should follow shows it, and the repeated pair is read as
// for an older logger.
TEST(SessionRead, AnOlderLoggerTheProbeMistookIsStillReadInPairs) {
    SessionHarness h;
    h.port->at(duringRead(2), {31}).then({12}, 30).then({31}, 300).then({12}, 60).then({0, 3}, 5);
    EXPECT_EQ(h.session.readConfiguration().outcome, ReadOutcome::Configuration);
    EXPECT_EQ(probeReads(*h.port).size(), 1u);
    EXPECT_TRUE(h.log.panel1Texts.contains(QStringLiteral("alten Logger erkannt")));
    EXPECT_EQ(h.log.panel[1], QStringLiteral("Konfiguration empfangen : 31 12 0 3"));
    EXPECT_EQ(h.port->written(), Bytes(11, 0xFF));
}

TEST(SessionRead, OlderLoggerWhosePairNeverCompletesIsGivenUp) {
    SessionHarness h;
    // A byte every 300 ms: the first read of each pair gets one, the second never does.
    h.port->at(duringRead(1), {15}).spaced(Bytes(200, 0x21), 300, 100);
    EXPECT_EQ(h.session.readConfiguration().outcome, ReadOutcome::NoLogger);
    EXPECT_TRUE(h.log.panel1Texts.contains(QStringLiteral("alten Logger erkannt")));
    EXPECT_EQ(h.log.panel[1], NoLoggerText);
    EXPECT_TRUE(h.port->written().empty());
    // Two reads per pair after the probe.
    const size_t probe = probeReads(*h.port).at(0);
    EXPECT_EQ(h.port->reads.size() - probe - 1, size_t(2 * OldLoggerPairs));
}

TEST(SessionRead, BabblingLineEndsTheDrainWithoutALogger) {
    const struct {
        const char* name;
        int64_t gapMs;
    } cases[] = {{"slow babble: time limit", 7}, {"fast babble: byte limit", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHarness h;
        h.port->spaced(Bytes(200000, 0x55), c.gapMs);
        const ReadResult r = h.session.readConfiguration();
        EXPECT_EQ(r.outcome, ReadOutcome::NoLogger);
        EXPECT_TRUE(r.lineNeverSilent);
        EXPECT_EQ(h.log.panel[1], NoLoggerText);
        EXPECT_FALSE(h.log.panel1Texts.contains(QStringLiteral("Logger einschalten ")));
        EXPECT_TRUE(h.port->written().empty());
        EXPECT_LE(h.port->now, DrainLimitMs + 200);
        EXPECT_LE(h.port->reads.size(), size_t(DrainLimitBytes));
    }
}

TEST(SessionRead, PendingBytesAreDrainedBeforeThePrompt) {
    SessionHarness h;
    h.port->at(0, {1, 2, 3}).then({15, 12, 0, 3}, 1000);
    h.session.readConfiguration();
    EXPECT_EQ(h.log.panel[1], QStringLiteral("Konfiguration empfangen : 15 12 0 3"));
    EXPECT_EQ(h.port->reads[3].got, false); // the read that found the line silent
}

TEST(SessionRead, DirectTransferIsHandedToTheDownload) {
    SessionHarness h;
    // 0, 255 announce a Palm-Pilot; its data stream follows unasked.
    Bytes stream = {0, 255, 0x55, 0x01, 0x06, 12, 0, 12, 1, 2, 3, 4};
    for (int i = 0; i < 6; ++i)
        stream.insert(stream.end(), {uint8_t(10 + i), uint8_t(20 + i)});
    h.port->at(duringRead(2), stream);
    const ReadResult r = h.session.readConfiguration();
    EXPECT_EQ(r.outcome, ReadOutcome::DirectTransfer);
    ASSERT_TRUE(r.download);
    EXPECT_EQ(r.download->recording.lastBlock, 5);
    EXPECT_TRUE(
        h.log.panel1Texts.contains(QStringLiteral("Palm-Pilot oder Tasten-Logger erkannt")));
    EXPECT_TRUE(
        h.log.panel1Texts.contains(QStringLiteral("Datenübertragung vom Palm-Pilot läuft")));
    EXPECT_TRUE(h.port->written().empty()); // no answer and no download request
    EXPECT_EQ(h.port->pending(), 0u);
    // Its data came with the read: the next download reads again.
    EXPECT_TRUE(h.nextDownloadReadsFirst());

    // Unless told to stop there: the data stays on the line.
    SessionHarness stop;
    stop.port->at(duringRead(2), stream);
    EXPECT_EQ(stop.session.readConfiguration(false).outcome, ReadOutcome::DirectTransfer);
    EXPECT_TRUE(stop.log.downloads.empty());
    EXPECT_GT(stop.port->pending(), 0u);
}

TEST(SessionRead, PortThatCannotBeOpenedThrowsAndLeavesTheLinkClosed) {
    SessionHarness h;
    h.port->openError =
        QStringLiteral("Unable to open com port (system error 2: No such file or directory)");
    try {
        h.session.readConfiguration();
        FAIL() << "no error";
    } catch (const PortError& e) {
        EXPECT_EQ(technicalLine(e.message()), h.port->openError);
        EXPECT_TRUE(explanationOf(e.message())
                        .startsWith(QStringLiteral("Die Schnittstelle %1 gibt es nicht.")
                                        .arg(defaultPortDevice())));
    }
    EXPECT_EQ(h.log.events, QStringList{QStringLiteral("status 1 starte init.")});
    EXPECT_FALSE(h.session.port().connected());

    // Once the port can be opened the same read works.
    h.port->openError.clear();
    h.port->at(h.port->now + 500, {15, 12, 0, 3});
    EXPECT_EQ(h.session.readConfiguration().outcome, ReadOutcome::Configuration);
}

TEST(SessionRead, TheLinkOpensOncePerResetAndAReadAfterAWriteSkipsThePrompt) {
    SessionHarness h;
    h.port->at(duringRead(1), {15, 12, 0, 3});
    h.session.readConfiguration();
    h.port->then({15, 12, 0, 3}, 500);
    h.log.events.clear();
    h.session.readConfiguration();
    EXPECT_EQ(h.port->openCount, 1);
    EXPECT_FALSE(h.log.events.contains(QStringLiteral("linkOpened")));
    EXPECT_FALSE(h.log.events.contains(QStringLiteral("status 1 starte init.")));
    EXPECT_TRUE(h.log.events.contains(QStringLiteral("searchStarted")));

    h.session.reset();
    EXPECT_FALSE(h.session.port().connected());
    h.port->at(h.port->now + 300, {15, 12, 0, 3});
    h.log.events.clear();
    EXPECT_TRUE(h.nextDownloadReadsFirst());
    EXPECT_EQ(h.port->openCount, 2);
    EXPECT_EQ(h.log.events.first(), QStringLiteral("status 1 starte init."));
}
