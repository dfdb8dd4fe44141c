// Receiving one byte, the time-out profiles, the receive-queue warning and
// port errors that end a command.
#include "link/LinkProtocol.h"
#include "support/LinkHarness.h"

#include <QCheckBox>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {
using Bytes = ScriptedPort::Bytes;
const QString Warning = QStringLiteral("Puffer der COM-Schnittstelle 80% übergelaufen!");

// The click returns when the command has ended, by success or by error, so a test can check the
// result straight after it.
void Read(LinkHarness& h) {
    LinkHarness::Click(h.Form->Startbutton);
}

// A read of one byte waits constant + multiplier * 1 = 100 + 100 = 200 ms under this profile. That
// is the 200 found in the tests here; a probe waits 40.
bool NormalProfile(const TComPort& p) {
    return p.Timeouts.ReadTotalConstant == 100 && p.Timeouts.ReadTotalMultiplier == 100;
}

// The start state, reached by "zum Anfang".
void ExpectStartState(LinkHarness& h) {
    TForm1& f = *h.Form;
    EXPECT_FALSE(f.ComPort1->Connected());
    EXPECT_FALSE(f.Startbutton->isHidden());
    EXPECT_TRUE(f.Startbutton->isEnabled());
    EXPECT_FALSE(f.LoggerButton->isHidden());
    EXPECT_TRUE(f.ResetButton1->isHidden());
    EXPECT_TRUE(f.GroupBox1->isHidden());
    EXPECT_TRUE(f.Image1->isHidden());
    EXPECT_EQ(h.Panel(1), QStringLiteral("Logger ausschalten - danach KONFIGURATION LESEN- oder "
                                         "DATEN-EINLESEN-Taste drücken"));
}
} // namespace

