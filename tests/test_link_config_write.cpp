// Writing a configuration: the bytes on the line, the echo handling, the wait
// for the output queue, and the read-back with the window it leaves.
#include "link/LinkProtocol.h"
#include "support/LinkHarness.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

namespace {
using Bytes = ScriptedPort::Bytes;
const QString NoLoggerText =
    QStringLiteral("kein Logger gefunden - bitte alles prüfen und noch mal versuchen");

// A logger that answers the command (with its echo, or not), echoes the record
// bytes when it echoed the command, and then sends the record it now holds.
struct ScriptedLogger {
    Bytes CommandReply = {ConfigCommand};
    bool EchoRecord = true;
    Bytes After = {};    // what the logger sends after the write
    int64_t Delay = 500; // from the last byte of the write to that
    size_t WritesBefore = 0;
    std::vector<size_t>
        ReadsAtWrite; // reads done when each byte of the write and the first answer went out

    void Attach(ScriptedPort& p) {
        WritesBefore = p.Writes.size();
        ReadsAtWrite.clear();
        p.OnWrite = [this](ScriptedPort& port, uint8_t b) {
            const size_t n = port.Writes.size() - WritesBefore;
            if (n <= 6) ReadsAtWrite.push_back(port.Reads.size());
            const bool echoing = CommandReply == Bytes{ConfigCommand} && EchoRecord;
            if (n == 1 && !CommandReply.empty())
                port.Reply(CommandReply, 1);
            else if (n >= 2 && n <= 5 && echoing)
                port.Reply({b}, 1);
            if (n == 5 && !After.empty()) port.Reply(After, Delay);
        };
    }
    // Reads between each byte of the write and the next one.
    std::vector<size_t> ReadsBetween() const {
        std::vector<size_t> out;
        for (size_t i = 0; i + 1 < ReadsAtWrite.size() && i < 4; ++i)
            out.push_back(ReadsAtWrite[i + 1] - ReadsAtWrite[i]);
        return out;
    }
};

// A window that has read a record, 15 12 0 3 unless told otherwise.
struct WrittenWindow {
    LinkHarness h;
    ScriptedLogger logger;
    explicit WrittenWindow(const Bytes& record = {15, 12, 0, 3}) {
        h.Port->At(300, record);
        LinkHarness::Click(h.Form->Startbutton);
        EXPECT_TRUE(AppState.ConfigLoaded);
    }
    void Write() {
        logger.Attach(*h.Port);
        h.Status1->Texts.clear();
        h.Port->Clears.clear();
        LinkHarness::Click(h.Form->SchreibButton1);
    }
    // The bytes of the write itself: the command and the record.
    Bytes Sent() const {
        const Bytes all = h.Port->Written();
        const auto from = all.begin() + long(logger.WritesBefore);
        return Bytes(from, from + std::min<long>(5, long(all.end() - from)));
    }
    const ScriptedPort::ReadRec& ReadAfterWrite(size_t k) const {
        return h.Port->Reads.at(logger.ReadsAtWrite.at(k));
    }
};
} // namespace

TEST(ConfigRecord, FlagsAndRateComposedFromTheControls) {
    const struct {
        ChannelChoice choice;
        uint8_t flags;
    } flags[] = {
        {{false, true, true, true, {true, false, false, false}}, 0x1F},
        {{false, false, false, false, {false, false, false, false}}, 0x01},
        {{false, true, false, false, {false, true, true, true}}, 0xE3},
        {{true, true, true, true, {false, false, false, false}}, 0x0E},
        {{true, false, false, true, {false, false, false, false}},
         0x0E}, // Höhe, Speed not looked at
        {{true, false, false, false, {false, false, true, false}}, 0x46},
    };
    for (const auto& c : flags)
        EXPECT_EQ(ComposeConfigFlags(c.choice), c.flags) << int(c.flags);

    const struct {
        int item;
        uint8_t code;
    } rates[] = {{0, 1}, {1, 4}, {2, 12}, {3, 29}, {4, 158}, {-1, 29}, {5, 29}};
    for (const auto& c : rates)
        EXPECT_EQ(RateCodeForItem(c.item), c.code) << c.item;
}

