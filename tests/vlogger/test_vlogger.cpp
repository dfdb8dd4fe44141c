// The virtual logger: its pieces on their own, and the emulator driven over a real
// pseudo-terminal from a raw host end.

#include "support/VirtualLogger.h"

#include "FlightGenerator.h"
#include "Logger.h"
#include "Options.h"
#include "OutQueue.h"
#include "Pacer.h"
#include "Recording.h"
#include "StreamEncoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <unistd.h>

using namespace vlogger;
using Bytes = std::vector<uint8_t>;

namespace {

// The sample of the CSV example: block bytes 0x2A 0x10 0x05 0x01 0xF4 10 20 30 40.
const Sample Example{2576, 517, 500, {10, 20, 30, 40}};

// The bytes of one block for the given flags, worked out from the decoded values.
Bytes ExpectedBlock(const Sample& s, uint8_t flags) {
    // The first byte holds the high four bits of two values, altitude in the low nibble and speed
    // in the high one. Altitude 2576 is 0xA10 and speed 517 is 0x205, which gives 0x0A | 0x20 =
    // 0x2A, then 0x10 and 0x05. Both values must stay below 4096: a larger altitude would spill
    // into the nibble of the speed.
    const uint8_t nine[9] = {
        static_cast<uint8_t>((s.altitude >> 8) | ((s.speed >> 8) << 4)),
        static_cast<uint8_t>(s.altitude & 0xFF),
        static_cast<uint8_t>(s.speed & 0xFF),
        static_cast<uint8_t>(s.ad2 >> 8),
        static_cast<uint8_t>(s.ad2 & 0xFF),
        s.rc[0],
        s.rc[1],
        s.rc[2],
        s.rc[3],
    };
    Bytes out;
    // The flag bits pick bytes in wire order, so the order of these tests is the order on the
    // line. The nibble byte has a flag of its own: without bit 0, altitude and speed lose their
    // high bits.
    if (flags & 0x01) out.push_back(nine[0]);
    if (flags & 0x02) out.push_back(nine[1]);
    if (flags & 0x04) out.push_back(nine[2]);
    // Bit 3 stands for two bytes, high byte first, so flags 0x0F give five bytes and not four.
    if (flags & 0x08) {
        out.push_back(nine[3]);
        out.push_back(nine[4]);
    }
    // Bits 4 to 7 pick the four rc values. Flags 0x90 have bits 4 and 7 set and take nine[5] and
    // nine[8], for Example the 10 and the 40.
    for (int i = 0; i < 4; ++i)
        if (flags & (0x10 << i)) out.push_back(nine[5 + i]);
    return out;
}

Bytes ExpectedStream(const Recording& rec, size_t leadIn, uint16_t count) {
    // The announced count is a parameter and is not worked out from the samples, so a test can
    // expect a header that disagrees with the blocks behind it. It goes out high byte first:
    // 0x1234 as 0x12, 0x34.
    Bytes out(leadIn, 0x55);
    out.push_back(0x01);
    out.push_back(rec.flags);
    out.push_back(rec.rate);
    out.push_back(static_cast<uint8_t>(count >> 8));
    out.push_back(static_cast<uint8_t>(count & 0xFF));
    out.insert(out.end(), rec.extra.begin(), rec.extra.end());
    for (const Sample& s : rec.samples) {
        const Bytes b = ExpectedBlock(s, rec.flags);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// Five samples that differ in every byte, so a byte in the wrong place shows.
Recording SmallRecording(uint8_t flags) {
    Recording rec;
    rec.flags = flags;
    rec.rate = 29;
    rec.extra = {1, 2, 3, 4};
    for (int i = 0; i < 5; ++i) {
        const auto k = static_cast<uint16_t>(i);
        // The steps add to the high and the low byte at once without leaving the range: at i = 4
        // altitude is 0x765, speed 0xE58, ad2 0x8FE and the last rc value 254. A larger count or
        // step would have to keep the twelve-bit values below 4096 and the rc values below 256.
        rec.samples.push_back({static_cast<uint16_t>(0x321 + 0x111 * k),
                               static_cast<uint16_t>(0xA54 + 0x101 * k),
                               static_cast<uint16_t>(0x0F6 + 0x202 * k),
                               {static_cast<uint8_t>(100 + k), static_cast<uint8_t>(150 + k),
                                static_cast<uint8_t>(200 + k), static_cast<uint8_t>(250 + k)}});
    }
    return rec;
}

std::string CsvText(const Recording& rec) {
    std::ostringstream out;
    writeCsv(out, rec);
    return out.str();
}

// A file in the test's temporary folder, removed afterwards.
struct TempFile {
    explicit TempFile(const std::string& content = "") {
        // The process id keeps test programs running side by side apart, the counter keeps the
        // files within one of them apart. Do not copy a TempFile: the destructor of the copy would
        // remove the file while the other still names it.
        Path = testing::TempDir() + "vlogger-" + std::to_string(getpid()) + "-" +
               std::to_string(Counter++) + ".csv";
        // The unnamed stream is destroyed at the end of this statement, so the content is on disk
        // before Path is used. Binary mode leaves the \r\n of the CSV lines as they are. Even
        // without content the file is created.
        std::ofstream(Path, std::ios::binary) << content;
    }
    ~TempFile() { std::remove(Path.c_str()); }
    std::string Path;
    static inline int Counter = 0;
};

// Long byte lists are compared as text, because gtest shortens long containers in its failure
// messages and the differing byte might not be shown.
std::string Hex(const Bytes& b) {
    std::string s;
    // Two digits, a space and the terminating zero fill the four bytes exactly.
    char buf[4];
    for (uint8_t x : b) {
        std::snprintf(buf, sizeof buf, "%02X ", x);
        s += buf;
    }
    return s;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Block encoding and the stream

TEST(VloggerEncoding, BlockBytesFollowTheFlagBits) {
    // The expected bytes are written out here, so the encoder is also checked against numbers that
    // do not come from ExpectedBlock.
    EXPECT_EQ(blockBytes(Example),
              (std::array<uint8_t, 9>{0x2A, 0x10, 0x05, 0x01, 0xF4, 10, 20, 30, 40}));

    struct Case {
        uint8_t flags;
        Bytes wire;
    };
    const Case cases[] = {
        {0xFF, {0x2A, 0x10, 0x05, 0x01, 0xF4, 10, 20, 30, 40}},
        {0x0F, {0x2A, 0x10, 0x05, 0x01, 0xF4}},
        {0x03, {0x2A, 0x10}},
        {0x05, {0x2A, 0x05}},
        {0x06, {0x10, 0x05}},
        {0x08, {0x01, 0xF4}},
        {0x90, {10, 40}},
        {0x60, {20, 30}},
        {0x00, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << int(c.flags));
        Bytes out;
        appendBlock(out, Example, c.flags);
        EXPECT_EQ(out, c.wire);
        // blockSize has to agree with what appendBlock really writes, including 0 for flags
        // without a bit set. Offsets into the stream are wrong as soon as the two differ.
        EXPECT_EQ(blockSize(c.flags), c.wire.size());
    }
}

TEST(VloggerEncoding, StreamIsLeadInMarkerHeaderBlocks) {
    const Recording rec = SmallRecording(0x1F);
    const Stream st = buildStream(rec, 0x1234, 3);
    // The announced 0x1234 has nothing to do with the five blocks of six bytes that follow; it
    // must go out as given without changing the blocks.
    EXPECT_EQ(st.bytes, ExpectedStream(rec, 3, 0x1234));
    // Three lead-in bytes, the marker and eight header bytes (flags, rate, two for the count, four
    // extra) put the first block at offset 12.
    EXPECT_EQ(st.layout.firstBlock(), 3u + 1 + 8);
    // Flags 0x1F: three bytes for bits 0 to 2, two for bit 3 and one for bit 4.
    EXPECT_EQ(st.layout.blockSize, 6u);
    EXPECT_EQ(st.layout.size(), st.bytes.size());
    // The bytes between two neighbouring offsets must be exactly block 2. The casts are there
    // because iterator arithmetic takes a signed distance.
    EXPECT_EQ(Bytes(st.bytes.begin() + static_cast<long>(st.layout.blockOffset(2)),
                    st.bytes.begin() + static_cast<long>(st.layout.blockOffset(3))),
              ExpectedBlock(rec.samples[2], 0x1F));
}

TEST(VloggerEncoding, DefaultCountFitsSixteenBitsInWholeBlocks) {
    struct Case {
        uint8_t flags;
        size_t blocks;
        uint16_t count;
    };
    // The count is in bytes: whole blocks only, up to 65535. With 0xFF a block has 9 bytes, so
    // 7281 blocks give 65529, and one more would need 65538, so the count stays at 65529 however
    // long the recording. With 0x0F, 13107 blocks of 5 bytes hit 65535 exactly. Flags 0 have empty
    // blocks and count 0, and must not lead to a division by zero.
    const Case cases[] = {
        {0xFF, 2, 18},        {0xFF, 7281, 65529},  {0xFF, 7282, 65529},  {0xFF, 20000, 65529},
        {0x0F, 13107, 65535}, {0x0F, 13108, 65535}, {0x01, 65535, 65535}, {0x01, 65536, 65535},
        {0x1F, 0, 0},         {0x00, 100, 0},       {0x1F, 2400, 14400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << int(c.flags) << ", " << c.blocks);
        EXPECT_EQ(defaultCount(c.flags, c.blocks), c.count);
    }
}

TEST(VloggerEncoding, VisibleSampleIsWhatTheLineCarries) {
    struct Case {
        uint8_t flags;
        Sample seen;
    };
    // A value shows only if its own low byte is sent. Flags 0x05 carry the high nibble of the
    // altitude but not its low byte, so altitude reads as 0 and not as 2560, while speed is
    // complete at 517.
    const Case cases[] = {
        {0xFF, Example},
        {0x0F, {2576, 517, 500, {0, 0, 0, 0}}},
        {0x03, {2576, 0, 0, {}}},
        {0x05, {0, 517, 0, {}}},
        {0x06, {0x10, 0x05, 0, {}}}, // no HighNibbles byte: low eight bits only
        {0x50, {0, 0, 0, {10, 0, 30, 0}}},
        {0x00, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.flags));
        EXPECT_EQ(visibleSample(Example, c.flags), c.seen);
    }
}

// ---------------------------------------------------------------------------------------------
// CSV

TEST(VloggerCsv, WritesTheExportFormat) {
    Recording rec;
    rec.flags = 255;
    rec.rate = 29;
    rec.samples = {Example, Sample{}};
    // The third header field is the number of samples, here 2. The last value on a line also ends
    // with a semicolon, before the CR LF.
    EXPECT_EQ(CsvText(rec), "255;29;2;0;0;0;0;\r\n"
                            "2576;517;500;10;20;30;40;\r\n"
                            "0;0;0;0;0;0;0;\r\n");
}

TEST(VloggerCsv, RoundTripOfAGeneratedFlight) {
    FlightParams p;
    p.flags = 0xFF;
    p.blocks = 500;
    p.extra = {9, 8, 7, 6};
    const Recording rec = generateFlight(p);
    std::istringstream in(CsvText(rec));
    Recording back;
    std::string error;
    ASSERT_TRUE(readCsv(in, back, error)) << error;
    // Compares flags, rate, the extra bytes and the samples in one go. The text holds whole
    // decimal numbers, so nothing may be rounded on the way.
    EXPECT_EQ(back, rec);
}

TEST(VloggerCsv, ReadsLooseLineEndsAndANarrowedExport) {
    // LF only, no ';' after the last value, a header count larger than the lines (a range).
    std::istringstream in(
        "3;12;4731;0;0;0;5\n100;0;0;0;0;0;0;\n\n4095;4095;4095;255;255;255;255\n");
    Recording rec;
    std::string error;
    ASSERT_TRUE(readCsv(in, rec, error)) << error;
    EXPECT_EQ(rec.flags, 3);
    EXPECT_EQ(rec.rate, 12);
    // The extra bytes come from header fields 4 to 7. Field 3, the 4731, is not checked against
    // the number of lines.
    EXPECT_EQ(rec.extra, (std::array<uint8_t, 4>{0, 0, 0, 5}));
    // The empty line between the two samples is skipped and does not count as a sample of zeros.
    ASSERT_EQ(rec.samples.size(), 2u);
    EXPECT_EQ(rec.samples[1], (Sample{4095, 4095, 4095, {255, 255, 255, 255}}));
}

TEST(VloggerCsv, RejectsBadInputWithTheLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    // The rows mark the limits: header values such as the flags end at 255, altitude at 4095, the
    // rc columns at 255. An empty field, a sign or a leading blank makes a value no number, while
    // the semicolon after the last value does not start an eighth field. The number in the message
    // counts lines from 1, header included.
    const Case cases[] = {
        {"", "keine Kopfzeile"},
        {"255;29;1;0;0;0;\r\n", "Zeile 1: 7 Werte erwartet, 6 gefunden"},
        {"256;29;1;0;0;0;0;\r\n", "Zeile 1: Wert 1 außerhalb des Bereichs"},
        {"255;29;1;0;0;0;0;\r\n1;2;3;4;5;6;7;8;\r\n", "Zeile 2: mehr als 7 Werte"},
        {"255;29;1;0;0;0;0;\r\n4096;0;0;0;0;0;0;\r\n", "Zeile 2: Wert 1 außerhalb des Bereichs"},
        {"255;29;1;0;0;0;0;\r\n0;0;0;0;0;0;256;\r\n", "Zeile 2: Wert 7 außerhalb des Bereichs"},
        {"255;29;1;0;0;0;0;\r\n-1;0;0;0;0;0;0;\r\n", "Zeile 2: keine Zahl: „-1“"},
        {"255;29;1;0;0;0;0;\r\n1;;0;0;0;0;0;\r\n", "Zeile 2: keine Zahl: „“"},
        {"255;29;1;0;0;0;0;\r\n1; 2;0;0;0;0;0;\r\n", "Zeile 2: keine Zahl: „ 2“"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::istringstream in(c.text);
        Recording rec;
        std::string error;
        EXPECT_FALSE(readCsv(in, rec, error));
        // rfind with position 0 tests whether the message starts with the expected text, so words
        // after it may change without breaking the test.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

// ---------------------------------------------------------------------------------------------
// Generated flight

TEST(VloggerFlight, SameSeedSameFlightOtherSeedOtherFlight) {
    FlightParams p;
    p.blocks = 300;
    const Recording a = generateFlight(p);
    // The second call with the same parameters must repeat the first, so the generator may not
    // carry random state from one call to the next.
    EXPECT_EQ(generateFlight(p), a);
    // Only the samples are compared, since the seed need not touch the other fields.
    p.seed = 2;
    EXPECT_NE(generateFlight(p).samples, a.samples);
}

TEST(VloggerFlight, LooksLikeAFlightAtAnyLength) {
    // From a very short flight to one longer than 16384 blocks, so the shape must scale with the
    // length and not be tied to a fixed number of samples.
    for (size_t blocks : {60u, 2400u, 16384u, 20000u}) {
        SCOPED_TRACE(blocks);
        FlightParams p;
        p.blocks = blocks;
        p.flags = 0xFF;
        const Recording rec = generateFlight(p);
        ASSERT_EQ(rec.samples.size(), blocks);
        EXPECT_EQ(rec.flags, 0xFF);
        EXPECT_EQ(rec.rate, 12);
        const auto& s = rec.samples;
        const auto top = std::max_element(s.begin(), s.end(),
                                          [](auto& x, auto& y) { return x.altitude < y.altitude; });
        const auto topAt = static_cast<size_t>(top - s.begin());
        // On the ground at both ends, high in between: the chart (altitude / 32) spans most of
        // its 128 rows.
        EXPECT_LT(s.front().altitude, 400);
        EXPECT_LT(s.back().altitude, 400);
        // Altitudes below 4096 divided by 32 give rows 0 to 127. The peak must lie above row 80,
        // that is at 2592 or higher.
        EXPECT_GT(top->altitude / 32, 80);
        EXPECT_LT(top->altitude, 4096);
        // The peak belongs between 10 and 80 percent of the flight, so neither a start at the top
        // nor a climb up to the landing passes.
        EXPECT_GT(topAt, blocks / 10);
        EXPECT_LT(topAt, blocks * 8 / 10);
        // Standing still before take-off, moving at the top.
        EXPECT_LT(s.front().speed, 20);
        EXPECT_GT(top->speed, 300);
        // Speed has twelve bits in a block, its low byte and a nibble of the first byte, so 4096
        // or more could not be sent.
        for (const Sample& x : s) {
            EXPECT_LT(x.speed, 4096);
            EXPECT_LT(x.ad2, 4096);
            EXPECT_GE(x.rc[1], 100);
            EXPECT_LE(x.rc[1], 200);
        }
        // Thermals: the altitude rises again after the release at least once.
        int climbs = 0;
        // Compares points one hundredth of the flight apart. With 2400 blocks the step is 24, i
        // runs from 480 as long as i + 24 is below 1920, and a rise of more than 20 counts as one
        // climb. With 60 blocks the division gives 0, so max keeps the step at 1; without it the
        // loop would not end.
        const size_t step = std::max<size_t>(1, blocks / 100);
        for (size_t i = blocks * 2 / 10; i + step < blocks * 8 / 10; i += step)
            climbs += s[i + step].altitude > s[i].altitude + 20;
        EXPECT_GT(climbs, 2);
    }
}

// ---------------------------------------------------------------------------------------------
// Options

TEST(VloggerOptions, ParsesTheCommandLine) {
    Options o;
    std::string error;
    // The line mixes both spellings, "--name value" and "--name=value", as well as decimal and
    // hexadecimal numbers and options without a value, so one run covers each way through the
    // parser.
    ASSERT_EQ(parseOptions({"--model",
                            "old",
                            "--power-on=key",
                            "--power-on-delay",
                            "250",
                            "--record",
                            "0x0F,12,0,3",
                            "--echo",
                            "off",
                            "--flags",
                            "0x0F",
                            "--count",
                            "0",
                            "--cut-record",
                            "2",
                            "--stray-byte",
                            "0",
                            "--vanish-at",
                            "write",
                            "--mid-block",
                            "--unpaced",
                            "--baud",
                            "19200",
                            "--seed",
                            "7",
                            "--extra",
                            "1,2,3,4"},
                           o, error),
              ParseResult::Run)
        << error;
    EXPECT_EQ(o.logger.model, Model::Old);
    EXPECT_EQ(o.logger.powerOn, PowerOnTrigger::Key);
    EXPECT_EQ(o.logger.powerOnDelayMs, 250);
    // Keeps a record from the command line apart from the default one, which prepareSession works
    // out from the recording.
    EXPECT_TRUE(o.recordGiven);
    EXPECT_EQ(o.logger.record, (std::array<uint8_t, 4>{0x0F, 12, 0, 3}));
    EXPECT_FALSE(o.logger.echo);
    EXPECT_EQ(o.flags, 0x0F);
    // Zero is a real value here: the header announces 0, whereas without the option the count
    // follows from the blocks.
    EXPECT_EQ(o.count, 0);
    EXPECT_EQ(o.logger.cutRecord, 2);
    // As with the count, 0 is a byte to be sent and does not mean that there is none.
    EXPECT_EQ(o.logger.strayByte, 0);
    EXPECT_EQ(o.logger.vanishAt, VanishPoint::Write);
    EXPECT_TRUE(o.logger.midBlock);
    EXPECT_TRUE(o.unpaced);
    EXPECT_EQ(o.baud, 19200u);
    EXPECT_EQ(o.logger.seed, 7u);
    EXPECT_EQ(o.extra, (std::array<uint8_t, 4>{1, 2, 3, 4}));

    // Help is reported even when valid options come before it, so the caller can print the usage
    // text and leave without starting.
    EXPECT_EQ(parseOptions({"--blocks", "3", "--help"}, o, error), ParseResult::Help);
}

TEST(VloggerOptions, RejectsBadCommandLines) {
    // Several rows lie just past a limit: 256 for a byte, 65536 for the 16-bit count, header byte
    // 8, block byte 9 and 600001 ms. ParsesPausesInTheStream holds the accepted side with header
    // byte 7, block byte 8 and 600000 ms. The message names the option and quotes the value as
    // typed.
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--modle", "old"}, "unbekannte Option --modle"},
        {{"--model", "new"}, "ungültiger Wert für --model: „new“"},
        {{"--model"}, "--model braucht einen Wert"},
        {{"--record", "1,2,3"}, "ungültiger Wert für --record: „1,2,3“"},
        {{"--record", "1,2,3,256"}, "ungültiger Wert für --record: „1,2,3,256“"},
        {{"--count", "65536"}, "ungültiger Wert für --count: „65536“"},
        {{"--cut-record", "4"}, "ungültiger Wert für --cut-record: „4“"},
        {{"--unpaced=yes"}, "--unpaced nimmt keinen Wert"},
        {{"--baud", "0"}, "ungültiger Wert für --baud: „0“"},
        {{"--flags", "0x100"}, "ungültiger Wert für --flags: „0x100“"},
        {{"--blocks", "-1"}, "ungültiger Wert für --blocks: „-1“"},
        {{"--power-on-delay", "1.5"}, "ungültiger Wert für --power-on-delay: „1.5“"},
        {{"--vanish-at", "sometime"}, "ungültiger Wert für --vanish-at: „sometime“"},
        {{"--echo", "yes"}, "ungültiger Wert für --echo: „yes“"},
        {{"--pause", "header:8:100"}, "ungültiger Wert für --pause: „header:8:100“"},
        {{"--pause", "3:9:100"}, "ungültiger Wert für --pause: „3:9:100“"},
        {{"--pause", "3:2"}, "ungültiger Wert für --pause: „3:2“"},
        {{"--pause", "3:2:500:"}, "ungültiger Wert für --pause: „3:2:500:“"},
        {{"--pause", "header:2:500:"}, "ungültiger Wert für --pause: „header:2:500:“"},
        {{"--pause", "marker:1:100"}, "ungültiger Wert für --pause: „marker:1:100“"},
        {{"--pause", "block:3:2:500"}, "ungültiger Wert für --pause: „block:3:2:500“"},
        {{"--pause", "3:2:600001"}, "ungültiger Wert für --pause: „3:2:600001“"},
        {{"--pause", "3:-1:5"}, "ungültiger Wert für --pause: „3:-1:5“"},
        {{"--pause", "3::5"}, "ungültiger Wert für --pause: „3::5“"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        // A fresh Options for each row keeps what one command line has set out of the next.
        Options o;
        std::string error;
        EXPECT_EQ(parseOptions(c.args, o, error), ParseResult::Error);
        EXPECT_EQ(error, c.error);
    }
}

TEST(VloggerOptions, SessionFromCsvWithOverridesAndDefaultRecord) {
    const Recording rec = SmallRecording(0xFF);
    TempFile csv(CsvText(rec));
    TempFile dump;
    Options o;
    std::string error;
    ASSERT_EQ(parseOptions({"--csv", csv.Path, "--flags", "0x03", "--blocks", "4", "--lead-in", "2",
                            "--dump-csv", dump.Path},
                           o, error),
              ParseResult::Run);
    Session s;
    ASSERT_TRUE(prepareSession(o, s, error)) << error;
    EXPECT_EQ(s.recording.flags, 0x03);
    EXPECT_EQ(s.recording.samples.size(), 4u);
    // Without --record the first two bytes are the overridden flags and the rate from the CSV, not
    // the 0xFF the file was written with.
    EXPECT_EQ(s.logger.record, (std::array<uint8_t, 4>{0x03, 29, 0, 1}));
    // The overrides work on the recording itself: flags 0x03 leave two bytes a block and --blocks
    // keeps four of the five, so the announced count is 4 * 2 = 8.
    Recording played = rec;
    played.flags = 0x03;
    played.samples.resize(4);
    EXPECT_EQ(s.stream.bytes, ExpectedStream(played, 2, 8));

    // The dump is what a download of that stream yields: altitude only.
    std::ifstream in(dump.Path, std::ios::binary);
    Recording dumped;
    ASSERT_TRUE(readCsv(in, dumped, error)) << error;
    ASSERT_EQ(dumped.samples.size(), 4u);
    // The high nibble byte and the low altitude byte are both sent, so the first altitude comes
    // back whole as 0x321; speed, ad2 and rc were not sent and read as 0.
    EXPECT_EQ(dumped.samples[0], (Sample{0x321, 0, 0, {}}));

    // The same Options is used again with another path. Parsing just notes the path and reports
    // Run; the file is opened by prepareSession, so that is where the error comes from.
    ASSERT_EQ(parseOptions({"--csv", csv.Path + ".missing"}, o, error), ParseResult::Run);
    EXPECT_FALSE(prepareSession(o, s, error));
    EXPECT_EQ(error, csv.Path + ".missing lässt sich nicht öffnen");
}

TEST(VloggerOptions, ParsesPausesInTheStream) {
    using P = StreamPause::Place;
    struct Case {
        const char* value;
        P place;
        size_t block, byte;
        double ms;
        const char* where;
    };
    // Block and byte stay 0 where the place has no use for them. Numbers may be hexadecimal, but
    // where() prints them in decimal: 0x10 becomes block 16.
    const Case cases[] = {
        {"3:2:500", P::Block, 3, 2, 500, "block 3 byte 2"},
        {"0:0:1", P::Block, 0, 0, 1, "block 0 byte 0"},
        {"0x10:8:0x20", P::Block, 16, 8, 32, "block 16 byte 8"},
        {"header:0:250", P::Header, 0, 0, 250, "header byte 0"},
        {"header:7:600000", P::Header, 0, 7, 600000, "header byte 7"},
        {"marker:300", P::Marker, 0, 0, 300, "marker"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Options o;
        std::string error;
        ASSERT_EQ(parseOptions({"--pause", c.value}, o, error), ParseResult::Run) << error;
        ASSERT_EQ(o.logger.pauses.size(), 1u);
        const StreamPause& p = o.logger.pauses[0];
        EXPECT_EQ(p.place, c.place);
        EXPECT_EQ(p.block, c.block);
        EXPECT_EQ(p.byte, c.byte);
        EXPECT_EQ(p.ms, c.ms);
        EXPECT_EQ(p.where(), c.where);
    }
    // Given more than once: all of them, in the order given.
    Options o;
    std::string error;
    // The option adds to a list and does not replace an earlier value; both spellings feed the
    // same list.
    ASSERT_EQ(
        parseOptions({"--pause", "4:1:100", "--pause=marker:50", "--pause", "1:0:70"}, o, error),
        ParseResult::Run)
        << error;
    ASSERT_EQ(o.logger.pauses.size(), 3u);
    EXPECT_EQ(o.logger.pauses[0].where(), "block 4 byte 1");
    EXPECT_EQ(o.logger.pauses[1].where(), "marker");
    EXPECT_EQ(o.logger.pauses[2].ms, 70);
}

namespace {

// A file that cannot be opened gives an empty string, so a comparison of two texts needs a check
// that they are not both empty.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace

TEST(VloggerOptions, PausesLieInTheRecordingAndLeaveTheDumpAlone) {
    const Recording rec = SmallRecording(0x1F); // 5 blocks of 6 bytes
    TempFile csv(CsvText(rec));
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // Whether a pause fits depends on the recording, so parsing accepts these and prepareSession
    // refuses them. It goes by the overridden flags and length: with --flags 2 a block is a single
    // byte and byte 1 is already outside. The message switches between "Block" and "Blöcke" and
    // drops the range when there is nothing to choose from.
    const Case cases[] = {
        {{"--pause", "5:0:100"}, "--pause 5:0:100: die Aufzeichnung hat 5 Blöcke (0 bis 4)"},
        {{"--pause", "4:6:100"}, "--pause 4:6:100: ein Block hat 6 Bytes (0 bis 5)"},
        {{"--pause", "0:0:100", "--flags", "0"}, "--pause 0:0:100: ein Block hat 0 Bytes"},
        {{"--pause", "0:0:100", "--blocks", "0"}, "--pause 0:0:100: die Aufzeichnung hat 0 Blöcke"},
        {{"--pause", "1:1:100", "--blocks", "1", "--flags", "2"},
         "--pause 1:1:100: die Aufzeichnung hat 1 Block (0 bis 0)"},
        {{"--pause", "0:1:100", "--flags", "2"}, "--pause 0:1:100: ein Block hat 1 Byte (0 bis 0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        std::vector<std::string> args = {"--csv", csv.Path};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Options o;
        std::string error;
        ASSERT_EQ(parseOptions(args, o, error), ParseResult::Run) << error;
        Session s;
        EXPECT_FALSE(prepareSession(o, s, error));
        EXPECT_EQ(error, c.error);
    }

    // Pauses change the timing of the line, not the recording, its stream or its export.
    TempFile plainDump, pausedDump;
    Options plain, paused;
    std::string error;
    ASSERT_EQ(parseOptions({"--csv", csv.Path, "--dump-csv", plainDump.Path}, plain, error),
              ParseResult::Run);
    // 4:5 is the last byte of the last block, the highest position that is still accepted for five
    // blocks of six bytes.
    ASSERT_EQ(parseOptions({"--csv", csv.Path, "--dump-csv", pausedDump.Path, "--pause", "4:5:100",
                            "--pause", "header:0:50", "--pause", "marker:10"},
                           paused, error),
              ParseResult::Run);
    Session a, b;
    ASSERT_TRUE(prepareSession(plain, a, error)) << error;
    ASSERT_TRUE(prepareSession(paused, b, error)) << error;
    EXPECT_EQ(b.stream.bytes, a.stream.bytes);
    EXPECT_EQ(b.logger.record, a.logger.record);
    EXPECT_EQ(b.logger.pauses.size(), 3u);
    // Makes sure that the two dumps do not match merely because neither was written.
    EXPECT_FALSE(FileText(plainDump.Path).empty());
    EXPECT_EQ(FileText(pausedDump.Path), FileText(plainDump.Path));
}

// ---------------------------------------------------------------------------------------------
// Pacing and the outgoing queue, on a simulated clock

TEST(VloggerPacer, KeepsTheLineRateWhateverTheWakeUps) {
    Pacer p(9600);
    // A byte takes ten bits on the line, start and stop bit included: 10 * 1000 / 9600 = 1.0417
    // ms.
    EXPECT_NEAR(p.byteMs(), 1.0417, 1e-4);
    // Irregular wake-ups: whatever is due is sent at once.
    double now = 0;
    p.startRun(now);
    size_t sent = 0;
    const double wakes[] = {0.3, 2.9, 0.1, 7.5, 1.0, 4.4};
    // Plays a sender that wakes up at uneven times: it sends what is due, then sleeps for the next
    // wake length, but at least until nextAt. The clock is not moved after the last byte, so now
    // stays at the moment of the last sending.
    for (int i = 0; sent < 960; ++i) {
        // due only says how many bytes may go now; the schedule moves on with sent. Both calls are
        // needed, and in this order.
        const size_t n = p.due(now, 960 - sent);
        p.sent(now, n);
        sent += n;
        if (sent < 960) now = std::max(now + wakes[i % 6], p.nextAt(now));
    }
    // The last byte leaves one second after the first, give or take a byte.
    EXPECT_NEAR(p.idleFrom(), 1000.0, 1.1);
    // The last byte falls due one byte time before the end. The tolerance of 8 ms covers the
    // longest wake-up gap of 7.5 ms.
    EXPECT_NEAR(now, 1000.0 - p.byteMs(), 8);

    // A wake-up 100 ms late within a run catches up at once; a stall beyond the catch-up
    // limit only catches up the limit.
    now = p.idleFrom() + 100.5;
    // 100.5 ms are 96.5 byte times. Slot 0 is due at once, so slots 0 to 96 are due, 97 bytes in
    // all.
    EXPECT_EQ(p.due(now, 1000), 97u);
    now = p.idleFrom() + 1000;
    // The extra 1 is the byte due at the very start of the window. Without the limit, a full
    // second of delay would release about 960 bytes in one burst.
    EXPECT_EQ(p.due(now, 1000), size_t(Pacer::MaxCatchUpMs / p.byteMs()) + 1);
    // After silence a new run starts where it is told to, without a burst.
    p.startRun(now);
    EXPECT_EQ(p.due(now, 1000), 1u);
    // One byte is due at the start and one more after each of the three byte times. The bytes
    // asked for just above were not booked with sent, so they count again.
    EXPECT_EQ(p.due(now + 3 * p.byteMs(), 1000), 4u);

    Pacer unpaced(0);
    // A rate of 0 switches pacing off: whatever is asked for is due at once.
    EXPECT_EQ(unpaced.due(0, 5000), 5000u);
}

namespace {

// A byte with its time in ms. QueueRig fills it when the queue writes, RecordingLine::Timeline
// works it out from recorded steps.
struct Written {
    double at;
    uint8_t byte;
};

// Runs an OutQueue on a simulated clock in steps of 0.25 ms.
struct QueueRig {
    explicit QueueRig(double baud = 9600) : Q(Pacer(baud), 1) {}
    OutQueue Q;
    std::vector<Written> Out;
    std::vector<std::pair<double, Marker>> Marks;
    // Called after the mark has been noted. Set it before the first RunUntil when a Logger is
    // attached, or its markers get lost.
    std::function<void(Marker)> OnMarker; // e.g. the logger that queued the markers
    double Now = 0;

    // The argument is a point in time, not a duration, and Now carries over from one call to the
    // next. After RunUntil(200) the clock stands at 200.25, so a later call with a smaller value
    // does nothing.
    void RunUntil(double end) {
        const OutQueue::Writer w = [&](const uint8_t* d, size_t n) {
            for (size_t i = 0; i < n; ++i)
                Out.push_back({Now, d[i]});
            // Returning n tells the queue that the whole chunk was taken, so partial writes do not
            // occur in this rig.
            return n;
        };
        for (; Now <= end; Now += 0.25)
            Q.run(Now, w, [&](Marker m) {
                // The mark is stored before the handler runs, because the handler may react by
                // queueing more work.
                Marks.push_back({Now, m});
                if (OnMarker) OnMarker(m);
            });
    }
};

} // namespace

TEST(VloggerQueue, PausesFollowTheLastByteAndMarkersComeInOrder) {
    QueueRig rig;
    const uint8_t a[] = {1, 2, 3};
    rig.Q.send(a);
    rig.Q.pause(100);
    rig.Q.mark(Marker::PowerOn);
    rig.Q.send(a);
    rig.RunUntil(200);
    ASSERT_EQ(rig.Out.size(), 6u);
    // The third byte starts two byte times after the first. The tolerance of 0.3 ms leaves room
    // for the 0.25 ms steps of the clock.
    EXPECT_NEAR(rig.Out[2].at, 2 * 1.0417, 0.3);
    // The pause counts from the end of the third byte's slot.
    EXPECT_NEAR(rig.Out[3].at, 3 * 1.0417 + 100, 0.3);
    ASSERT_EQ(rig.Marks.size(), 1u);
    // The marker stands between the pause and the second group, so it is reported once the pause
    // is over, in the same step as the next byte.
    EXPECT_NEAR(rig.Marks[0].first, rig.Out[3].at, 0.01);
    EXPECT_TRUE(rig.Q.empty());
}

TEST(VloggerQueue, CancelDropsWhatIsQueuedAndAClosedPortLosesBytes) {
    QueueRig rig;
    const uint8_t a[] = {1, 2, 3};
    rig.Q.pause(10);
    rig.Q.send(a);
    // Drops the pause along with the bytes; a pause left behind would delay whatever is queued
    // next.
    rig.Q.cancel();
    rig.RunUntil(50);
    EXPECT_TRUE(rig.Out.empty());

    // While disconnected, bytes use up their time but do not reach the writer. A marker behind
    // them still fires, so a logger waiting for it does not get stuck.
    rig.Q.setConnected(false);
    rig.Q.send(a);
    rig.Q.mark(Marker::StreamEnd);
    rig.RunUntil(100);
    EXPECT_TRUE(rig.Out.empty());
    EXPECT_EQ(rig.Marks.size(), 1u); // time goes on as if sent
}

TEST(VloggerQueue, DeviceVanishesOnlyAfterItsLastBytesHadTimeToArrive) {
    QueueRig rig;
    const uint8_t a[] = {1, 2, 3, 4};
    rig.Q.send(a);
    rig.Q.vanish();
    rig.Q.send(a); // never sent: the device is gone
    // Four byte slots and then the linger time have to pass. The two checks sit 1 ms on either
    // side of that moment. The wait gives the reader time to collect the last bytes before the
    // terminal disappears.
    rig.RunUntil(4 * 1.0417 + OutQueue::VanishLingerMs - 1);
    EXPECT_FALSE(rig.Q.vanished());
    rig.RunUntil(4 * 1.0417 + OutQueue::VanishLingerMs + 1);
    EXPECT_TRUE(rig.Q.vanished());
    rig.RunUntil(300);
    EXPECT_EQ(rig.Out.size(), 4u);
}

TEST(VloggerQueue, BabbleNeverLeavesAProbeLongGap) {
    QueueRig rig;
    rig.Q.setBabble(true);
    const uint8_t a[] = {7};
    // The pause of 300 ms is far longer than the permitted gap, so the babble has to fill it
    // instead of waiting for it to end.
    rig.Q.pause(300);
    rig.Q.send(a);
    rig.RunUntil(2000);
    ASSERT_GT(rig.Out.size(), 100u);
    EXPECT_LT(rig.Out.front().at, OutQueue::BabbleMaxGapMs + 0.5);
    // The 0.5 ms allow for two steps of the clock. The fatal assertion stops at the first gap that
    // is too long and does not report hundreds of them.
    for (size_t i = 1; i < rig.Out.size(); ++i)
        ASSERT_LE(rig.Out[i].at - rig.Out[i - 1].at, OutQueue::BabbleMaxGapMs + 0.5) << i;
    rig.Q.setBabble(false);
    const size_t n = rig.Out.size();
    // Once babble is off, 200 ms must pass without a single byte.
    rig.RunUntil(2200);
    EXPECT_EQ(rig.Out.size(), n);
}

// ---------------------------------------------------------------------------------------------
// The protocol state machine, with a line that only records

namespace {

// Stores what the logger asks of the line, in order and without any timing. Markers are not
// reported back on their own, so the test has to call reached() where a real queue would.
class RecordingLine : public Line {
  public:
    struct Step {
        // Kind says which field counts: ms for Pause, bytes for Send, marker for Mark. The others
        // keep their defaults; StreamEnd in a step that is not a Mark means nothing.
        enum Kind { Pause, Send, Mark, Vanish } kind;
        double ms = 0;
        Bytes bytes;
        Marker marker = Marker::StreamEnd;
    };
    std::vector<Step> Steps;
    std::vector<std::string> Events;
    int Cancels = 0;
    bool Babble = false;

    void pause(double ms) override { Steps.push_back({Step::Pause, ms, {}, Marker::StreamEnd}); }
    void send(std::span<const uint8_t> b) override {
        Steps.push_back({Step::Send, 0, Bytes(b.begin(), b.end()), Marker::StreamEnd});
    }
    void mark(Marker m) override { Steps.push_back({Step::Mark, 0, {}, m}); }
    void vanish() override { Steps.push_back({Step::Vanish, 0, {}, Marker::StreamEnd}); }
    void cancel() override {
        // Behaves like a queue in which nothing has been sent yet: cancelling removes all recorded
        // steps, so Sent() afterwards shows just what was queued after the cancel.
        Steps.clear();
        ++Cancels;
    }
    void setBabble(bool on) override { Babble = on; }
    void event(const std::string& text) override { Events.push_back(text); }

    Bytes Sent() const {
        Bytes out;
        // Steps that are not a Send have no bytes, so they need no filter.
        for (const Step& s : Steps)
            out.insert(out.end(), s.bytes.begin(), s.bytes.end());
        return out;
    }
    bool Vanishes() const {
        return std::any_of(Steps.begin(), Steps.end(),
                           [](const Step& s) { return s.kind == Step::Vanish; });
    }
    // Arrival times of the bytes, one ms per byte, the first at 0.
    std::vector<Written> Timeline() const {
        std::vector<Written> out;
        double t = 0;
        // Pauses move the clock on, each byte takes one ms, marks take no time. Two bytes, a pause
        // of 100 and a third byte arrive at 0, 1 and 102.
        for (const Step& s : Steps) {
            if (s.kind == Step::Pause) t += s.ms;
            for (uint8_t b : s.bytes)
                out.push_back({t++, b});
        }
        return out;
    }
};

LoggerSettings Settings(Model m, std::array<uint8_t, 4> record = {0x0F, 12, 0, 3}) {
    LoggerSettings s;
    s.model = m;
    s.record = record;
    // The 700 ms are checked by PowerOnAfterTheDelayOrAKey; change both together.
    s.powerOnDelayMs = 700;
    return s;
}

// What the reader made of the line: found tells that a first byte came, old that the second byte
// missed the 40 ms probe, direct that the first pair was 0 and 255. When direct is set, the last
// two record bytes were not read and stay 0.
struct Decoded {
    bool found = false;
    bool old = false;
    bool direct = false;
    std::array<uint8_t, 4> record{};
};

// Reads a record the way the program does (power-on wait of 41 reads of 200 ms, a probe of
// 40 ms, pairs while the second read times out, bytes 3 and 4, one realignment). readByte(ms)
// returns the next byte within ms or nothing.
template <typename ReadByte> Decoded ReadLikeTheProgram(ReadByte readByte) {
    Decoded d;
    uint8_t rx = 0;
    // After a timeout rx keeps the byte before, and the callers below copy it all the same. That
    // is how a record cut after 15 and 12 fills up with more 12s.
    auto recv = [&](int ms) {
        const std::optional<uint8_t> b = readByte(ms);
        if (b) rx = *b;
        return b.has_value();
    };
    for (int i = 0; i < 41 && !d.found; ++i)
        d.found = recv(200);
    if (!d.found) return d;
    auto& r = d.record;
    r[0] = rx;
    d.old = !recv(40);
    r[1] = rx;
    // An old logger repeats its first pair. The loop reads two bytes at a time until the second
    // one arrives in time, which means that the rest of the record follows. The limit of 20 rounds
    // ends it on a silent line after 20 * 400 ms.
    for (int pairs = 0; d.old && pairs < 20; ++pairs) {
        recv(200);
        r[0] = rx;
        const bool second = recv(200);
        r[1] = rx;
        if (second) break;
    }
    d.direct = r[0] == 0 && r[1] == 255;
    if (d.direct) return d;
    recv(200);
    r[2] = rx;
    recv(200);
    r[3] = rx;
    // A third byte other than 0 is taken as a shift by one place. A stray 0 in front of 15 12 0 3
    // is read as 0 15 12 0 and becomes 15 12 0, with the 3 from one more read. A genuine record 15
    // 12 1 2 is shifted too, into 12 1 2, and as nothing more arrives the 2 is repeated.
    if (r[2] != 0) {
        r = {r[1], r[2], r[3], r[3]};
        recv(200);
        r[3] = rx;
    }
    return d;
}

// The same reader on a timeline; each read starts `latency` ms after the one before ended.
Decoded ReadTimeline(const std::vector<Written>& line, double latency) {
    // The reader starts one second before the first byte, so its first reads time out, as they do
    // while waiting for the logger to be switched on.
    double now = -1000;
    size_t next = 0;
    return ReadLikeTheProgram([&](int ms) -> std::optional<uint8_t> {
        now += latency;
        // A byte that came before the read began is returned at once, as if from a receive buffer;
        // for a later one the clock moves to its arrival. If nothing comes within ms, the whole
        // timeout is used up.
        if (next < line.size() && line[next].at <= now + ms) {
            now = std::max(now, line[next].at);
            return line[next++].byte;
        }
        now += ms;
        return std::nullopt;
    });
}

} // namespace

TEST(VloggerProtocol, PowerOnAfterTheDelayOrAKey) {
    RecordingLine line;
    Logger logger(Settings(Model::Current), buildStream(SmallRecording(0xFF), 45, 2), line);
    logger.received(0x53); // switched off: ignored
    EXPECT_TRUE(line.Steps.empty());

    logger.connected();
    ASSERT_EQ(line.Steps.size(), 2u);
    EXPECT_EQ(line.Steps[0].kind, RecordingLine::Step::Pause);
    EXPECT_EQ(line.Steps[0].ms, 700);
    EXPECT_EQ(line.Steps[1].marker, Marker::PowerOn);
    EXPECT_EQ(logger.state(), LoggerState::WaitingPowerOn);
    line.Steps.clear();
    // The recorded line does not report markers, so the test does it in place of the queue. The
    // record goes out only now, not when the port is opened.
    logger.reached(Marker::PowerOn);
    EXPECT_EQ(line.Sent(), (Bytes{0x0F, 12, 0, 3}));
    EXPECT_EQ(logger.state(), LoggerState::Ready);

    // A key is a power cycle: whatever was queued goes, the record comes again.
    logger.keyPressed();
    EXPECT_EQ(line.Cancels, 1);
    EXPECT_EQ(line.Sent(), (Bytes{0x0F, 12, 0, 3}));

    LoggerSettings keyOnly = Settings(Model::Current);
    keyOnly.powerOn = PowerOnTrigger::Key;
    RecordingLine line2;
    Logger byKey(keyOnly, {}, line2);
    // With the key as trigger, opening the port queues nothing, not even the pause, and the logger
    // stays off until keyPressed.
    byKey.connected();
    EXPECT_TRUE(line2.Steps.empty());
    EXPECT_EQ(byKey.state(), LoggerState::Off);
}

TEST(VloggerProtocol, RecordOfEachModelDecodesWithTheProgramsReads) {
    struct Case {
        const char* name;
        Model model;
        std::array<uint8_t, 4> record;
        std::optional<uint8_t> stray;
        Decoded expect;
    };
    // Each row gives what the reader should make of the record, which is not in each case what was
    // sent: in "third byte set" the realignment moves the bytes by one place.
    const Case cases[] = {
        {"current", Model::Current, {15, 12, 0, 3}, {}, {true, false, false, {15, 12, 0, 3}}},
        {"old", Model::Old, {15, 12, 0, 3}, {}, {true, true, false, {15, 12, 0, 3}}},
        {"old, count", Model::Old, {0x1F, 4, 0, 200}, {}, {true, true, false, {0x1F, 4, 0, 200}}},
        {"stray 0", Model::Current, {15, 12, 0, 3}, 0, {true, false, false, {15, 12, 0, 3}}},
        {"third byte set", Model::Current, {15, 12, 1, 2}, {}, {true, false, false, {12, 1, 2, 2}}},
        {"palm", Model::Palm, {15, 12, 0, 3}, {}, {true, false, true, {0, 255, 0, 0}}},
    };
    for (const Case& c : cases) {
        // Reads once without delay and once with 30 ms before each read. The silences that tell
        // the models apart must be long enough for the slow reader and still end before the fast
        // one gives up.
        for (double latency : {0.0, 30.0}) {
            SCOPED_TRACE(testing::Message() << c.name << ", latency " << latency);
            LoggerSettings s = Settings(c.model, c.record);
            s.strayByte = c.stray;
            RecordingLine line;
            Logger logger(s, buildStream(SmallRecording(0xFF), 45, 2), line);
            logger.connected();
            line.Steps.clear();
            logger.reached(Marker::PowerOn);
            const Decoded d = ReadTimeline(line.Timeline(), latency);
            EXPECT_EQ(d.found, c.expect.found);
            EXPECT_EQ(d.old, c.expect.old);
            EXPECT_EQ(d.direct, c.expect.direct);
            // For the Palm mark the reader stops after two bytes, so there is no full record to
            // compare.
            if (!d.direct) {
                EXPECT_EQ(d.record, c.expect.record);
            }
        }
    }
}

TEST(VloggerProtocol, CutRecordSendsOnlyItsFirstBytes) {
    for (Model m : {Model::Current, Model::Old}) {
        for (int k = 0; k <= 3; ++k) {
            SCOPED_TRACE(testing::Message() << int(m) << " cut " << k);
            LoggerSettings s = Settings(m, {1, 2, 3, 4});
            s.cutRecord = k;
            RecordingLine line;
            Logger logger(s, {}, line);
            // A key press sends the record directly, without the power-on pause, so no marker has
            // to be reported first.
            logger.keyPressed();
            const Bytes sent = line.Sent();
            Bytes first;
            // The record is 1, 2, 3, 4, so a byte's value is also its position and the first k
            // bytes are the numbers 1 to k.
            for (int i = 1; i <= k; ++i)
                first.push_back(uint8_t(i));
            if (m == Model::Current) {
                EXPECT_EQ(sent, first);
            } else {
                // The old logger repeats its first pair but never goes past byte k.
                Bytes distinct = sent;
                // Sorting and dropping duplicates leaves the set of values sent. Equal to 1 to k
                // means that each of the first k bytes was sent and nothing beyond them. Cut 0
                // must give no byte at all.
                std::sort(distinct.begin(), distinct.end());
                distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
                EXPECT_EQ(distinct, first);
            }
        }
    }
}

TEST(VloggerProtocol, WriteTakesFourBytesEchoedOrNotThenSendsTheNewRecord) {
    for (bool echo : {true, false}) {
        SCOPED_TRACE(echo ? "echo" : "no echo");
        LoggerSettings s = Settings(Model::Current);
        s.echo = echo;
        s.writeDelayMs = 400;
        RecordingLine line;
        Logger logger(s, {}, line);
        logger.keyPressed();
        // Eleven bytes 0xFF are the host's answer to the record. They are counted off and logged
        // as one event, and must not be taken for a command.
        for (int i = 0; i < 11; ++i)
            logger.received(0xFF);
        EXPECT_EQ(line.Events.back(), "answer");
        // Cleared before each byte, so that Sent() shows only the reaction to that byte.
        line.Steps.clear();
        logger.received(0x63);
        EXPECT_EQ(line.Sent(), echo ? Bytes{0x63} : Bytes{});
        EXPECT_EQ(logger.state(), LoggerState::ReceivingWrite);
        for (uint8_t b : Bytes{0x1F, 0x0C, 0x00}) {
            line.Steps.clear();
            logger.received(b);
            EXPECT_EQ(line.Sent(), echo ? Bytes{b} : Bytes{});
        }
        line.Steps.clear();
        // The fourth byte is handled apart from the loop because it completes the write: besides
        // its echo it brings the pause and the new record.
        logger.received(0x00);
        ASSERT_GE(line.Steps.size(), 2u);
        // Echo of the last byte, the pause, then the new record.
        const auto pause = std::find_if(line.Steps.begin(), line.Steps.end(),
                                        [](auto& st) { return st.ms == 400; });
        ASSERT_NE(pause, line.Steps.end());
        // With echo the first 0x00 is the echo of the last byte, and the new record follows.
        // Without echo the record stands alone.
        EXPECT_EQ(line.Sent(),
                  echo ? (Bytes{0x00, 0x1F, 0x0C, 0x00, 0x00}) : (Bytes{0x1F, 0x0C, 0x00, 0x00}));
        EXPECT_EQ(logger.configuration(), (std::array<uint8_t, 4>{0x1F, 0x0C, 0, 0}));
        EXPECT_EQ(logger.state(), LoggerState::Ready);
    }
}

TEST(VloggerProtocol, EndOfTheStream) {
    const Recording rec = SmallRecording(0xFF); // 5 blocks of 9 bytes
    const Stream stream = buildStream(rec, 45, 2);
    // Lead-in of 2, the marker and 8 header bytes: the blocks start at byte 11.
    const size_t header = 2 + 1 + 8;
    struct Case {
        const char* name;
        long switchOff, vanish;
        bool mid;
        size_t bytes;
        bool vanishes;
        std::optional<Marker> marker;
    };
    // -1 means that no such end is set. A cut in mid-block adds 4 of the 9 bytes of the next
    // block: after 2 blocks that is 18 + 4. A switch-off after 9 blocks is not reached by a
    // recording of 5, so the stream ends normally. Vanishing after 5 does take effect, right
    // behind the last byte and in place of the end marker.
    const Case cases[] = {
        {"whole", -1, -1, false, header + 45, false, Marker::StreamEnd},
        {"switch off after 2", 2, -1, false, header + 18, false, Marker::SwitchOff},
        {"switch off mid 3rd", 2, -1, true, header + 18 + 4, false, Marker::SwitchOff},
        {"switch off after 0", 0, -1, false, header, false, Marker::SwitchOff},
        {"switch off beyond", 9, -1, false, header + 45, false, Marker::StreamEnd},
        {"vanish after 3", -1, 3, false, header + 27, true, {}},
        {"vanish mid 4th", -1, 3, true, header + 27 + 4, true, {}},
        {"vanish at the end", -1, 5, false, header + 45, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoggerSettings s = Settings(Model::Current);
        s.switchOffAfterBlocks = c.switchOff;
        s.vanishAfterBlocks = c.vanish;
        s.midBlock = c.mid;
        RecordingLine line;
        Logger logger(s, stream, line);
        logger.keyPressed();
        line.Steps.clear();
        // The request is accepted without the host's answer to the record before it.
        logger.received(0x53);
        EXPECT_EQ(logger.state(), LoggerState::Streaming);
        const Bytes sent = line.Sent();
        EXPECT_EQ(sent, Bytes(stream.bytes.begin(), stream.bytes.begin() + long(c.bytes)));
        EXPECT_EQ(line.Vanishes(), c.vanishes);
        if (c.marker) {
            ASSERT_EQ(line.Steps.back().kind, RecordingLine::Step::Mark);
            EXPECT_EQ(line.Steps.back().marker, *c.marker);
            // The state changes only when the marker is reached, not when the stream is queued;
            // until then the logger counts as streaming. After a vanish there is no marker, as
            // nothing follows on that line.
            logger.reached(*c.marker);
            EXPECT_EQ(logger.state(), *c.marker == Marker::SwitchOff ? LoggerState::SwitchedOff
                                                                     : LoggerState::Ready);
        }
    }
}

TEST(VloggerProtocol, PausesSplitTheStreamBeforeTheirBytes) {
    const Stream stream = buildStream(SmallRecording(0xFF), 45, 2);
    // Lead-in 0-1, marker 2, header 3-10, block b byte k at 11 + 9b + k.
    using P = StreamPause::Place;
    struct Silence {
        size_t before; // stream byte
        double ms;
        std::string event;
    };
    struct Case {
        const char* name;
        std::vector<StreamPause> pauses;
        long switchOff, vanish;
        bool mid;
        size_t bytes;
        std::vector<Silence> silences;
    };
    // Positions follow the formula above: block 1 byte 0 is 11 + 9 = 20, block 3 byte 1 is 11 + 27
    // + 1 = 39. Pauses may be given in any order, and two at one byte add up, 100 + 50 = 150. In
    // the switch-off row the stream ends after 33 bytes, so the pause before byte 32 stays, while
    // those before 33 and 47 go. Likewise a pause at the very point where the device vanishes is
    // dropped.
    const Case cases[] = {
        {"marker", {{P::Marker, 0, 0, 300}}, -1, -1, false, 56, {{2, 300, "marker"}}},
        {"first and last header byte",
         {{P::Header, 0, 7, 20}, {P::Header, 0, 0, 10}},
         -1,
         -1,
         false,
         56,
         {{3, 10, "header byte 0"}, {10, 20, "header byte 7"}}},
        {"first and last block byte",
         {{P::Block, 0, 0, 5}, {P::Block, 4, 8, 6}},
         -1,
         -1,
         false,
         56,
         {{11, 5, "block 0 byte 0"}, {55, 6, "block 4 byte 8"}}},
        {"out of order, one point twice",
         {{P::Block, 3, 1, 100}, {P::Block, 1, 0, 70}, {P::Block, 3, 1, 50}},
         -1,
         -1,
         false,
         56,
         {{20, 70, "block 1 byte 0"}, {39, 150, "block 3 byte 1"}}},
        {"switch off mid 3rd block",
         {{P::Block, 2, 3, 40}, {P::Block, 2, 4, 40}, {P::Block, 4, 0, 40}},
         2,
         -1,
         true,
         33,
         {{32, 40, "block 2 byte 3"}}},
        {"vanish after 3 blocks",
         {{P::Block, 3, 0, 40}, {P::Block, 2, 8, 30}},
         -1,
         3,
         false,
         38,
         {{37, 30, "block 2 byte 8"}}},
        {"switch off beyond the end",
         {{P::Block, 4, 8, 40}},
         9,
         -1,
         false,
         56,
         {{55, 40, "block 4 byte 8"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoggerSettings s = Settings(Model::Current);
        s.pauses = c.pauses;
        s.switchOffAfterBlocks = c.switchOff;
        s.vanishAfterBlocks = c.vanish;
        s.midBlock = c.mid;
        RecordingLine line;
        Logger logger(s, stream, line);
        logger.keyPressed();
        line.Steps.clear();
        logger.received(0x53);
        // Walks the line as the queue would, reporting the pause markers back.
        Bytes sent;
        std::vector<Silence> seen;
        std::optional<size_t> started;
        for (const RecordingLine::Step& st : line.Steps) {
            if (st.kind == RecordingLine::Step::Send) {
                sent.insert(sent.end(), st.bytes.begin(), st.bytes.end());
            } else if (st.kind == RecordingLine::Step::Mark && st.marker == Marker::PauseStart) {
                // One pause has to end before the next begins.
                ASSERT_FALSE(started);
                started = sent.size();
                logger.reached(st.marker);
                // reached() has just written the event for this pause, so the last event belongs
                // to it. The length starts at 0 and is added up from the Pause steps that follow.
                seen.push_back({sent.size(), 0, line.Events.back()});
            } else if (st.kind == RecordingLine::Step::Pause && started) {
                seen.back().ms += st.ms;
            } else if (st.kind == RecordingLine::Step::Mark && st.marker == Marker::PauseEnd) {
                ASSERT_EQ(started, sent.size()) << "no byte inside a pause";
                started.reset();
                logger.reached(st.marker);
                EXPECT_EQ(line.Events.back(), "pause end");
            }
        }
        // An open pause at the end of the walk would mean a start marker without its end marker.
        EXPECT_FALSE(started);
        EXPECT_EQ(Hex(sent),
                  Hex(Bytes(stream.bytes.begin(), stream.bytes.begin() + long(c.bytes))));
        ASSERT_EQ(seen.size(), c.silences.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].before, c.silences[i].before) << i;
            EXPECT_EQ(seen[i].ms, c.silences[i].ms) << i;
            std::ostringstream event;
            // The text names the place and the total silence, so two pauses at one byte are logged
            // as a single one of 150 ms.
            event << "pause at " << c.silences[i].event << " for " << c.silences[i].ms << " ms";
            EXPECT_EQ(seen[i].event, event.str());
        }
        EXPECT_EQ(line.Vanishes(), c.vanish >= 0);
    }
}

TEST(VloggerProtocol, PausedStreamKeepsThePacingOnEitherSide) {
    const Stream stream = buildStream(SmallRecording(0xFF), 45, 2);
    // Stream indexes with a lead-in of 2: the first header byte is 3, and block 1 byte 2 is 11 + 9
    // + 2 = 22.
    const size_t header0 = 3, block1Byte2 = 11 + 9 + 2;
    for (double baud : {9600.0, 0.0}) {
        SCOPED_TRACE(baud);
        LoggerSettings s = Settings(Model::Current);
        s.pauses = {{StreamPause::Place::Block, 1, 2, 50}, {StreamPause::Place::Header, 0, 0, 20}};
        QueueRig rig(baud);
        std::vector<std::string> events;
        rig.Q.setEventSink([&](const std::string& e) { events.push_back(e); });
        Logger logger(s, stream, rig.Q);
        // Closes the circle between queue and logger: the queue reports a marker, and the logger
        // answers by logging or queueing more. It has to be connected before keyPressed puts
        // anything into the queue.
        rig.OnMarker = [&](Marker m) { logger.reached(m); };
        logger.keyPressed();
        // Ten ms are enough for the four record bytes, which take about 4.2 ms at 9600 baud.
        rig.RunUntil(10);
        ASSERT_EQ(rig.Out.size(), 4u);
        // Emptied so that the indexes in Out are stream bytes counted from 0.
        rig.Out.clear();
        rig.Marks.clear();
        for (int i = 0; i < 11; ++i)
            logger.received(0xFF);
        logger.received(0x53);
        // 56 bytes at 9600 baud take about 58 ms, and the pauses add 70; the 300 ms leave ample
        // room for the end marker.
        rig.RunUntil(rig.Now + 300);

        Bytes got;
        for (const Written& w : rig.Out)
            got.push_back(w.byte);
        EXPECT_EQ(Hex(got), Hex(stream.bytes));
        ASSERT_EQ(rig.Out.size(), stream.bytes.size());
        // One byte time from byte to byte, plus the silence at a pause: the run before it keeps
        // its schedule, the one after starts at its end without catching up. The rig writes in
        // steps of 0.25 ms.
        const double byteMs = Pacer(baud).byteMs();
        for (size_t i = 1; i < rig.Out.size(); ++i) {
            const double silence = i == header0 ? 20 : i == block1Byte2 ? 50 : 0;
            // The tolerance is one clock step of 0.25 ms and a little for rounding. Without pacing
            // byteMs counts for nothing, and only the pauses separate the bytes.
            EXPECT_NEAR(rig.Out[i].at - rig.Out[i - 1].at, byteMs + silence, 0.26) << i;
        }
        // The log sees a pause start with the last byte before it and end with the first after.
        const std::vector<std::pair<double, Marker>> marks = {
            {rig.Out[header0 - 1].at, Marker::PauseStart},
            {rig.Out[header0].at, Marker::PauseEnd},
            {rig.Out[block1Byte2 - 1].at, Marker::PauseStart},
            {rig.Out[block1Byte2].at, Marker::PauseEnd},
            {rig.Out.back().at, Marker::StreamEnd},
        };
        // The times are compared exactly. Marks and bytes take them from the same simulated step,
        // and multiples of 0.25 have no rounding error in a double.
        EXPECT_EQ(rig.Marks, marks);
        std::vector<std::string> pauseEvents;
        // The queue also logs other events; only those that start with "pause" belong to this
        // check.
        std::copy_if(events.begin(), events.end(), std::back_inserter(pauseEvents),
                     [](const std::string& e) { return e.rfind("pause", 0) == 0; });
        EXPECT_EQ(pauseEvents,
                  (std::vector<std::string>{"pause at header byte 0 for 20 ms", "pause end",
                                            "pause at block 1 byte 2 for 50 ms", "pause end"}));
    }
}

TEST(VloggerProtocol, PalmSendsMarkAndStreamUnasked) {
    const Stream stream = buildStream(SmallRecording(0x0F), 25, 4);
    RecordingLine line;
    Logger logger(Settings(Model::Palm), stream, line);
    logger.keyPressed();
    // The mark 0, 255 takes the place of the record, and the whole stream follows it without a
    // request ever being received.
    Bytes expect{0, 255};
    expect.insert(expect.end(), stream.bytes.begin(), stream.bytes.end());
    EXPECT_EQ(line.Sent(), expect);
}

TEST(VloggerProtocol, VanishPointsAndTheClosedPort) {
    struct Case {
        VanishPoint at;
        Bytes input;      // after power-on
        bool atConnect;   // vanishes right on opening
        size_t sentFirst; // bytes sent before the device goes
    };
    const Bytes answer(11, 0xFF);
    Bytes answerThenS = answer;
    answerThenS.push_back(0x53);
    // sentFirst counts the bytes after power-on: 4 for the record, one more where the write
    // command was echoed. For Request it stays at 4, so not one byte of the stream may be queued
    // before the device goes.
    const Case cases[] = {
        {VanishPoint::Connect, {}, true, 0},
        {VanishPoint::PowerOn, {}, false, 0},
        {VanishPoint::Answer, answer, false, 4},
        {VanishPoint::Write, {0x63}, false, 5}, // record and the echo
        {VanishPoint::Request, answerThenS, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.at));
        LoggerSettings s = Settings(Model::Current);
        s.vanishAt = c.at;
        RecordingLine line;
        Logger logger(s, buildStream(SmallRecording(0xFF), 45, 2), line);
        logger.connected();
        EXPECT_EQ(line.Vanishes(), c.atConnect);
        // A device that is gone on opening has no power-on to report.
        if (c.atConnect) continue;
        // Removes what connected() queued, so that the count below starts at the power-on.
        line.Steps.clear();
        logger.reached(Marker::PowerOn);
        for (uint8_t b : c.input)
            logger.received(b);
        EXPECT_TRUE(line.Vanishes());
        EXPECT_EQ(line.Sent().size(), c.sentFirst);
    }

    for (bool exitOnClose : {false, true}) {
        LoggerSettings s = Settings(Model::Current);
        s.exitOnClose = exitOnClose;
        s.babble = true;
        RecordingLine line;
        Logger logger(s, {}, line);
        logger.connected();
        EXPECT_TRUE(line.Babble);
        // The return value tells the caller whether the emulator should end now that the port is
        // closed. In both cases the queued steps are dropped, babble stops and the logger is off.
        EXPECT_EQ(logger.disconnected(), exitOnClose);
        EXPECT_TRUE(line.Steps.empty());
        EXPECT_FALSE(line.Babble);
        EXPECT_EQ(logger.state(), LoggerState::Off);
        logger.reached(Marker::PowerOn); // a power-on still queued when the port closed
        EXPECT_TRUE(line.Steps.empty());
    }
}

TEST(VloggerProtocol, NoiseOnOpeningOrBeforeTheRecord) {
    LoggerSettings s = Settings(Model::Current);
    s.noise = 6;
    RecordingLine line;
    Logger logger(s, {}, line);
    logger.connected();
    // Noise, then the pause of the power-on delay.
    EXPECT_EQ(line.Sent().size(), 6u);
    EXPECT_EQ(line.Steps.back().marker, Marker::PowerOn);

    // The same noise now belongs in front of the record, so opening the port must queue no bytes
    // at all.
    s.noiseAt = NoisePoint::PowerOn;
    RecordingLine line2;
    Logger logger2(s, {}, line2);
    logger2.connected();
    EXPECT_TRUE(line2.Sent().empty());
    logger2.reached(Marker::PowerOn);
    const Bytes sent = line2.Sent();
    ASSERT_EQ(sent.size(), 10u);
    // The noise bytes are not predicted, only counted: 6 + 4 = 10. The record has to be the last
    // four.
    EXPECT_EQ(Bytes(sent.end() - 4, sent.end()), (Bytes{0x0F, 12, 0, 3}));
}

// ---------------------------------------------------------------------------------------------
// The emulator over a pseudo-terminal

namespace {

// Starts the emulator and stops the test when it gives no device path.
#define START_VLOGGER(var, ...)                                                                    \
    VirtualLogger var(__VA_ARGS__);                                                                \
    ASSERT_TRUE(var.Started()) << var.Error()

// The answer the logger expects after its record; with the last of these bytes the emulator logs
// "answer".
Bytes Answer() {
    return Bytes(11, 0xFF);
}

// The program's answer to the record followed by its download request "S".
Bytes AnswerAndRequest() {
    Bytes b = Answer();
    b.push_back(0x53);
    return b;
}

} // namespace

TEST(VloggerPty, CurrentModelRecordAfterTheDelayAndTheAnswerLogged) {
    START_VLOGGER(vl, {"--record", "15,12,0,3", "--power-on-delay", "300"});
    RawPort port(vl.DevicePath());
    ASSERT_TRUE(port.IsOpen()) << std::strerror(port.OpenErrno());
    const auto rec = port.ReadTimed(4, 2000);
    ASSERT_EQ(rec.size(), 4u);
    EXPECT_EQ((Bytes{rec[0].byte, rec[1].byte, rec[2].byte, rec[3].byte}), (Bytes{15, 12, 0, 3}));
    // Not before the delay; the four bytes back to back (the probe's 40 ms take the second).
    EXPECT_GE(rec[0].ms, 250);
    // The spread is taken from the arrival times of the first and last byte, so the delay before
    // the record does not enter into it.
    EXPECT_LT(rec[3].ms - rec[0].ms, 40);
    EXPECT_FALSE(port.ReadByte(250)) << "nothing after the record";

    ASSERT_TRUE(port.Write(Answer()));
    ASSERT_TRUE(vl.WaitEvent("answer", 2000)) << vl.LogText();
    EXPECT_EQ(vl.Received(), Answer());
    // A wait of 0 just looks at the log. Both events come before the answer, so they must be there
    // already.
    EXPECT_TRUE(vl.WaitEvent("poweron", 0));
    EXPECT_TRUE(vl.WaitEvent("connect", 0));
}

// The name becomes part of the gtest name, so it has to be unique and made of letters, digits and
// underscores.
struct ModelCase {
    const char* name;
    std::vector<std::string> args;
    bool old;
    std::array<uint8_t, 4> expect;
};

// gtest finds this overload through the type's namespace and prints the name in place of the raw
// bytes of the struct.
void PrintTo(const ModelCase& c, std::ostream* os) {
    *os << c.name;
}

class VloggerPtyModels : public testing::TestWithParam<ModelCase> {};

TEST_P(VloggerPtyModels, RecordDecodesWithTheProgramsReadPattern) {
    const ModelCase& c = GetParam();
    std::vector<std::string> args = {"--power-on-delay", "300"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    START_VLOGGER(vl, args);
    RawPort port(vl.DevicePath());
    ASSERT_TRUE(port.IsOpen());
    // The same reader as on the simulated timeline, fed here from a real port, so both kinds of
    // test expect the same decoding.
    const Decoded d = ReadLikeTheProgram([&](int ms) { return port.ReadByte(ms); });
    ASSERT_TRUE(d.found);
    EXPECT_EQ(d.old, c.old);
    EXPECT_FALSE(d.direct);
    EXPECT_EQ(d.record, c.expect);
    // The answer is taken and the logger is ready for a command.
    ASSERT_TRUE(port.Write(Answer()));
    EXPECT_TRUE(vl.WaitEvent("answer", 2000));
}

// old_unpaced shows that --unpaced speeds up the bytes but leaves the silences of the old model
// alone: without them the 40 ms probe would find the second byte, and old would be false.
// default_record has no --record, so its first two bytes come from --flags and --rate.
INSTANTIATE_TEST_SUITE_P(
    Models, VloggerPtyModels,
    testing::Values(
        ModelCase{"current", {"--record", "15,12,0,3"}, false, {15, 12, 0, 3}},
        ModelCase{"old", {"--model", "old", "--record", "15,12,0,3"}, true, {15, 12, 0, 3}},
        ModelCase{"old_unpaced",
                  {"--model", "old", "--unpaced", "--record", "0x1F,158,0,77"},
                  true,
                  {0x1F, 158, 0, 77}},
        ModelCase{
            "stray_byte", {"--stray-byte", "0", "--record", "15,12,0,3"}, false, {15, 12, 0, 3}},
        ModelCase{"third_byte_set", {"--record", "15,12,1,2"}, false, {12, 1, 2, 2}},
        // Silence after two bytes: the reads of bytes 3 and 4 time out and keep the 12, which
        // also sets off the realignment.
        ModelCase{
            "cut_to_two", {"--record", "15,12,0,3", "--cut-record", "2"}, false, {12, 12, 12, 12}},
        ModelCase{"default_record",
                  {"--flags", "0xFF", "--rate", "29", "--blocks", "500"},
                  false,
                  {0xFF, 29, 0, 5}}),
    [](const testing::TestParamInfo<ModelCase>& i) { return i.param.name; });

TEST(VloggerPty, PalmSendsTheStreamWithoutARequest) {
    const Recording rec = SmallRecording(0xFF);
    TempFile csv(CsvText(rec));
    START_VLOGGER(
        vl, {"--model", "palm", "--csv", csv.Path, "--lead-in", "4", "--power-on-delay", "100"});
    RawPort port(vl.DevicePath());
    ASSERT_TRUE(port.IsOpen());
    Bytes expect{0, 255};
    const Bytes stream = ExpectedStream(rec, 4, 45);
    expect.insert(expect.end(), stream.begin(), stream.end());
    // Asks for one byte more than expected, so that a surplus byte would show up in the
    // comparison.
    const Bytes got = port.Read(expect.size() + 1, 300);
    EXPECT_EQ(Hex(got), Hex(expect));
    // The host has not written anything, so the stream cannot be the reply to a request.
    EXPECT_TRUE(vl.Received().empty());
    EXPECT_TRUE(vl.WaitEvent("stream end", 1000));
}

struct StreamCase {
    uint8_t flags;
    std::vector<std::string> args;
    std::optional<uint16_t> count; // announced; default: the block bytes
};

void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << "flags " << int(c.flags);
}

class VloggerPtyStream : public testing::TestWithParam<StreamCase> {};

TEST_P(VloggerPtyStream, RequestPlaysTheCsvRecordingEncodedForItsFlags) {
    const StreamCase& c = GetParam();
    const Recording rec = SmallRecording(c.flags);
    TempFile csv(CsvText(rec));
    std::vector<std::string> args = {"--csv",     csv.Path, "--power-on-delay", "100", "--unpaced",
                                     "--lead-in", "5"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    START_VLOGGER(vl, args);
    RawPort port(vl.DevicePath());
    ASSERT_TRUE(port.IsOpen());
    const Bytes record = port.Read(4, 2000);
    // An empty sample is enough to get the block size, because the length depends on the flags
    // alone. For flags 0 it is 0, and then the last byte of the default record is 0 as well.
    const auto size = static_cast<uint16_t>(ExpectedBlock(Sample{}, c.flags).size());
    EXPECT_EQ(record, (Bytes{c.flags, 29, 0, static_cast<uint8_t>(size > 0 ? 1 : 0)}));
    ASSERT_TRUE(port.Write(AnswerAndRequest()));
    const Bytes got = port.ReadUntilSilent(300, 5000);
    // --count changes just the number announced in the header. The five blocks are sent in full,
    // even when 0 is announced.
    const Bytes expect = ExpectedStream(rec, 5, c.count.value_or(uint16_t(5 * size)));
    EXPECT_EQ(Hex(got), Hex(expect));
    EXPECT_EQ(vl.Received(), AnswerAndRequest());
}

INSTANTIATE_TEST_SUITE_P(Flags, VloggerPtyStream,
                         testing::Values(StreamCase{0xFF, {}, {}}, StreamCase{0x0F, {}, {}},
                                         StreamCase{0x03, {}, {}}, StreamCase{0x06, {}, {}},
                                         StreamCase{0x00, {}, {}},
                                         StreamCase{0x1F, {"--count", "0"}, 0},
                                         StreamCase{0x1F, {"--count", "0x1234"}, 0x1234}),
                         [](const testing::TestParamInfo<StreamCase>& i) {
                             // Three cases share flags 0x1F or differ in the count alone, and
                             // gtest needs unique names: flags_31_count_0 and flags_31_count_4660,
                             // for example.
                             return "flags_" + std::to_string(i.param.flags) +
                                    (i.param.count ? "_count_" + std::to_string(*i.param.count)
                                                   : "");
                         });

class VloggerPtyWrite : public testing::TestWithParam<bool> {};

TEST_P(VloggerPtyWrite, WriteEchoesOrNotAndReadsBackTheNewRecord) {
    const bool echo = GetParam();
    START_VLOGGER(vl, {"--record", "15,12,0,3", "--power-on-delay", "100", "--echo",
                       echo ? "on" : "off", "--write-delay", "300"});
    RawPort port(vl.DevicePath());
    ASSERT_TRUE(port.IsOpen());
    ASSERT_EQ(port.Read(4, 2000), (Bytes{15, 12, 0, 3}));
    ASSERT_TRUE(port.Write(Answer()));

    // As the program writes: the command, a 40 ms probe for its echo, then each byte with a
    // read of its echo only when the command was echoed.
    ASSERT_TRUE(port.Write(0x63));
    const auto probe = port.ReadByte(40);
    EXPECT_EQ(probe.has_value(), echo);
    if (probe) {
        EXPECT_EQ(*probe, 0x63);
    }
    const Bytes record{0x1F, 0x0C, 0x00, 0x00};
    for (uint8_t b : record) {
        ASSERT_TRUE(port.Write(b));
        if (echo) {
            EXPECT_EQ(port.ReadByte(200), b);
        }
    }
    // Taken after the last echo has been read, so the time to the next byte measures the write
    // delay. The check allows 50 ms less than the 300 ms set.
    const double written = port.Now();
    // The read-back: the first byte within the power-on wait, the rest back to back.
    const auto back = port.ReadTimed(1, 41 * 200);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_GE(back[0].ms - written, 250); // after the write delay, not mixed with the echoes
    EXPECT_EQ(back[0].byte, 0x1F);
    // With 40 ms for a byte, a silence inside the record like that of the old model would end this
    // read early.
    EXPECT_EQ(port.Read(3, 40), (Bytes{0x0C, 0x00, 0x00}));

    Bytes sent = Answer();
    sent.push_back(0x63);
    sent.insert(sent.end(), record.begin(), record.end());
    // The log can lag behind the port, so wait until all 11 + 1 + 4 = 16 bytes are in it before
    // comparing.
    ASSERT_TRUE(vl.WaitReceived(sent.size(), 2000));
    EXPECT_EQ(vl.Received(), sent);
    const auto times = vl.ReceivedTimes();
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    EXPECT_TRUE(vl.WaitEvent("write 0x1F 0x0C 0x00 0x00", 0)) << vl.LogText();
}

INSTANTIATE_TEST_SUITE_P(Echo, VloggerPtyWrite, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) {
                             return i.param ? "echo_on" : "echo_off";
                         });

TEST(VloggerPty, PowerOnByKeyOnly) {
    START_VLOGGER(vl, {"--power-on", "key", "--record", "7,4,0,0"});
    RawPort port(vl.DevicePath());
    ASSERT_TRUE(port.IsOpen());
    ASSERT_TRUE(vl.WaitEvent("connect", 2000));
    // The opening has been logged, yet the line stays silent: with this trigger no delay is
    // running that could switch the logger on.
    EXPECT_FALSE(port.ReadByte(300));
    vl.PressKey();
    EXPECT_EQ(port.Read(4, 2000), (Bytes{7, 4, 0, 0}));
    EXPECT_TRUE(vl.WaitEvent("key", 0));
}

TEST(VloggerPty, ReopeningSwitchesOnAgainAndExitOnClose) {
    {
        START_VLOGGER(vl, {"--record", "1,2,0,0", "--power-on-delay", "100"});
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            RawPort port(vl.DevicePath());
            ASSERT_TRUE(port.IsOpen());
            EXPECT_EQ(port.Read(4, 2000), (Bytes{1, 2, 0, 0}));
            port.Close();
            // Waits for as many disconnects as there were rounds. Without that the next opening
            // could come before the emulator has noticed the close, and no new record would be
            // sent.
            ASSERT_TRUE(vl.WaitEvent("disconnect", 2000, size_t(round + 1)));
        }
        EXPECT_TRUE(vl.Running());
        // Being stopped from outside is an orderly end with exit code 0, and the signal is noted
        // in the log.
        EXPECT_EQ(vl.Stop(), 0);
        EXPECT_TRUE(vl.WaitEvent("signal SIGTERM", 0));
    }
    {
        START_VLOGGER(vl, {"--exit-on-close", "--power-on-delay", "100"});
        RawPort port(vl.DevicePath());
        ASSERT_TRUE(port.IsOpen());
        EXPECT_EQ(port.Read(4, 2000).size(), 4u);
        ASSERT_TRUE(port.Write(0x42));
        port.Close();
        EXPECT_EQ(vl.WaitExit(3000), 0);
        // A byte written right before closing still reaches the log.
        EXPECT_EQ(vl.Received(), Bytes{0x42});
    }
}

TEST(VloggerPty, NoiseOnOpeningThenSilenceThenTheRecord) {
    START_VLOGGER(vl, {"--noise", "12", "--power-on-delay", "600", "--record", "3,1,0,0"});
    RawPort port(vl.DevicePath());
    ASSERT_TRUE(port.IsOpen());
    // The program's drain reads until 200 ms of silence; the noise must end before that.
    const Bytes noise = port.Read(100, 200);
    // The read ends after 200 ms of silence, well before the record at 600 ms, so it must hold the
    // 12 noise bytes and nothing else.
    EXPECT_EQ(noise.size(), 12u);
    EXPECT_EQ(port.Read(4, 2000), (Bytes{3, 1, 0, 0}));
}

TEST(VloggerPty, BabbleKeepsTheLineBusy) {
    // The strict bound (no gap of 40 ms) is shown on a simulated clock above; over a real
    // terminal on a loaded machine the scheduler may add to a gap. What must hold here is what
    // the program's drain depends on: no read of 200 ms ever finds the line silent.
    START_VLOGGER(vl, {"--babble", "--power-on", "key"});
    RawPort port(vl.DevicePath());
    ASSERT_TRUE(port.IsOpen());
    double last = 0;
    size_t bytes = 0;
    // Runs on the arrival times and not on a number of bytes, so the line is watched for 1.5
    // seconds however dense the noise is.
    while (last < 1500) {
        const auto b = port.ReadTimed(1, 200);
        ASSERT_EQ(b.size(), 1u) << "silent for 200 ms after " << last << " ms";
        last = b[0].ms;
        ++bytes;
    }
    // Gaps of at most 15 ms: well over 1500 / 15 bytes.
    EXPECT_GT(bytes, 100u);
    // No key was pressed and the key is the sole trigger, so the bytes read were babble and not a
    // record.
    EXPECT_FALSE(vl.WaitEvent("poweron", 0));
}

struct VanishCase {
    const char* name;
    std::vector<std::string> args;
    bool request;       // send the answer and "S" after the record
    size_t streamBytes; // bytes of the stream seen before the device went
};

void PrintTo(const VanishCase& c, std::ostream* os) {
    *os << c.name;
}

class VloggerPtyVanish : public testing::TestWithParam<VanishCase> {};

TEST_P(VloggerPtyVanish, HostSeesTheDeviceGoAndTheEmulatorEnds) {
    const VanishCase& c = GetParam();
    std::vector<std::string> args = {"--power-on-delay", "100", "--unpaced", "--flags", "0xFF",
                                     "--blocks",         "50",  "--lead-in", "3"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    START_VLOGGER(vl, args);
    RawPort port(vl.DevicePath());
    ASSERT_TRUE(port.IsOpen());
    // When the device goes at power-on there is no record to read and nobody to answer, so that
    // case goes straight to the final read.
    if (c.request) {
        ASSERT_EQ(port.Read(4, 2000).size(), 4u);
        ASSERT_TRUE(port.Write(AnswerAndRequest()));
    }
    const Bytes got = port.ReadUntilSilent(2000, 5000);
    EXPECT_EQ(got.size(), c.streamBytes);
    EXPECT_TRUE(port.HungUp());
    // The terminal has hung up, so a write has to fail and not disappear unnoticed.
    EXPECT_FALSE(port.Write(0x53));
    EXPECT_EQ(vl.WaitExit(3000), 0);
    EXPECT_TRUE(vl.WaitEvent("vanish", 0));
}

// 3 lead-in bytes, then 9 for marker and header, then 7 blocks of 9 = 63. The mid-block case adds
// 4 bytes of the eighth block. Vanishing at the request leaves no stream byte at all.
INSTANTIATE_TEST_SUITE_P(
    Points, VloggerPtyVanish,
    testing::Values(VanishCase{"at_poweron", {"--vanish-at", "poweron"}, false, 0},
                    VanishCase{"at_request", {"--vanish-at", "request"}, true, 0},
                    VanishCase{"after_blocks", {"--vanish-after-blocks", "7"}, true, 3 + 9 + 63},
                    VanishCase{"mid_block",
                               {"--vanish-after-blocks", "7", "--mid-block"},
                               true,
                               3 + 9 + 63 + 4}),
    [](const testing::TestParamInfo<VanishCase>& i) { return i.param.name; });

TEST(VloggerPty, SwitchOffFallsSilentAndAStreamCanPassTheCap) {
    {
        START_VLOGGER(vl,
                      {"--power-on-delay", "100", "--unpaced", "--flags", "0x0F", "--blocks", "40",
                       "--switch-off-after-blocks", "10", "--mid-block", "--lead-in", "0"});
        RawPort port(vl.DevicePath());
        ASSERT_TRUE(port.IsOpen());
        ASSERT_EQ(port.Read(4, 2000).size(), 4u);
        ASSERT_TRUE(port.Write(AnswerAndRequest()));
        const Bytes got = port.ReadUntilSilent(300, 5000);
        // Marker 1, header 8, ten blocks of 5 and then 2 bytes of the eleventh, half a block
        // rounded down: 61 bytes.
        EXPECT_EQ(got.size(), 1 + 8 + 10 * 5 + 2u);
        // Without a lead-in the count sits at bytes 3 and 4, behind marker, flags and rate. It
        // announces the full recording, 40 * 5 = 200, although the stream stops early.
        EXPECT_EQ(got[3], 0); // announced: 40 blocks of 5 bytes
        EXPECT_EQ(got[4], 200);
        // A switched-off logger is silent but its terminal stays open, unlike a device that
        // vanishes.
        EXPECT_FALSE(port.HungUp());
        EXPECT_TRUE(vl.WaitEvent("switch off", 1000));
        // Switched off: a new request goes unanswered.
        ASSERT_TRUE(port.Write(0x53));
        EXPECT_FALSE(port.ReadByte(300));
    }
    {
        // One byte a block, 16400 blocks: more than the program's 16384.
        START_VLOGGER(
            vl, {"--power-on-delay", "100", "--unpaced", "--flags", "0x02", "--blocks", "16400"});
        RawPort port(vl.DevicePath());
        ASSERT_TRUE(port.IsOpen());
        ASSERT_EQ(port.Read(4, 2000).size(), 4u);
        ASSERT_TRUE(port.Write(AnswerAndRequest()));
        const Bytes got = port.ReadUntilSilent(500, 20000);
        // No --lead-in is given here, so the first 8 bytes are the default lead-in; marker, header
        // and 16400 single-byte blocks follow.
        ASSERT_EQ(got.size(), 8 + 1 + 8 + 16400u);
        // Behind 8 lead-in bytes the count lies at 8 + 1 + 2 = 11, high byte first: 64 * 256 + 16
        // = 16400.
        EXPECT_EQ(got[11] * 256 + got[12], 16400);
    }
}

struct PtyPauseCase {
    const char* name;
    std::vector<std::string> args;
    size_t recordBytes; // sent before the request
    uint16_t count;
    size_t streamBytes;
    std::vector<std::pair<size_t, double>> silences; // before stream byte, ms
    const char* end;                                 // the event after the last byte
};

void PrintTo(const PtyPauseCase& c, std::ostream* os) {
    *os << c.name;
}

class VloggerPtyPause : public testing::TestWithParam<PtyPauseCase> {};

TEST_P(VloggerPtyPause, SilenceAtItsByteWithNothingLostOrAdded) {
    const PtyPauseCase& c = GetParam();
    const Recording rec = SmallRecording(0x1F);
    TempFile csv(CsvText(rec));
    std::vector<std::string> args = {"--csv", csv.Path,    "--power-on-delay",
                                     "100",   "--lead-in", "3"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    START_VLOGGER(vl, args);
    RawPort port(vl.DevicePath());
    ASSERT_TRUE(port.IsOpen());
    // The default record for this recording: its flags, its rate 29, and a last byte of 1 for its
    // 30 block bytes. --cut-record shortens what is read below.
    const Bytes record{0x1F, 29, 0, 1};
    EXPECT_EQ(port.Read(c.recordBytes, 2000),
              Bytes(record.begin(), record.begin() + long(c.recordBytes)));
    ASSERT_TRUE(port.Write(AnswerAndRequest()));
    // Each byte is waited for far longer than any pause, so only the end of the stream ends
    // the read.
    const auto got = port.ReadTimed(c.streamBytes, 5000);
    ASSERT_EQ(got.size(), c.streamBytes) << vl.LogText();
    Bytes bytes;
    for (const auto& b : got)
        bytes.push_back(b.byte);
    Bytes expect = ExpectedStream(rec, 3, c.count);
    // A switch-off ends the stream early, so the expected bytes are cut to the same length, 33 of
    // 42 in that case.
    expect.resize(c.streamBytes);
    EXPECT_EQ(Hex(bytes), Hex(expect));
    ASSERT_TRUE(vl.WaitEvent(c.end, 5000)) << vl.LogText();
    EXPECT_FALSE(port.ReadByte(200)) << "nothing after the end";
    for (const auto& [before, ms] : c.silences) {
        // A lower bound, loosened by what a busy machine may add to the time the byte before
        // the pause was read.
        EXPECT_GE(got[before].ms - got[before - 1].ms, ms - 100) << "before stream byte " << before;
    }
    // One log entry for each silence on the line: two pauses at the same byte count once, and
    // those behind a switch-off are not logged at all.
    EXPECT_EQ(vl.CountEvents("pause at"), c.silences.size()) << vl.LogText();
    EXPECT_EQ(vl.CountEvents("pause end"), c.silences.size());
}

// SmallRecording(0x1F) after a lead-in of 3: marker 3, header 4-11, block b byte k at
// 12 + 6b + k, 42 bytes in all.
INSTANTIATE_TEST_SUITE_P(
    Points, VloggerPtyPause,
    testing::Values(PtyPauseCase{"header_and_block_with_count",
                                 {"--pause", "header:4:400", "--pause", "2:3:400", "--count",
                                  "0x1234"},
                                 4,
                                 0x1234,
                                 42,
                                 {{8, 400}, {27, 400}},
                                 "stream end"},
                    PtyPauseCase{"cut_record_then_marker",
                                 {"--cut-record", "2", "--pause", "marker:400"},
                                 2,
                                 30,
                                 42,
                                 {{3, 400}},
                                 "stream end"},
                    // Cut after byte 2 of block 3: the pause before it stays, those after it go.
                    PtyPauseCase{"switch_off_mid_block",
                                 {"--switch-off-after-blocks", "3", "--mid-block", "--pause",
                                  "3:1:400", "--pause", "3:3:400", "--pause", "4:0:400"},
                                 4,
                                 30,
                                 33,
                                 {{31, 400}},
                                 "switch off"},
                    PtyPauseCase{"unpaced_one_point_twice",
                                 {"--unpaced", "--pause", "1:0:200", "--pause", "1:0:200"},
                                 4,
                                 30,
                                 42,
                                 {{18, 400}},
                                 "stream end"}),
    [](const testing::TestParamInfo<PtyPauseCase>& i) { return i.param.name; });

TEST(VloggerPty, BadCommandLineEndsWithUsageHint) {
    // Built directly and not with START_VLOGGER, which would stop the test because no device path
    // is given.
    VirtualLogger vl({"--no-such-option"}, 2000);
    EXPECT_FALSE(vl.Started());
    // Exit code 2 sets a bad command line apart from the 0 of an orderly end.
    EXPECT_EQ(vl.WaitExit(2000), 2);
}

// A link names the terminal while the emulator runs and goes with it: when the device vanishes
// and when the emulator is stopped, as a pulled adapter's /dev/serial/by-id name goes.
TEST(VloggerPty, LinkNamesTheTerminalWhileItRuns) {
    // mkdtemp replaces the X characters in place, so this has to be a writable array. The new
    // folder also makes sure that the link's name is not taken yet.
    char folder[] = "/tmp/vlogger-link-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string link = std::string(folder) + "/usb-Virtual_Logger-if00";
    const auto target = [&] {
        char buf[4096];
        // readlink does not add a terminating zero, so the string is built with the length n. A
        // missing link gives -1 and therefore an empty string, which the checks below take as
        // "gone".
        const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
        return n > 0 ? std::string(buf, size_t(n)) : std::string();
    };
    {
        START_VLOGGER(vl, std::vector<std::string>({"--link", link}));
        // Checked without waiting: the link has to exist by the time the device path is known.
        EXPECT_EQ(target(), vl.DevicePath());
        EXPECT_EQ(vl.Stop(), 0);
        EXPECT_EQ(target(), "");
    }
    {
        START_VLOGGER(vl, std::vector<std::string>({"--link", link, "--power-on-delay", "50",
                                                    "--vanish-at", "poweron"}));
        EXPECT_EQ(target(), vl.DevicePath());
        // Opens the terminal by the name of the link, as a user of the adapter would. The opening
        // starts the power-on delay, after which the device vanishes.
        RawPort port(link);
        ASSERT_TRUE(port.IsOpen());
        EXPECT_EQ(vl.WaitExit(3000), 0);
        // Nobody stopped the emulator this time, so it must have removed the link by itself; a
        // link left behind would also keep the folder from being removed.
        EXPECT_EQ(target(), "");
    }
    ::rmdir(folder);
}