TEST(Empfang, OneByteWithTheWaitOfTheCurrentProfile) {
    // Two cases need care. A byte at 41 ms comes 1 ms after the probe's wait, so it stays pending
    // and is not lost. A framing error after an empty read counts as "not timed out" although no
    // byte came: RxByte keeps its old value, and the caller cannot tell that from a received byte
    // by the result alone. Other line errors leave it a time-out.
    const struct {
        const char* name;
        std::function<void(ScriptedPort&)> script;
        bool probe;
        bool timedOut;
        uint8_t rx;     // RxByte afterwards; it is 0x77 before
        int64_t tookMs; // on the port's clock
        size_t left;    // bytes still queued
    } cases[] = {
        {"queued byte", [](ScriptedPort& p) { p.At(0, {0x12}); }, false, false, 0x12, 0, 0},
        {"silence, normal", [](ScriptedPort&) {}, false, true, 0x77, 200, 0},
        {"silence, probe", [](ScriptedPort&) {}, true, true, 0x77, 40, 0},
        {"byte 150 ms in", [](ScriptedPort& p) { p.At(150, {0x34}); }, false, false, 0x34, 150, 0},
        {"byte after the probe's wait", [](ScriptedPort& p) { p.At(41, {0x34}); }, true, true, 0x77,
         40, 1},
        {"framing error after an empty read",
         [](ScriptedPort& p) { p.ErrorsAfterEmptyRead = ceFrame; }, false, false, 0x77, 200, 0},
        {"other line error after an empty read",
         [](ScriptedPort& p) { p.ErrorsAfterEmptyRead = ceOverrun | ceRxParity; }, false, true,
         0x77, 200, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkHarness h;
        TForm1& f = *h.Form;
        f.ComPort1->Open();
        c.script(*h.Port);
        // A marker value: if it is still there afterwards, the receive did not touch RxByte.
        AppState.RxByte = 0x77;
        // Preset to the opposite of what is expected, so a receive that forgets to set the flag
        // fails the case.
        AppState.TimedOut = !c.timedOut;
        bool result;
        if (c.probe) {
            // The profile is in force for the life of this object. It has to end with the block,
            // because the last check of the loop wants the normal time-outs back.
            ProbeProfile probe(*f.ComPort1);
            result = f.Empfang();
        } else {
            result = f.Empfang();
        }
        // The return value and AppState.TimedOut have to agree, as callers may use either one.
        EXPECT_EQ(result, c.timedOut);
        EXPECT_EQ(AppState.TimedOut, c.timedOut);
        EXPECT_EQ(AppState.RxByte, c.rx);
        EXPECT_EQ(h.Port->Now, c.tookMs);
        EXPECT_EQ(h.Port->Pending(), c.left);
        EXPECT_TRUE(NormalProfile(*f.ComPort1));
    }
}

// The probe gives up at 40 ms, the byte comes at 100 ms, and the second receive, with its 200 ms,
// gets it after another 60 ms.
TEST(Empfang, ByteMissedByTheProbeIsTakenByTheNextReceive) {
    LinkHarness h;
    TForm1& f = *h.Form;
    f.ComPort1->Open();
    h.Port->At(100, {0x5A});
    {
        ProbeProfile probe(*f.ComPort1);
        f.Empfang();
    }
    EXPECT_TRUE(AppState.TimedOut);
    f.Empfang();
    EXPECT_FALSE(AppState.TimedOut);
    EXPECT_EQ(AppState.RxByte, 0x5A);
    EXPECT_EQ(h.Port->Reads[1].timeoutMs, 200);
}

TEST(ProbeProfile, NormalProfileIsBackAfterAReadErrorInTheProbe) {
    // The probe of the read is its third read; that of the write the first after the read.
    LinkHarness h;
    TForm1& f = *h.Form;
    h.Port->At(300, {15, 12, 0, 3});
    // The index counts from 0, so 2 is the third read.
    h.Port->FailReadAt = 2;
    Read(h);
    ASSERT_EQ(h.Errors.size(), 1);
    EXPECT_TRUE(h.Errors[0].startsWith(QStringLiteral("ReadFile function failed")));
    // The last recorded read has the probe's 40 ms, which shows that the error struck inside the
    // probe. The normal profile must be back even when the probe is left by an exception.
    EXPECT_EQ(h.Port->Reads.back().timeoutMs, 40);
    EXPECT_TRUE(NormalProfile(*f.ComPort1));
    EXPECT_FALSE(AppState.ConfigLoaded);
    EXPECT_TRUE(h.Port->Written().empty());

    // The read stopped where it failed; the window stays usable.
    LinkHarness::Click(f.ResetButton1);
    ExpectStartState(h);
    // Emptied so that Reads[0] below is the first read of the new command.
    h.Port->Reads.clear();
    h.Port->FailReadAt = -1;
    // Times are absolute on the port's clock, which has moved on since the first read; hence the
    // offset from Now.
    h.Port->At(h.Port->Now + 300, {15, 12, 0, 3});
    Read(h);
    EXPECT_TRUE(AppState.ConfigLoaded);
    EXPECT_EQ(h.Port->Reads[0].timeoutMs, 200); // the drain waits the normal time again

    // The echo probe of a write.
    LinkHarness::Click(f.CheckBox1);
    // The number of reads done so far is the index of the next one, here the echo probe that
    // follows the command byte.
    h.Port->FailReadAt = int(h.Port->Reads.size());
    LinkHarness::Click(f.SchreibButton1);
    ASSERT_EQ(h.Errors.size(), 2);
    EXPECT_EQ(h.Port->Reads.back().timeoutMs, 40);
    EXPECT_TRUE(NormalProfile(*f.ComPort1));
    // The command is the last byte out: none of the record follows a failed probe.
    EXPECT_EQ(h.Port->Written().back(), ConfigCommand);
}

TEST(PortErrors, EndTheCommandAndLeaveTheWindowUsable) {
    const struct {
        const char* name;
        std::function<void(ScriptedPort&)> inject;
        const char* errorStart;
    } cases[] = {
        {"read fails in the power-on wait", [](ScriptedPort& p) { p.FailReadAt = 5; },
         "ReadFile function failed"},
        {"write of the answer fails", [](ScriptedPort& p) { p.FailWriteAt = 3; },
         "WriteFile function failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkHarness h;
        TForm1& f = *h.Form;
        // Later than the 300 ms used elsewhere, so that read 5 still falls into silence: the five
        // reads before it take at most 5 * 200 = 1000 ms.
        h.Port->At(1500, {15, 12, 0, 3});
        c.inject(*h.Port);
        Read(h);
        ASSERT_EQ(h.Errors.size(), 1);
        EXPECT_TRUE(h.Errors[0].startsWith(QLatin1String(c.errorStart)))
            << h.Errors[0].toStdString();
        // A failure while answering counts as well: the configuration is not taken as loaded, and
        // its boxes stay hidden.
        EXPECT_FALSE(AppState.ConfigLoaded);
        EXPECT_TRUE(f.GroupBox1->isHidden());
        EXPECT_FALSE(f.ResetButton1->isHidden());
        EXPECT_FALSE(f.Busy());

        LinkHarness::Click(f.ResetButton1);
        ExpectStartState(h);
        // -1 switches both injected failures off. Left in place, they could strike the second read
        // too.
        h.Port->FailReadAt = h.Port->FailWriteAt = -1;
        h.Port->At(h.Port->Now + 300, {15, 12, 0, 3});
        Read(h);
        EXPECT_EQ(h.Panel(1), QStringLiteral("Konfiguration empfangen : 15 12 0 3"));
        EXPECT_EQ(h.Errors.size(), 1);
    }
}

TEST(Rx80Full, WarnsAtOnceWhenIdle) {
    LinkHarness h;
    h.Form->ComPort1->Open();
    // No command is running, so the box has been shown by the time this call returns.
    h.Port->FireRx80Full();
    EXPECT_EQ(h.Messages, QStringList{Warning});
    // The next crossing of the mark warns again.
    h.Port->FireRx80Full();
    EXPECT_EQ(h.Messages, (QStringList{Warning, Warning}));
}

TEST(Rx80Full, WarnsOnlyAfterTheRunningCommandAndOnlyOnce) {
    LinkHarness h;
    // The -1 shows whether the hook ran at all: if nothing is written, the comparison with 0 fails
    // instead of passing by accident.
    qsizetype duringCommand = -1;
    h.Port->OnWrite = [&](ScriptedPort& p, uint8_t) {
        // Fires twice at the first byte of the answer, in the middle of the command. Both must
        // stay silent for now and later give a single box.
        if (p.Writes.size() == 1) {
            p.FireRx80Full();
            p.FireRx80Full();
            duringCommand = h.Messages.size();
        }
    };
    h.Port->At(300, {15, 12, 0, 3});
    Read(h);
    EXPECT_EQ(duringCommand, 0);
    EXPECT_EQ(h.Port->Written().size(), 11u); // the read went on to its end
    EXPECT_EQ(h.Messages, QStringList{Warning});
}

// The queue signal can come in while the message box is open, and it must not stack a second box
// on the first.
TEST(Rx80Full, NoSecondBoxWhileOneIsOpen) {
    LinkHarness h;
    h.Form->ComPort1->Open();
    int fired = 0;
    h.WhileMessageOpen = [&](const QString&) {
        // Only the first box fires again. Without the count, a form that did open a second box
        // would recurse without end instead of failing the test.
        if (fired++ == 0) h.Port->FireRx80Full();
    };
    h.Port->FireRx80Full();
    EXPECT_EQ(h.Messages, QStringList{Warning});
    EXPECT_FALSE(h.Form->Busy());
}

// The close request comes with the first byte of the answer. The window has to stay until all
// eleven bytes are out, and then close by itself, without a second request, and release the port.
TEST(CloseRequest, IsHeldUntilTheRunningReadEnds) {
    LinkHarness h;
    bool visibleAfterRequest = false;
    h.Port->OnWrite = [&](ScriptedPort& p, uint8_t) {
        if (p.Writes.size() == 1) {
            h.Form->close();
            visibleAfterRequest = h.Form->isVisible();
        }
    };
    h.Port->At(300, {15, 12, 0, 3});
    Read(h);
    EXPECT_TRUE(visibleAfterRequest);
    EXPECT_EQ(h.Port->Written().size(), 11u);
    EXPECT_FALSE(h.Form->isVisible());
    EXPECT_FALSE(h.Form->ComPort1->Connected());
}