TEST(ConfigWrite, EchoingLoggerGetsOneReadAfterEachByteAndIsReadBack) {
    WrittenWindow w;
    TForm1& f = *w.h.Form;
    LinkHarness::Click(f.CheckBox1); // RC1 on; Höhe, Speed, AD2 stay on; "0,5 s"
    EXPECT_FALSE(f.SchreibButton1->isHidden());
    w.logger.After = {0x1F, 12, 0, 0};
    w.Write();

    EXPECT_TRUE(w.h.Errors.isEmpty()) << w.h.Errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(w.Sent(), (Bytes{0x63, 0x1F, 0x0C, 0x00, 0x00}));
    // The probe after the command, then one read of the echo after each record byte.
    EXPECT_EQ(w.logger.ReadsBetween(), (std::vector<size_t>{1, 1, 1, 1}));
    EXPECT_EQ(w.ReadAfterWrite(0).timeoutMs, 40);
    for (size_t k = 1; k <= 4; ++k) {
        const auto& r = w.ReadAfterWrite(k);
        EXPECT_TRUE(r.got && r.timeoutMs == 200 && r.byte == w.Sent()[k]) << k;
    }
    // Both queues cleared before, the input queue after; the read-back clears nothing.
    EXPECT_EQ(w.h.Port->Clears, (std::vector<std::pair<bool, bool>>{{true, true}, {true, false}}));

    // The read-back: no prompt, the marks appended to what the panel showed.
    EXPECT_FALSE(w.h.Status1->Saw(QStringLiteral("Logger einschalten ")));
    EXPECT_TRUE(w.h.Status1->Saw(QStringLiteral("Konfiguration empfangen : 15 12 0 3<")));
    EXPECT_EQ(w.h.Panel(1), QStringLiteral("Konfiguration empfangen : 31 12 0 0"));
    EXPECT_FALSE(AppState.ConfigJustWritten);
    EXPECT_EQ(w.h.Port->Written().size(), 11u + 5u + 11u);

    // The written state of the window.
    EXPECT_FALSE(f.GroupBox1->isHidden());
    EXPECT_TRUE(f.CheckBox1->isChecked());
    EXPECT_TRUE(f.LoggerButton->isHidden());
    EXPECT_TRUE(f.Startbutton->isHidden());
    EXPECT_FALSE(f.Startbutton->isEnabled());
    EXPECT_FALSE(f.ResetButton1->isHidden());
    EXPECT_TRUE(f.SchreibButton1->isHidden());
    EXPECT_TRUE(f.Image1->isHidden());
}

