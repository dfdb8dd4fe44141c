// The session's single receive with its two time-out profiles, port errors that end a command
// and leave the session usable, and the receive-queue warning.
#include "support/PortMessages.h"
#include "support/SessionHarness.h"
#include "support/SystemNames.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <functional>

namespace {
using Bytes = ScriptedPort::Bytes;
// The total wait of a read is the constant plus the multiplier for each byte asked for. receive()
// asks for one byte, so the multiplier counts once.
constexpr int NormalWait = NormalReadConstant + NormalReadMultiplier;
constexpr int ProbeWait = ProbeReadConstant + ProbeReadMultiplier;

// Compares the parts and not the sum, so that a half-restored profile cannot pass with the right
// total.
bool normalProfile(TComPort& p) {
    return p.timeouts.readTotalConstant == NormalReadConstant &&
           p.timeouts.readTotalMultiplier == NormalReadMultiplier;
}

// Runs f and returns the PortError it throws; fails the test when it throws none.
template <class F> QString portErrorOf(F f) {
    try {
        f();
    } catch (const PortError& e) {
        return e.message();
    }
    // Not fatal: the test goes on with an empty text, and the callers' startsWith checks then fail
    // as well.
    ADD_FAILURE() << "no error";
    return {};
}
} // namespace

TEST(SessionReceive, OneByteWithTheWaitOfTheCurrentProfile) {
    const struct {
        const char* name;
        std::function<void(ScriptedPort&)> script;
        bool probe;
        // What receive() returns: true when the wait ran out. False does not prove a byte came:
        // with a framing error after an empty read it is false although the last byte is
        // unchanged.
        bool timedOut;
        uint8_t rx;     // the last byte afterwards; it is 0x77 before
        int64_t tookMs; // on the port's clock
        // Counts scripted bytes not yet due as well: the byte set for 41 ms is still left after
        // the probe's wait.
        size_t left;    // bytes still queued
    } cases[] = {
        {"queued byte", [](ScriptedPort& p) { p.at(0, {0x12}); }, false, false, 0x12, 0, 0},
        {"silence, normal", [](ScriptedPort&) {}, false, true, 0x77, NormalWait, 0},
        {"silence, probe", [](ScriptedPort&) {}, true, true, 0x77, ProbeWait, 0},
        {"byte 150 ms in", [](ScriptedPort& p) { p.at(150, {0x34}); }, false, false, 0x34, 150, 0},
        {"byte at the end of the wait", [](ScriptedPort& p) { p.at(200, {0x34}); }, false, false,
         0x34, 200, 0},
        {"byte after the probe's wait", [](ScriptedPort& p) { p.at(41, {0x34}); }, true, true, 0x77,
         ProbeWait, 1},
        {"framing error after an empty read",
         [](ScriptedPort& p) { p.errorsAfterEmptyRead = FramingError; }, false, false, 0x77,
         NormalWait, 0},
        {"other line errors after an empty read",
         [](ScriptedPort& p) { p.errorsAfterEmptyRead = OverrunError | ParityError | BreakError; },
         false, true, 0x77, NormalWait, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHarness h;
        h.session.port().open();
        c.script(*h.port);
        // A known value that no script sends, so an unchanged last byte can be told from a
        // received one.
        h.session.setLastByte(0x77);
        bool result;
        if (c.probe) {
            // The profile holds as long as this object lives. Leaving the block restores the
            // normal one, which the check at the end of the loop relies on.
            ProbeProfile probe(h.session.port());
            result = h.session.receive();
        } else {
            result = h.session.receive();
        }
        EXPECT_EQ(result, c.timedOut);
        EXPECT_EQ(h.session.lastByte(), c.rx);
        EXPECT_EQ(h.port->now, c.tookMs);
        EXPECT_EQ(h.port->pending(), c.left);
        ASSERT_EQ(h.port->reads.size(), 1u);
        EXPECT_EQ(h.port->reads[0].timeoutMs, c.probe ? ProbeWait : NormalWait);
        EXPECT_TRUE(normalProfile(h.session.port()));
    }
}

TEST(SessionReceive, AByteMissedByTheProbeIsTakenByTheNextReceive) {
    SessionHarness h;
    h.session.port().open();
    h.port->at(100, {0x5A});
    {
        ProbeProfile probe(h.session.port());
        EXPECT_TRUE(h.session.receive());
    }
    EXPECT_FALSE(h.session.receive());
    EXPECT_EQ(h.session.lastByte(), 0x5A);
    EXPECT_EQ(h.port->reads[1].timeoutMs, NormalWait);
    // The second receive returns when the byte arrives and does not use up its 200 ms.
    EXPECT_EQ(h.port->now, 100);
}

TEST(SessionReceive, ProbeProfileIsUndoneWhenItsReceiveThrows) {
    SessionHarness h;
    h.session.port().open();
    h.port->failReadAt = 0;
    EXPECT_THROW(
        {
            ProbeProfile probe(h.session.port());
            h.session.receive();
        },
        PortError);
    // The guard lives inside the block above, so unwinding destroys it before the profile is
    // checked.
    EXPECT_TRUE(normalProfile(h.session.port()));
}

TEST(SessionErrors, AReadErrorInTheProbeLeavesTheNormalProfile) {
    // The probe of the read is its third read (drain, power-on, probe).
    SessionHarness h;
    h.port->at(300, {15, 12, 0, 3});
    // Index 2: the drain fills read 0 until 200 ms, read 1 gets the 15 at 300 ms, and read 2 is
    // the probe for the second byte.
    h.port->failReadAt = 2;
    EXPECT_TRUE(technicalLine(portErrorOf([&] {
                    h.session.readConfiguration();
                })).startsWith(QStringLiteral("ReadFile function failed")));
    EXPECT_EQ(h.port->reads.back().timeoutMs, ProbeWait);
    EXPECT_TRUE(normalProfile(h.session.port()));
    EXPECT_TRUE(h.port->written().empty());
    EXPECT_TRUE(h.log.configs.empty());
    EXPECT_TRUE(h.nextDownloadReadsFirst()); // nothing was loaded

    // The read stopped where it failed; after a reset the session reads again, with the normal
    // wait from the drain on.
    h.session.reset();
    // failReadAt is an index into this list, so clearing it restarts the count and reads[0] below
    // is the drain of the new read.
    h.port->reads.clear();
    h.port->failReadAt = -1;
    // Script times are absolute, so the record is set relative to the clock; the 300 ms put it
    // after the 200 ms drain.
    h.port->at(h.port->now + 300, {15, 12, 0, 3});
    EXPECT_EQ(h.session.readConfiguration().outcome, ReadOutcome::Configuration);
    EXPECT_EQ(h.port->reads[0].timeoutMs, NormalWait);

    // The echo probe of a write: its first read.
    h.port->failReadAt = int(h.port->reads.size());
    EXPECT_TRUE(technicalLine(portErrorOf([&] {
                    h.session.writeConfiguration({0x1F, 12, 0, 0});
                })).startsWith(QStringLiteral("ReadFile function failed")));
    EXPECT_EQ(h.port->reads.back().timeoutMs, ProbeWait);
    EXPECT_TRUE(normalProfile(h.session.port()));
    // The command byte went out before the probe failed and nothing followed it, so no record
    // counts as written.
    EXPECT_EQ(h.port->written().back(), ConfigCommand);
    EXPECT_FALSE(h.log.events.contains(QStringLiteral("recordWritten")));
}

TEST(SessionErrors, EndTheCommandAndLeaveTheSessionUsable) {
    const struct {
        const char* name;
        std::function<void(ScriptedPort&)> inject;
        const char* errorStart;
        // failWriteAt 3 lets three one-byte writes of the answer through and fails the fourth. The
        // read failure at index 5 falls between 1000 and 1200 ms, before the record at 1500, so
        // nothing was sent.
        size_t writtenBefore; // bytes on the line before the failure
    } cases[] = {
        {"read fails in the power-on wait", [](ScriptedPort& p) { p.failReadAt = 5; },
         "ReadFile function failed", 0},
        {"write of the answer fails", [](ScriptedPort& p) { p.failWriteAt = 3; },
         "WriteFile function failed", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHarness h;
        h.port->at(1500, {15, 12, 0, 3});
        c.inject(*h.port);
        const QString error = portErrorOf([&] { h.session.readConfiguration(); });
        EXPECT_TRUE(technicalLine(error).startsWith(QString::fromLatin1(c.errorStart)));
        EXPECT_TRUE(explanationOf(error).contains(defaultPortDevice()));
        EXPECT_TRUE(h.log.configs.empty());
        EXPECT_EQ(h.port->written().size(), c.writtenBefore);
        EXPECT_TRUE(normalProfile(h.session.port()));
        h.port->failReadAt = h.port->failWriteAt = -1;
        EXPECT_TRUE(h.nextDownloadReadsFirst()); // nothing was loaded

        h.session.reset();
        EXPECT_FALSE(h.session.port().connected());
        h.port->at(h.port->now + 300, {15, 12, 0, 3});
        EXPECT_EQ(h.session.readConfiguration().outcome, ReadOutcome::Configuration);
        EXPECT_EQ(h.log.panel[1], QStringLiteral("Konfiguration empfangen : 15 12 0 3"));
    }
}

TEST(SessionQueueWarning, EachCrossingIsReportedWhereItHappensAndTheCommandGoesOn) {
    SessionHarness h;
    h.port->onWrite = [](ScriptedPort& p, uint8_t) {
        // Fires twice within the first write of the answer, so both warnings fall in the middle of
        // the command and must be passed on one by one.
        if (p.writes.size() == 1) {
            p.fireRx80Full();
            p.fireRx80Full();
        }
    };
    h.port->at(300, {15, 12, 0, 3});
    EXPECT_EQ(h.session.readConfiguration().outcome, ReadOutcome::Configuration);
    EXPECT_EQ(h.port->written(), Bytes(11, ConfigAnswer)); // the read went on to its end
    EXPECT_EQ(h.log.queueWarnings, 2);
    // Reported during the answer: after the marks, before the record's status text.
    const qsizetype first = h.log.events.indexOf(QStringLiteral("queueWarning"));
    // A missing warning has index -1 and fails here, since the one power-on read left a mark in
    // the log.
    EXPECT_GT(first, h.log.events.lastIndexOf(QRegularExpression(QStringLiteral("^mark"))));
    EXPECT_LT(first,
              h.log.events.indexOf(QStringLiteral("status 1 Konfiguration empfangen : 15 12 0 3")));

    // Also between commands.
    h.port->fireRx80Full();
    EXPECT_EQ(h.log.queueWarnings, 3);
}
