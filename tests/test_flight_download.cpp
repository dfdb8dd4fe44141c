// The download: request, synchronisation, header and block decoding, the ends of the block
// loop and what the window shows meanwhile, against the scripted serial port.
#include "flightdata/Download.h"
#include "support/FormHarness.h"
#include "test_flight_stream.h"

#include <QGroupBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace flighttest;

namespace {
const QString NoData = QStringLiteral("keine Daten empfangen !!!");
const QString SwitchOffText =
    QStringLiteral("Beenden der Datenübertragung durch Ausschalten des Loggers");

// The number is the index of the last block, not the count: six blocks give 5 here, while panel 0
// shows 6.
QString DoneText(int lastBlock) {
    return QString::number(lastBlock) +
           QStringLiteral(" Datenblöcke gelesen - Datei nun speichern");
}

// Records the text a status panel shows each time it is painted.
class PaintLog : public QObject {
  public:
    explicit PaintLog(QLabel* label) : Label(label) { label->installEventFilter(this); }
    QStringList Texts;
    bool eventFilter(QObject* o, QEvent* e) override {
        // Logging on paint events rather than on text changes proves that a text reached the
        // screen: one replaced before it was painted leaves no entry.
        if (o == Label && e->type() == QEvent::Paint) Texts << Label->text();
        // Returning false passes the event on, so the label still paints itself.
        return false;
    }

  private:
    QLabel* Label;
};

struct Download : FormHarness {
    Download() {
        // Datenlesen is called directly by most tests, so the port has to be open already.
        Form->ComPort1->Open();
        AppState.PlotStride = 1;
        // Without this the logger button would start the search for a logger before any download.
        AppState.ConfigLoaded = true;
        QCoreApplication::processEvents(); // the window is exposed, as before any click
    }
    void Run() { Form->Datenlesen(); }
    const DataBlock& Block(int i) const { return AppState.DataBlocks[static_cast<size_t>(i)]; }
};

void ExpectBlock(const DataBlock& got, const DataBlock& want, const std::string& where) {
    EXPECT_EQ(BlockBytes(got), BlockBytes(want)) << where;
}
} // namespace

TEST(BlockDecoding, EveryFlagCombinationReadsItsBytesIntoTheirFields) {
    const DataBlock sample = Sample(5);
    for (int f = 0; f < 256; ++f) {
        const auto flags = static_cast<uint8_t>(f);
        const Bytes wire = Encode(sample, flags);
        size_t next = 0;
        DataBlock got{};
        // The filler makes a field that ReadBlock neither reads nor clears stand out in the
        // comparison.
        std::fill_n(reinterpret_cast<uint8_t*>(&got), sizeof got, 0xEE); // cleared by the read
        // ReadBlock takes its bytes from AppState.RxByte, which the callback fills. at() throws
        // when more bytes are asked for than the flags call for, and the returned count is the
        // number of callback calls.
        const int reads = ReadBlock(got, flags, [&] { AppState.RxByte = wire.at(next++); });
        EXPECT_EQ(reads, static_cast<int>(wire.size())) << f;
        EXPECT_EQ(BlockSize(flags), static_cast<int>(wire.size())) << f;
        ExpectBlock(got, Visible(sample, flags), "flags " + std::to_string(f));
    }
}

TEST(BlockDecoding, MaskedHighNibblesStayInTheReceivedByte) {
    // Flags 0x03: the speed nibble is cleared in RxByte itself, so an altitude read that
    // times out stores the masked byte, not the one received.
    AppState.RxByte = 0xAB;
    DataBlock b{};
    // The callback leaves RxByte alone, as a time-out does: 0xAB is masked to 0x0B, and the
    // altitude read then finds that 0x0B.
    ReadBlock(b, 0x03, [] {}); // every receive times out
    EXPECT_EQ(b.HighNibbles, 0x0B);
    EXPECT_EQ(b.AltitudeLow, 0x0B);
    EXPECT_EQ(AppState.RxByte, 0x0B);
}