TEST(ConfigWrite, RecordGoesOutBackToBackWithoutAConfirmedEcho) {
    const struct {
        const char* name;
        Bytes reply; // what answers the command
    } cases[] = {{"no echo", {}}, {"echo other than c", {0x00}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WrittenWindow w;
        LinkHarness::Click(w.h.Form->RadioGroup1->Items[4]);
        w.logger.CommandReply = c.reply;
        w.logger.After = {15, 158, 0, 0};
        w.Write();
        EXPECT_EQ(w.Sent(), (Bytes{0x63, 0x0F, 0x9E, 0x00, 0x00}));
        EXPECT_EQ(w.logger.ReadsBetween(), (std::vector<size_t>{1, 0, 0, 0}));
        EXPECT_EQ(w.ReadAfterWrite(0).timeoutMs, 40);
        // The first read after the record is the power-on wait's.
        EXPECT_EQ(w.h.Port->Reads.size() - w.logger.ReadsAtWrite[4], 3u + 1u + 2u);
        EXPECT_EQ(w.h.Port->Writes[w.logger.WritesBefore + 1].at,
                  w.h.Port->Writes[w.logger.WritesBefore + 4].at);
        EXPECT_EQ(w.h.Panel(1), QStringLiteral("Konfiguration empfangen : 15 158 0 0"));
    }
}

TEST(ConfigWrite, MissingEchoesOfTheRecordBytesAreWaitedForAndIgnored) {
    WrittenWindow w;
    LinkHarness::Click(w.h.Form->CheckBox7); // AD2 off
    w.logger.EchoRecord = false;
    w.logger.After = {7, 12, 0, 0};
    w.Write();
    EXPECT_TRUE(w.h.Errors.isEmpty());
    EXPECT_EQ(w.Sent(), (Bytes{0x63, 0x07, 0x0C, 0x00, 0x00}));
    EXPECT_EQ(w.logger.ReadsBetween(), (std::vector<size_t>{1, 1, 1, 1}));
    for (size_t k = 1; k <= 4; ++k)
        EXPECT_TRUE(w.ReadAfterWrite(k).timeoutMs == 200 && !w.ReadAfterWrite(k).got) << k;
    const auto& wr = w.h.Port->Writes;
    EXPECT_EQ(wr[w.logger.WritesBefore + 4].at - wr[w.logger.WritesBefore + 1].at, 3 * 200);
    EXPECT_EQ(w.h.Panel(1), QStringLiteral("Konfiguration empfangen : 7 12 0 0"));
}

TEST(ConfigWrite, TelemetryAndNoRateItem) {
    const struct {
        const char* name;
        std::function<void(TForm1&)> edit;
        Bytes sent;
    } cases[] = {
        {"telemetry, 1 s",
         [](TForm1& f) {
             LinkHarness::Click(f.CheckBox8);
             LinkHarness::Click(f.RadioGroup1->Items[3]);
         },
         {0x63, 0x0E, 0x1D, 0x00, 0x00}},
        {"no item selected",
         [](TForm1& f) {
             LinkHarness::Click(f.CheckBox6);
             f.RadioGroup1->SetItemIndex(-1);
         },
         {0x63, 0x0B, 0x1D, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WrittenWindow w;
        c.edit(*w.h.Form);
        w.logger.After = {14, 29, 0, 0};
        w.Write();
        EXPECT_EQ(w.Sent(), c.sent);
        EXPECT_EQ(w.h.Panel(1), QStringLiteral("Konfiguration empfangen : 14 29 0 0"));
    }
}

TEST(ConfigWrite, SilentLoggerAfterTheWriteLeavesTheBoxesForAnotherTry) {
    WrittenWindow w;
    TForm1& f = *w.h.Form;
    LinkHarness::Click(f.CheckBox2);
    w.Write(); // the logger sends nothing back
    EXPECT_EQ(w.h.Panel(1), NoLoggerText);
    EXPECT_TRUE(AppState.DetectFailed);
    EXPECT_FALSE(f.GroupBox1->isHidden());
    EXPECT_TRUE(f.CheckBox2->isChecked());
    EXPECT_TRUE(f.LoggerButton->isHidden());
    EXPECT_TRUE(f.Startbutton->isHidden());
    EXPECT_TRUE(f.ResetButton1->isHidden());
    EXPECT_TRUE(f.SchreibButton1->isHidden());

    // A new change offers the write again, and that write searches again.
    LinkHarness::Click(f.CheckBox3);
    EXPECT_FALSE(f.SchreibButton1->isHidden());
    w.logger.After = {0x71, 12, 0, 0};
    w.Write();
    EXPECT_EQ(w.Sent(), (Bytes{0x63, 0x6F, 0x0C, 0x00, 0x00}));
    EXPECT_EQ(w.h.Panel(1), QStringLiteral("Konfiguration empfangen : 113 12 0 0"));
    EXPECT_FALSE(f.ResetButton1->isHidden());
    EXPECT_TRUE(f.Startbutton->isHidden());
}

TEST(ConfigWrite, DirectTransferAfterTheWriteIsDownloaded) {
    WrittenWindow w;
    TForm1& f = *w.h.Form;
    LinkHarness::Click(f.CheckBox4);
    Bytes stream = {0, 255, 0x01, 0x06, 12, 0, 12, 0, 0, 0, 0};
    for (int i = 0; i < 6; ++i)
        stream.insert(stream.end(), {uint8_t(i), uint8_t(i)});
    w.logger.After = stream;
    w.Write();
    EXPECT_TRUE(w.h.Status1->Saw(QStringLiteral("Palm-Pilot oder Tasten-Logger erkannt")));
    EXPECT_TRUE(AppState.DirectTransfer);
    EXPECT_EQ(w.h.Port->Written().size(), 11u + 5u); // no answer to a Palm-Pilot
    EXPECT_TRUE(f.GroupBox1->isHidden());
    EXPECT_TRUE(f.LoggerButton->isHidden());
    EXPECT_TRUE(f.Startbutton->isHidden());
    EXPECT_FALSE(f.ResetButton1->isHidden());
    EXPECT_TRUE(f.SchreibButton1->isHidden());
}

TEST(ConfigWrite, OutputThatNeverLeavesEndsWithTheWriteError) {
    WrittenWindow w;
    TForm1& f = *w.h.Form;
    LinkHarness::Click(f.CheckBox1);
    w.h.Port->StuckOutputCount = 3;
    w.logger.After = {15, 12, 0, 0};
    const int64_t before = w.h.Port->Now;
    w.Write();
    ASSERT_EQ(w.h.Errors.size(), 1);
    EXPECT_TRUE(w.h.Errors[0].startsWith(QStringLiteral("WriteFile function failed")))
        << w.h.Errors[0].toStdString();
    // Waited the write time-out for the bytes still queued, on the port's clock.
    const int64_t waited = w.h.Port->Now - before;
    EXPECT_GE(waited, 1000 + 100 * 3);
    EXPECT_LT(waited, 1000 + 100 * 3 + 5 * 200);
    EXPECT_FALSE(AppState.ConfigJustWritten); // the read-back never started
    EXPECT_FALSE(f.Busy());

    LinkHarness::Click(f.ResetButton1);
    EXPECT_FALSE(f.ComPort1->Connected());
    EXPECT_FALSE(f.Startbutton->isHidden());
    EXPECT_TRUE(f.Startbutton->isEnabled());
}

TEST(ConfigWrite, ReceiverBitsLeftByATelemetryRecordAreWritten) {
    WrittenWindow w({0x36, 29, 0, 0}); // telemetry with RC1 and RC2
    TForm1& f = *w.h.Form;
    EXPECT_TRUE(f.CheckBox1->isChecked() && !f.CheckBox1->isEnabled());
    EXPECT_TRUE(f.CheckBox2->isChecked() && !f.CheckBox2->isEnabled());
    LinkHarness::Click(f.RadioGroup1->Items[4]);
    w.logger.After = {0x3E, 158, 0, 0};
    w.Write();
    EXPECT_EQ(w.Sent(), (Bytes{0x63, 0x3E, 0x9E, 0x00, 0x00}));
    EXPECT_EQ(w.h.Panel(1), QStringLiteral("Konfiguration empfangen : 62 158 0 0"));
}
