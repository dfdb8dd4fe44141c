// The configuration read against a scripted logger: detection, the models,
// realignment, the answer and what the window shows afterwards.
#include "link/LinkProtocol.h"
#include "support/LinkHarness.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {
using Bytes = ScriptedPort::Bytes;

int Marks(const QString& s) {
    return int(s.count(QLatin1Char('<')));
}

// Index of the first read that got a byte after the drain, and the probe reads.
std::vector<size_t> ProbeReads(const ScriptedPort& p) {
    std::vector<size_t> out;
    // The probe is recognised by its total timeout for one byte, constant plus one multiplier.
    // This works as long as no other read uses the same total; the ordinary ones here wait 200 ms.
    for (size_t i = 0; i < p.Reads.size(); ++i)
        if (p.Reads[i].timeoutMs == ProbeReadConstant + ProbeReadMultiplier) out.push_back(i);
    return out;
}

// Drain read from 0 to 200 ms; read k of the power-on wait covers (200k, 200k + 200].
constexpr int64_t DuringRead(int k) {
    // The middle of the window keeps the bytes clear of both edges: k = 5 gives 1100 ms, inside
    // (1000, 1200].
    return 200 * k + 100;
}

// The command has run to its end when the click returns, so the tests check the result right after
// it. Bytes must be scripted before this call.
void Read(LinkHarness& h) {
    LinkHarness::Click(h.Form->Startbutton);
}
} // namespace

TEST(ConfigRead, CurrentLoggerShowsItsRecordAndIsAnswered) {
    LinkHarness h;
    h.Port->At(DuringRead(5), {15, 12, 0, 3});
    Read(h);
    TForm1& f = *h.Form;

    EXPECT_TRUE(h.Errors.isEmpty()) << h.Errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(h.Panel(1), QStringLiteral("Konfiguration empfangen : 15 12 0 3"));
    EXPECT_EQ(h.Panel(0), QStringLiteral("verbunden"));
    EXPECT_EQ(Boxes(f), "----+++-");
    EXPECT_EQ(f.RadioGroup1->ItemIndex(), 2);
    // The last two bytes are the count, high byte first: 0 * 256 + 3.
    EXPECT_EQ(f.Label1->text(), QStringLiteral("Daten: 3"));
    // The label has to grow with its text, or a longer count would be cut off.
    EXPECT_GE(f.Label1->width(), f.Label1->fontMetrics().horizontalAdvance(f.Label1->text()));

    // The configuration state of the window.
    EXPECT_FALSE(f.LoggerButton->isHidden());
    EXPECT_EQ(f.focusWidget(), f.LoggerButton);
    EXPECT_FALSE(f.Startbutton->isHidden());
    EXPECT_FALSE(f.Startbutton->isEnabled());
    EXPECT_FALSE(f.ResetButton1->isHidden());
    EXPECT_FALSE(f.GroupBox1->isHidden());
    EXPECT_TRUE(f.SchreibButton1->isHidden());
    EXPECT_TRUE(f.Image1->isHidden());
    EXPECT_TRUE(AppState.ConfigLoaded);
    EXPECT_FALSE(AppState.DetectFailed);
    EXPECT_FALSE(AppState.DirectTransfer);

    // Eleven 0xFF, each its own write of one byte.
    EXPECT_EQ(h.Port->Written(), Bytes(11, 0xFF));
    EXPECT_EQ(h.Port->WriteSizes, std::vector<int>(11, 1));

    // Drain, five power-on reads, the probe for the second byte only, then the count.
    ASSERT_EQ(h.Port->Reads.size(), 9u);
    EXPECT_FALSE(h.Port->Reads[0].got);
    EXPECT_EQ(ProbeReads(*h.Port), std::vector<size_t>{6});
    EXPECT_EQ(h.Port->Reads[7].timeoutMs, 200);
    EXPECT_EQ(h.Port->Clears, (std::vector<std::pair<bool, bool>>{{true, true}}));

    // Every status the user had to see was on the screen before the next wait.
    QStringList expected = {QStringLiteral("starte init."),
                            QStringLiteral("KONFIGURATION LESEN-Taste drücken")};
    QString prompt = QStringLiteral("Logger einschalten ");
    // The prompt first appears without a mark and gains one per power-on read, including the read
    // that got the byte. Five reads therefore give six texts, with 0 to 5 marks.
    for (int i = 0; i <= 5; ++i, prompt += QLatin1Char('<'))
        expected << prompt;
    expected << QStringLiteral("Konfiguration empfangen : 15 12 0 3");
    EXPECT_EQ(h.Status1->Texts, expected);
    EXPECT_TRUE(h.Status0->Saw(QStringLiteral("verbunden")));
}