TEST(BlockDecoding, AnnouncedCountZeroMeans32768) {
    // Zero gives the same result as 0x80, 0x00 below, so it is not an empty download.
    EXPECT_EQ(AnnouncedBytes(0, 0), 32768);
    EXPECT_EQ(AnnouncedBytes(0, 18), 18);
    EXPECT_EQ(AnnouncedBytes(0xFF, 0xFF), 65535);
    EXPECT_EQ(AnnouncedBytes(0x80, 0x00), 32768);
}

struct StreamCase {
    const char* name;
    uint8_t flags;
    uint16_t count;
    int blocksSent;
    // Differs from blocksSent where the announced count or the limit of 16384 blocks ends the loop
    // early; the rest is then in bytesLeftUnread.
    int blocksCounted;
    size_t bytesLeftUnread;
};

TEST(Download, BlockLayoutsAndTheEndsOfTheLoop) {
    // The loop checks the byte count between blocks only. With 55 announced bytes, six blocks make
    // 54, so a seventh is read whole and 9 bytes of the eighth remain. With count 0, 32768 / 5 =
    // 6553.6 is rounded up to 6554 blocks. One-byte blocks with count 0xFFFF stop at 16384 blocks
    // and leave 17000 - 16384 = 616 bytes.
    const StreamCase cases[] = {
        {"nine-byte blocks, count used up", 0xFF, 9 * 6, 6, 6, 0},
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
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        Download d;
        // The three 0x55 bytes in front are lead-in that synchronisation has to skip until the
        // header's start marker.
        d.Port->Then(Bytes{0x55, 0x55, 0x55} + Header(c.flags, 12, c.count, {1, 2, 3, 4}) +
                     Blocks(c.blocksSent, c.flags));
        d.Run();
        // The whole request is this single byte.
        EXPECT_EQ(d.Port->Written(), Bytes{0x53});
        EXPECT_EQ(AppState.HeaderFlags, c.flags);
        EXPECT_EQ(AppState.HeaderRate, 12);
        EXPECT_EQ(AppState.HeaderCountHi, c.count >> 8);
        EXPECT_EQ(AppState.HeaderCountLo, c.count & 0xFF);
        EXPECT_EQ(AppState.HeaderExtra, (std::array<uint8_t, 4>{1, 2, 3, 4}));
        EXPECT_EQ(AppState.LastBlock, c.blocksCounted - 1);
        EXPECT_EQ(AppState.SelectionStart, 0);
        EXPECT_EQ(AppState.SelectionEnd, c.blocksCounted - 1);
        EXPECT_EQ(d.Port->Pending(), c.bytesLeftUnread);
        // First, second, middle and last block are compared, so a shift that builds up along the
        // stream is noticed.
        for (int k : {0, 1, c.blocksCounted / 2, c.blocksCounted - 1})
            ExpectBlock(d.Block(k), Visible(Sample(k), c.flags), "block " + std::to_string(k));
        EXPECT_EQ(d.Form->StatusBar1->Text(0), QString::number(c.blocksCounted));
        EXPECT_EQ(d.Form->StatusBar1->Text(1), DoneText(c.blocksCounted - 1));
        EXPECT_TRUE(d.Messages.isEmpty());
        EXPECT_TRUE(d.Form->SaveButton->isEnabled());
        EXPECT_TRUE(d.Form->Startbutton->isHidden());
        EXPECT_TRUE(d.Form->LoggerButton->isHidden());
        EXPECT_TRUE(d.Form->GroupBox1->isHidden());
        EXPECT_FALSE(d.Form->Image1->isHidden());
        EXPECT_TRUE(d.Form->Image1->ShowHint); // the final chart is drawn
        EXPECT_TRUE(d.Errors.isEmpty());
    }
}