TEST(ConfigRead, StrayLeadingByteIsRealigned) {
    LinkHarness h;
    // The first four bytes, 0 15 12 0, are not a usable record. Realignment moves them one place
    // to the left and reads one more byte into the last place, which gives 15 12 0 3.
    h.Port->At(DuringRead(2), {0, 15, 12, 0, 3});
    Read(h);
    EXPECT_EQ(h.Panel(1), QStringLiteral("Konfiguration empfangen : 15 12 0 3"));
    EXPECT_EQ(h.Form->Label1->text(), QStringLiteral("Daten: 3"));
    EXPECT_EQ(h.Form->RadioGroup1->ItemIndex(), 2);
    EXPECT_EQ(h.Port->Pending(), 0u);
}

TEST(ConfigRead, CutShortRecordIsRealignedFromTheLastByte) {
    LinkHarness h;
    // Realignment drops the 15 and waits for a fifth byte that never comes. The last place then
    // keeps its old value, so 15 12 1 2 becomes 12 1 2 2, with a count of 2 * 256 + 2 = 514.
    h.Port->At(DuringRead(1), {15, 12, 1, 2});
    Read(h);
    TForm1& f = *h.Form;
    EXPECT_EQ(h.Panel(1), QStringLiteral("Konfiguration empfangen : 12 1 2 2"));
    EXPECT_EQ(f.Label1->text(), QStringLiteral("Daten: 514"));
    EXPECT_EQ(f.RadioGroup1->ItemIndex(), 0);
    EXPECT_EQ(Boxes(f), "....###+"); // bit 0 of 12 clear: telemetry
    // The last read is the one for the missing fifth byte: it waited its full 200 ms and got
    // nothing. The logger is still answered afterwards.
    EXPECT_TRUE(h.Port->Reads.back().timeoutMs == 200 && !h.Port->Reads.back().got);
    EXPECT_EQ(h.Port->Written(), Bytes(11, 0xFF));
}

TEST(ConfigRead, TelemetryRecordLocksTheChannels) {
    LinkHarness h;
    // Bit 0 of 14 is clear, which means telemetry. Code 29 lies in the range 21 to 100 and so
    // selects item 3.
    h.Port->At(DuringRead(3), {14, 29, 0, 0});
    Read(h);
    TForm1& f = *h.Form;
    EXPECT_EQ(h.Panel(1), QStringLiteral("Konfiguration empfangen : 14 29 0 0"));
    EXPECT_EQ(Boxes(f), "....###+");
    EXPECT_EQ(f.RadioGroup1->ItemIndex(), 3);
    EXPECT_TRUE(f.LoggerButton->isHidden());
    EXPECT_FALSE(f.GroupBox1->isHidden());
    EXPECT_TRUE(f.SchreibButton1->isHidden()); // setting the boxes ran no click rule
}

TEST(ConfigRead, RecordAfterResetDoesNotKeepTelemetryState) {
    LinkHarness h;
    h.Port->At(DuringRead(1), {14, 29, 0, 0});
    Read(h);
    LinkHarness::Click(h.Form->ResetButton1);
    EXPECT_FALSE(h.Form->Startbutton->isHidden());
    EXPECT_TRUE(h.Form->Startbutton->isEnabled());

    // The pause leaves room for the second read's own 200 ms drain. A record arriving during the
    // drain would be thrown away as noise.
    h.Port->Then({7, 4, 0, 0}, 500);
    Read(h);
    EXPECT_EQ(h.Panel(1), QStringLiteral("Konfiguration empfangen : 7 4 0 0"));
    // 7 sets bits 0 to 2, so Höhe and Speed are on and AD2 is off. Left-over telemetry state would
    // show here as locked boxes or as an AD2 still checked.
    EXPECT_EQ(Boxes(*h.Form), "----++--");
    EXPECT_EQ(h.Form->RadioGroup1->ItemIndex(), 1);
    EXPECT_FALSE(h.Form->LoggerButton->isHidden());
}