TEST(Download, FewerThanSixBlocksEndWithTheNoDataMessage) {
    Download d;
    // 18 bytes are two blocks of nine, too few for the final chart. The data is kept all the same
    // and can be saved; only the message is added.
    d.Port->Then(Header(0xFF, 29, 18) + Blocks(2, 0xFF));
    d.Run();
    EXPECT_EQ(AppState.LastBlock, 1);
    EXPECT_EQ(d.Form->StatusBar1->Text(1), DoneText(1));
    EXPECT_TRUE(d.Form->SaveButton->isEnabled());
    EXPECT_EQ(d.Messages, QStringList{NoData});
    EXPECT_FALSE(d.Form->Image1->ShowHint); // no final chart: the frame stays
    EXPECT_FALSE(d.Form->Image1->isHidden());
    ExpectBlock(d.Block(1), Sample(1), "block 1");
}

TEST(Download, SilenceBetweenBlocksCountsOneBlockOfTheLastByte) {
    Download d;
    // Flags 0x03: the repeated byte is masked as HighNibbles and stored masked as AltitudeLow.
    const Bytes blocks = Blocks(7, 0x03);
    // The count 0xFFFF is far from used up after seven blocks, so only the silence can end the
    // loop.
    d.Port->Then(Header(0x03, 1, 0xFFFF) + blocks);
    d.Run();
    EXPECT_EQ(AppState.LastBlock, 7); // 7 whole blocks and the one cut by silence
    EXPECT_EQ(d.Form->StatusBar1->Text(1), DoneText(7));
    // The block made up from silence is counted like a received one, so panel 0 shows 8 and
    // LastBlock is 7.
    EXPECT_EQ(d.Form->StatusBar1->Text(0), QStringLiteral("8"));
    const uint8_t last = blocks.back();
    ExpectBlock(d.Block(7),
                DataBlock{uint8_t(last & 0x0F), uint8_t(last & 0x0F), 0, 0, 0, 0, 0, 0, 0},
                "block cut by silence");
    ExpectBlock(d.Block(6), Visible(Sample(6), 0x03), "last whole block");
    EXPECT_TRUE(d.Messages.isEmpty());
}

TEST(Download, SilenceInsideABlockFillsItsRestWithTheLastByte) {
    Download d;
    // Four of the nine bytes arrive, the fourth being AD2High. The other five reads time out and
    // store that byte again.
    const Bytes partial = Encode(Sample(6), 0xFF);
    d.Port->Then(Header(0xFF, 4, 0xFFFF) + Blocks(6, 0xFF) +
                 Bytes(partial.begin(), partial.begin() + 4));
    d.Run();
    EXPECT_EQ(AppState.LastBlock, 6);
    const DataBlock s = Sample(6);
    ExpectBlock(d.Block(6),
                DataBlock{s.HighNibbles, s.AltitudeLow, s.SpeedLow, s.AD2High, s.AD2High, s.AD2High,
                          s.AD2High, s.AD2High, s.AD2High},
                "block cut inside");
    // The five silent reads each waited the whole time-out, and nothing more was read.
    int silent = 0;
    for (const auto& r : d.Port->Reads)
        silent += !r.got;
    EXPECT_EQ(silent, 5);
}

TEST(Download, FlagsZeroReadNothingPerBlock) {
    {
        SCOPED_TRACE("whole header: 16384 empty blocks");
        Download d;
        AppState.DataBlocks[100] = Sample(1); // earlier data is cleared
        // With flags 0 a block has no bytes, so the announced 100 are never used up and the loop
        // runs to MaxBlocks. The byte queued behind the header must stay unread.
        d.Port->Then(Header(0, 12, 100)).Then({0x42}, 5000);
        d.Run();
        EXPECT_EQ(AppState.LastBlock, MaxBlocks - 1);
        ExpectBlock(d.Block(100), DataBlock{}, "block 100");
        EXPECT_EQ(d.Port->Pending(), 1u);
    }
    {
        SCOPED_TRACE("last header byte missing: one block");
        Download d;
        const Bytes header = Header(0, 12, 100, {7, 8, 9, 10});
        // The read of the last header byte times out, so the third extra byte, 9, is stored twice.
        // That time-out also ends the block loop after its first pass, and one block is too few,
        // hence the message.
        d.Port->Then(Bytes(header.begin(), header.end() - 1));
        d.Run();
        EXPECT_EQ(AppState.LastBlock, 0);
        EXPECT_EQ(AppState.HeaderExtra, (std::array<uint8_t, 4>{7, 8, 9, 9}));
        EXPECT_EQ(d.Messages, QStringList{NoData});
    }
}