TEST(ConfigRead, RateCodesSelectItemsByThreshold) {
    // The codes sit on both sides of each threshold: 2 and 3, 8 and 9, 20 and 21, 100 and 101. The
    // ends of the byte range, 0 and 255, are covered too.
    const struct {
        uint8_t code;
        int item;
    } cases[] = {{0, 0},  {2, 0},  {3, 1},   {8, 1},   {9, 2},
                 {20, 2}, {21, 3}, {100, 3}, {101, 4}, {255, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.code));
        EXPECT_EQ(RateItemForCode(c.code), c.item);
        LinkHarness h;
        h.Port->At(DuringRead(1), {15, c.code, 0, 0});
        Read(h);
        EXPECT_EQ(h.Form->RadioGroup1->ItemIndex(), c.item);
        EXPECT_TRUE(h.Form->SchreibButton1->isHidden());
    }
}

TEST(ConfigRead, SilenceEndsAfterExactly41Marks) {
    LinkHarness h;
    Read(h);
    TForm1& f = *h.Form;
    EXPECT_EQ(h.Panel(1),
              QStringLiteral("kein Logger gefunden - bitte alles prüfen und noch mal versuchen"));
    // The last text is the no-logger message, so the one before it is the prompt in its final
    // form.
    EXPECT_EQ(Marks(h.Status1->Texts[h.Status1->Texts.size() - 2]), 41);
    EXPECT_EQ(h.Status1->Texts[h.Status1->Texts.size() - 2],
              QStringLiteral("Logger einschalten ") + QString(41, QLatin1Char('<')));
    EXPECT_TRUE(AppState.DetectFailed);
    EXPECT_FALSE(AppState.ConfigLoaded);
    // The no-logger state: nothing sent, the reset hidden, a new read can start at once.
    EXPECT_TRUE(h.Port->Written().empty());
    EXPECT_TRUE(f.ResetButton1->isHidden());
    EXPECT_FALSE(f.Startbutton->isHidden());
    EXPECT_TRUE(f.Startbutton->isEnabled());
    EXPECT_FALSE(f.LoggerButton->isHidden());
    EXPECT_TRUE(f.GroupBox1->isHidden());
    // One drain read, then one read for each mark. None is a probe, because no first byte ever
    // came.
    EXPECT_EQ(h.Port->Reads.size(), 1u + 41u);
    EXPECT_EQ(h.Port->Now, 200 + 41 * 200);
    // A failed detection leaves the port open, so the next click reads on the same link without
    // opening it again.
    EXPECT_TRUE(f.ComPort1->Connected());
}