TEST(Download, HeaderBytesThatTimeOutRepeatTheByteBefore) {
    Download d;
    // Marker, flags and rate, then silence: the count bytes and the extras repeat the rate.
    d.Port->Then({0x01, 0x03, 0x1D});
    d.Run();
    EXPECT_EQ(AppState.HeaderFlags, 0x03);
    EXPECT_EQ(AppState.HeaderRate, 0x1D);
    EXPECT_EQ(AppState.HeaderCountHi, 0x1D);
    EXPECT_EQ(AppState.HeaderCountLo, 0x1D);
    EXPECT_EQ(AppState.HeaderExtra, (std::array<uint8_t, 4>{0x1D, 0x1D, 0x1D, 0x1D}));
    EXPECT_EQ(AppState.LastBlock, 0);
    EXPECT_EQ(d.Messages, QStringList{NoData});
}

TEST(Download, SynchronisationFailures) {
    {
        SCOPED_TRACE("silent line");
        Download d;
        // Text and flags are preset to recognisable values, so the checks below show that a failed
        // synchronisation touches neither.
        d.Form->StatusBar1->SetText(1, QStringLiteral("vorher"));
        AppState.HeaderFlags = 0x77;
        d.Run();
        EXPECT_EQ(d.Messages, QStringList{NoData});
        EXPECT_EQ(d.Form->StatusBar1->Text(1), QStringLiteral("vorher"));
        EXPECT_EQ(AppState.HeaderFlags, 0x77);
        EXPECT_FALSE(d.Form->SaveButton->isEnabled());
        EXPECT_TRUE(d.Form->Startbutton->isHidden());
        EXPECT_TRUE(d.Form->LoggerButton->isHidden());
        EXPECT_TRUE(d.Form->Image1->isHidden());
    }
    {
        SCOPED_TRACE("a line that streams bytes without a start marker");
        Download d;
        // Each 0x55 counts as received data, so a time-out per byte would never end this wait;
        // only the overall limit does.
        d.Port->Spaced(Bytes(30000, 0x55), 1); // 30 s of lead-in
        d.Run();
        EXPECT_EQ(d.Messages, QStringList{NoData});
        EXPECT_FALSE(d.Form->SaveButton->isEnabled());
        // Now is the scripted port's own clock, so the 30 s do not pass in real time. The extra
        // millisecond allows for one more byte.
        EXPECT_LE(d.Port->Now, SyncLimitMs + 1);
        EXPECT_GT(d.Port->Pending(), 19000u); // the rest stays unread
    }
    {
        SCOPED_TRACE("a long lead-in within the bound still synchronises");
        Download d;
        // 9000 bytes at 1 ms take 9 s, which has to remain below SyncLimitMs.
        d.Port->Spaced(Bytes(9000, 0x55), 1).Then(Header(0xFF, 12, 9 * 6) + Blocks(6, 0xFF));
        d.Run();
        EXPECT_EQ(AppState.LastBlock, 5);
        EXPECT_TRUE(d.Messages.isEmpty());
    }
}