TEST(ConfigRead, AnswerAtTheLastReadOfTheWaitIsTaken) {
    // The 41st read covers (8200, 8400] ms. The cases are its first millisecond, its last, which
    // still counts, and the one just after it, which is too late.
    const struct {
        int64_t at;
        bool found;
    } cases[] = {{200 * 41 + 1, true}, {200 * 42, true}, {200 * 42 + 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        LinkHarness h;
        h.Port->At(c.at, {15, 12, 0, 3});
        Read(h);
        EXPECT_EQ(AppState.ConfigLoaded, c.found);
        EXPECT_EQ(AppState.DetectFailed, !c.found);
        // All three cases use up all 41 reads, so the prompt before the closing text has the same
        // length whether or not the logger was found.
        EXPECT_EQ(Marks(h.Status1->Texts.value(h.Status1->Texts.size() - 2)), 41);
    }
}

TEST(ConfigRead, OlderLoggerIsReadInPairs) {
    LinkHarness h;
    // The second byte comes later than the probe waits; the logger repeats its first pair.
    h.Port->At(DuringRead(2), {31}).Then({12}, 60).Then({31}, 300).Then({12}, 60).Then({0, 3}, 5);
    Read(h);
    EXPECT_TRUE(h.Status1->Saw(QStringLiteral("alten Logger erkannt")));
    EXPECT_EQ(h.Panel(1), QStringLiteral("Konfiguration empfangen : 31 12 0 3"));
    EXPECT_EQ(h.Port->Written(), Bytes(11, 0xFF));
    EXPECT_TRUE(AppState.ConfigLoaded);
}

TEST(ConfigRead, OlderLoggerWhosePairNeverCompletesIsGivenUp) {
    LinkHarness h;
    // A byte every 300 ms: the first read of each pair gets one, the second never does.
    Bytes drip(200, 0x21);
    h.Port->At(DuringRead(1), {15}).Spaced(drip, 300, 100);
    Read(h);
    EXPECT_TRUE(h.Status1->Saw(QStringLiteral("alten Logger erkannt")));
    EXPECT_EQ(h.Panel(1),
              QStringLiteral("kein Logger gefunden - bitte alles prüfen und noch mal versuchen"));
    EXPECT_TRUE(AppState.DetectFailed);
    EXPECT_TRUE(h.Form->ResetButton1->isHidden());
    EXPECT_TRUE(h.Port->Written().empty());
    // Two reads per pair after the probe.
    const size_t probe = ProbeReads(*h.Port).at(0);
    EXPECT_EQ(h.Port->Reads.size() - probe - 1, size_t(2 * OldLoggerPairs));
}

TEST(ConfigRead, BabblingLineEndsTheDrainInTheNoLoggerState) {
    const struct {
        const char* name;
        // With a gap of 7 ms the time limit ends the drain. With a gap of 0 the bytes are all
        // there at once and the clock hardly matters, so a limit on the number of bytes is needed
        // as well.
        int64_t gapMs;
    } cases[] = {{"slow babble: time limit", 7}, {"fast babble: byte limit", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkHarness h;
        h.Port->Spaced(Bytes(200000, 0x55), c.gapMs);
        Read(h);
        EXPECT_EQ(
            h.Panel(1),
            QStringLiteral("kein Logger gefunden - bitte alles prüfen und noch mal versuchen"));
        // The user must not be asked to switch on a logger while the line is still babbling, so
        // the command ends before the first prompt.
        EXPECT_FALSE(h.Status1->Saw(QStringLiteral("Logger einschalten ")));
        EXPECT_TRUE(AppState.DetectFailed);
        EXPECT_TRUE(h.Form->ResetButton1->isHidden());
        EXPECT_TRUE(h.Port->Written().empty());
        // The time limit may be overrun by one read at most, because a read already under way can
        // last its full 200 ms.
        EXPECT_LE(h.Port->Now, DrainLimitMs + 200);
        EXPECT_LE(h.Port->Reads.size(), size_t(DrainLimitBytes));
        EXPECT_TRUE(h.Errors.isEmpty());
    }
}

TEST(ConfigRead, PendingBytesAreDrainedBeforeThePrompt) {
    LinkHarness h;
    // Undrained, 1 2 3 would be taken for the start of the record. The real record comes at 1000
    // ms, well after the silent read has ended the drain.
    h.Port->At(0, {1, 2, 3}).Then({15, 12, 0, 3}, 1000);
    Read(h);
    EXPECT_EQ(h.Panel(1), QStringLiteral("Konfiguration empfangen : 15 12 0 3"));
    EXPECT_EQ(h.Port->Reads[3].got, false); // the read that found the line silent
}

TEST(ConfigRead, DirectTransferIsHandedToTheDownload) {
    LinkHarness h;
    // 0, 255 announce a Palm-Pilot; its data stream follows unasked.
    Bytes stream = {0, 255, 0x55, 0x01, 0x06, 12, 0, 12, 1, 2, 3, 4};
    for (int i = 0; i < 6; ++i)
        stream.insert(stream.end(), {uint8_t(10 + i), uint8_t(20 + i)});
    // The whole stream arrives in one burst, so the data are already waiting when 0, 255 is
    // recognised. Clearing the input between detection and download would lose them.
    h.Port->At(DuringRead(2), stream);
    Read(h);
    EXPECT_TRUE(h.Errors.isEmpty()) << h.Errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(h.Status1->Saw(QStringLiteral("Palm-Pilot oder Tasten-Logger erkannt")));
    // The three flags keep the outcomes apart: a direct transfer is neither a loaded configuration
    // nor a failed detection.
    EXPECT_TRUE(AppState.DirectTransfer);
    EXPECT_FALSE(AppState.DetectFailed);
    EXPECT_FALSE(AppState.ConfigLoaded);
    EXPECT_TRUE(h.Port->Written().empty()); // no answer and no download request
    // The download took the stream that followed.
    EXPECT_TRUE(h.Status1->Saw(QStringLiteral("Datenübertragung vom Palm-Pilot läuft")));
    EXPECT_EQ(h.Port->Pending(), 0u);
}

TEST(ConfigRead, PortThatCannotBeOpenedLeavesTheWindowAlone) {
    LinkHarness h;
    // A marker in the first block shows whether the blocks were cleared. It must survive the
    // failed opening, since clearing belongs to a successful one.
    AppState.DataBlocks[0].AltitudeLow = 0x42;
    h.Port->OpenError =
        QStringLiteral("Unable to open com port (system error 2: No such file or directory)");
    Read(h);
    TForm1& f = *h.Form;
    EXPECT_EQ(h.Errors, QStringList{h.Port->OpenError});
    // This text is set before the opening is tried and stays in place when it fails.
    EXPECT_EQ(h.Panel(1), QStringLiteral("starte init."));
    EXPECT_EQ(h.Panel(0), QStringLiteral("offline"));
    EXPECT_EQ(AppState.DataBlocks[0].AltitudeLow, 0x42);
    EXPECT_FALSE(f.ComPort1->Connected());
    EXPECT_FALSE(f.Startbutton->isHidden());
    EXPECT_TRUE(f.Startbutton->isEnabled());
    EXPECT_TRUE(f.ResetButton1->isHidden());

    // Once the port can be opened the same button works.
    h.Port->OpenError.clear();
    // The time counts from the current clock, not from 0, and leaves more than the 200 ms drain
    // before the record.
    h.Port->At(h.Port->Now + 500, {15, 12, 0, 3});
    Read(h);
    EXPECT_EQ(h.Panel(1), QStringLiteral("Konfiguration empfangen : 15 12 0 3"));
    EXPECT_EQ(AppState.DataBlocks[0].AltitudeLow, 0);
}

TEST(ConfigRead, OpeningTheLinkClearsTheBlocksOncePerOpening) {
    LinkHarness h;
    AppState.DataBlocks[0].AltitudeLow = 0x42;
    // Markers in the first and the last block catch a clearing that stops short of the end of the
    // buffer.
    AppState.DataBlocks[MaxBlocks - 1].RC4 = 0x17;
    h.Form->RunCommand([&] { h.Form->OpenLink(); });
    EXPECT_EQ(AppState.DataBlocks[0].AltitudeLow, 0);
    EXPECT_EQ(AppState.DataBlocks[MaxBlocks - 1].RC4, 0);
    EXPECT_EQ(h.Panel(0), QStringLiteral("verbunden"));
    EXPECT_EQ(h.Panel(1), QStringLiteral("KONFIGURATION LESEN-Taste drücken"));
    EXPECT_EQ(h.Form->focusWidget(), h.Form->Startbutton);

    // A read on the open link does not open it again and leaves the blocks alone.
    AppState.DataBlocks[0].AltitudeLow = 0x42;
    h.Port->At(DuringRead(1), {15, 12, 0, 3});
    Read(h);
    EXPECT_EQ(h.Port->OpenCount, 1);
    EXPECT_EQ(AppState.DataBlocks[0].AltitudeLow, 0x42);
    EXPECT_FALSE(h.Status1->Saw(QStringLiteral("starte init.")));

    // After "zum Anfang" the next read opens the link again and clears them.
    LinkHarness::Click(h.Form->ResetButton1);
    // The reset itself keeps the blocks; they are lost at the next opening, which the read below
    // triggers.
    EXPECT_EQ(AppState.DataBlocks[0].AltitudeLow, 0x42);
    h.Port->At(h.Port->Now + 300, {15, 12, 0, 3});
    Read(h);
    EXPECT_EQ(h.Port->OpenCount, 2);
    EXPECT_EQ(AppState.DataBlocks[0].AltitudeLow, 0);
}