TEST(Download, StatusTextsArePaintedAsTheyChange) {
    Download d;
    PaintLog panel0(d.Form->StatusBar1->Panels[0]);
    PaintLog panel1(d.Form->StatusBar1->Panels[1]);
    d.Port->Then(Header(0xFF, 12, 9 * 8) + Blocks(8, 0xFF));
    d.Run();
    QStringList counts;
    for (int i = 1; i <= 8; ++i)
        counts << QString::number(i);
    // "offline" is what the panel showed before the first block. Repeated paints of one text are
    // dropped next, which leaves one entry for each count.
    panel0.Texts.removeAll(QStringLiteral("offline"));
    panel0.Texts.removeDuplicates();
    EXPECT_EQ(panel0.Texts, counts);
    panel1.Texts.removeDuplicates();
    // The order matters as well: synchronised, then the hint to switch off, then the result.
    EXPECT_EQ(panel1.Texts,
              (QStringList{QStringLiteral("synchronisiert"), SwitchOffText, DoneText(7)}));
}

TEST(Download, DirectTransferSendsNoRequest) {
    Download d;
    AppState.DirectTransfer = true;
    PaintLog panel1(d.Form->StatusBar1->Panels[1]);
    d.Port->Then(Header(0xFF, 12, 9 * 6) + Blocks(6, 0xFF));
    d.Run();
    // The sender starts by itself here, so the stream is read without the request byte being
    // written.
    EXPECT_TRUE(d.Port->Written().empty());
    EXPECT_TRUE(panel1.Texts.contains(QStringLiteral("Datenübertragung vom Palm-Pilot läuft")));
    EXPECT_EQ(AppState.LastBlock, 5);
}

TEST(Download, ALineErrorEndsTheDownloadInTheErrorBox) {
    Download d;
    d.Port->Then(Header(0xFF, 12, 9 * 20) + Blocks(20, 0xFF));
    // Nine header bytes, three blocks of nine and four bytes more: the failure hits the block with
    // index 3. Three blocks are complete by then, which is why panel 0 shows 3.
    d.Port->FailReadAt = 9 + 9 * 3 + 4; // inside block 3
    // Run through RunCommand, the exception ends up as an entry in Errors instead of leaving the
    // test.
    d.Form->RunCommand([&] { d.Form->Datenlesen(); });
    ASSERT_EQ(d.Errors.size(), 1);
    EXPECT_TRUE(d.Errors[0].startsWith(QStringLiteral("ReadFile function failed")));
    EXPECT_EQ(d.Form->StatusBar1->Text(0), QStringLiteral("3"));
    EXPECT_TRUE(d.Messages.isEmpty());
}

TEST(LoggerButton, RunsTheDownloadOnlyWhenItsButtonIsShown) {
    {
        SCOPED_TRACE("configuration loaded, button shown");
        Download d;
        d.Port->Then(Header(0xFF, 12, 9 * 6) + Blocks(6, 0xFF));
        QTest::mouseClick(d.Form->LoggerButton, Qt::LeftButton);
        EXPECT_EQ(d.Port->Written(), Bytes{0x53});
        EXPECT_EQ(AppState.LastBlock, 5);
    }
    {
        SCOPED_TRACE("button hidden (telemetry): nothing");
        Download d;
        d.Form->LoggerButton->hide();
        // The handler is called directly, so it is its own check of the button that stops the
        // download, not the missing click.
        d.Form->LoggerButtonClick();
        EXPECT_TRUE(d.Port->Written().empty());
        EXPECT_TRUE(d.Messages.isEmpty());
    }
}

TEST(LoggerButton, WithoutConfigurationTheSearchRunsFirstAndANoLoggerEndStops) {
    Download d;
    AppState.ConfigLoaded = false;
    d.Form->LoggerButtonClick();
    EXPECT_TRUE(AppState.DetectFailed);
    const Bytes sent = d.Port->Written();
    // The search may write bytes of its own, so only the absence of the request byte 0x53 shows
    // that no download was started.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 0x53), 0);
    EXPECT_TRUE(d.Messages.isEmpty());
    // The button stays visible, so the user can try again.
    EXPECT_FALSE(d.Form->LoggerButton->isHidden());
}
