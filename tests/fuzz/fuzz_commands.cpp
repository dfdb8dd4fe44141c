// Coverage-guided fuzzing of the logger session and the flight data decoders: an arbitrary
// timeline of bytes and silences reaches the real session through the scripted serial port
// (simulated clock, no real waits, no widget), and after every command the promises of the
// program are checked.
//
// Input layout:
//   byte 0            number of commands: (byte % MaxCommands) + 1
//   4 bytes each      the commands: op, a, b, c (see runOne)
//   the rest          the line's timeline, a sequence of items:
//     0x00..0x7F      a run of (item + 1) bytes follows, one millisecond apart
//     0x80..0xEF      silence of (item - 0x7F) x 10 ms
//     0xF0 n          silence of n x 250 ms
//     0xF1 v          what follows starts when the program writes the byte v (an answer)
//     0xF2 n          the device fails at the n-th read from the start of this part
//     0xF3 n          the device fails at the n-th written byte from the start of this part
//     0xF4 n          the output queue sticks at n bytes from the start of this part
//     0xF5            a framing error is reported after the next silent read
//     0xF6..0xFF      nothing

#include "flightdata/BlockDecoding.h"
#include "flightdata/ChartGeometry.h"
#include "flightdata/CsvFormat.h"
#include "link/LoggerSession.h"
#include "support/ScriptedPort.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int MaxCommands = 24;
constexpr int CommandBytes = 4;
constexpr int Ops = 11;

#define REQUIRE(cond, ...)                                                                         \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "broken promise: %s: ", #cond);                                   \
            std::fprintf(stderr, __VA_ARGS__);                                                     \
            std::fprintf(stderr, "\n");                                                            \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

// One part of the timeline: scheduled at the start, or when the program writes trigger.
struct Part {
    int trigger = -1; // -1: from the start
    struct Item {
        int64_t at; // relative to the start of the part
        uint8_t byte;
    };
    std::vector<Item> bytes;
    int failRead = -1;
    int failWrite = -1;
    int stuckOutput = 0;
    bool framing = false;
};

struct Timeline {
    std::vector<Part> parts;
    size_t byteCount = 0;
};

Timeline parseTimeline(const uint8_t* p, size_t n) {
    Timeline t;
    t.parts.emplace_back();
    int64_t at = 0;
    for (size_t i = 0; i < n;) {
        Part& part = t.parts.back();
        const uint8_t c = p[i++];
        if (c < 0x80) {
            for (size_t k = 0; k <= c && i < n; ++k, ++at)
                part.bytes.push_back({at, p[i++]});
        } else if (c < 0xF0) {
            at += (c - 0x7F) * 10;
        } else if (c == 0xF5) {
            part.framing = true;
        } else if (c > 0xF5 || i == n) {
            // nothing
        } else {
            const uint8_t v = p[i++];
            switch (c) {
            case 0xF0:
                at += v * 250;
                break;
            case 0xF1:
                t.parts.emplace_back();
                t.parts.back().trigger = v;
                at = 0;
                break;
            case 0xF2:
                part.failRead = v;
                break;
            case 0xF3:
                part.failWrite = v;
                break;
            case 0xF4:
                part.stuckOutput = v;
                break;
            }
        }
    }
    for (const Part& part : t.parts)
        t.byteCount += part.bytes.size();
    return t;
}

// Each read either takes a byte of the timeline or finds the line silent. The silent reads of
// one command are bounded by the session's own limits: the drain ends with the first; the
// power-on wait gives up after PowerOnReads; an older logger after OldLoggerPairs pairs, which
// may follow one silent read of the record's third byte; the record's count and its
// realignment take three; the write's probe and its four echoes five;
// the download needs one to miss the marker, and after it each byte can follow at most
// PauseReads - 1 silent reads, plus the PauseReads of the silence that ends it. A command runs
// at most one write, two reads and one download.
int64_t readBound(size_t timelineBytes) {
    const int64_t bytes = static_cast<int64_t>(timelineBytes);
    const int64_t configRead = 1 + PowerOnReads + 1 + 1 + 2 * OldLoggerPairs + 3;
    const int64_t write = 1 + 4;
    const int64_t download = 1 + (PauseReads - 1) * bytes + PauseReads;
    return bytes + write + 2 * configRead + download;
}

// A block as the bytes on the line give it, decoded apart from the program: the bytes of the
// set flags in bit order, the nibbles of channels not recorded cleared.
DataBlock blockOnTheLine(const uint8_t* wire, uint8_t flags) {
    uint8_t fields[9] = {};
    const int fieldOfBit[8] = {0, 1, 2, 3, 5, 6, 7, 8};
    for (int bit = 0; bit < 8; ++bit) {
        if (!(flags & 1 << bit)) continue;
        fields[fieldOfBit[bit]] = *wire++;
        if (bit == 3) fields[4] = *wire++;
    }
    if (!(flags & 0x02)) fields[0] &= 0xF0;
    if (!(flags & 0x04)) fields[0] &= 0x0F;
    return {fields[0], fields[1], fields[2], fields[3], fields[4],
            fields[5], fields[6], fields[7], fields[8]};
}

// Checks what the session reports as it happens: blocks numbered from 0 in order, every
// download begun before it ends, and the recording a download returns as it was reported and
// as the bytes that came give it.
class Checks final : public ReportSink {
  public:
    explicit Checks(const ScriptedPort& port) : port_(port) {}
    std::optional<ConfigRecord> lastConfig;

    void begin() {
        nextBlock_ = -1;
        inDownload_ = false;
    }
    void report(SessionReport&& r) override {
        using namespace Report;
        std::visit(
            Overloaded{
                [](const PowerOnRead& p) {
                    REQUIRE(p.readsLeft >= 0 && p.readsLeft < PowerOnReads, "reads left %d",
                            p.readsLeft);
                },
                [this](const ConfigurationReceived& c) { lastConfig = c.record; },
                [this](const DownloadStarted&) {
                    inDownload_ = true;
                    nextBlock_ = -1;
                    downloadReadsFrom_ = port_.reads.size();
                },
                [this](const HeaderReceived&) {
                    REQUIRE(inDownload_, "a header outside a download");
                    nextBlock_ = 0;
                },
                [this](const Block& b) {
                    REQUIRE(b.index == nextBlock_, "block %d, expected %d", b.index, nextBlock_);
                    ++nextBlock_;
                },
                [this](const DownloadEnded& d) {
                    REQUIRE(inDownload_, "a download ended that did not begin");
                    inDownload_ = false;
                    REQUIRE(d.blocks == 0 || d.blocks == nextBlock_,
                            "%d blocks told at the end, %d reported", d.blocks, nextBlock_);
                },
                // Nothing to check of these as they come.
                [](const OneOf<PortOpening, PortOpened, SearchStarted, SwitchOnLogger,
                               OldLoggerFound, DirectTransferFound, RecordIncomplete, NoLogger,
                               Synchronised, HeaderIncomplete, RecordWritten, WriteFinished,
                               Cancelled, ReceiveQueueFull, TraceStopped> auto&) {},
                // The worker's alone: the target runs the session itself.
                [](const OneOf<Blocks, CommandFinished> auto&) {},
            },
            r);
    }
    void downloaded(const DownloadResult& r) const {
        if (!r.synchronised) return;
        const Recording& rec = r.recording;
        REQUIRE(rec.lastBlock >= 0 && rec.lastBlock < MaxBlocks, "LastBlock %d", rec.lastBlock);
        REQUIRE(int(rec.blocks.size()) == rec.lastBlock + 1, "%zu blocks for LastBlock %d",
                rec.blocks.size(), rec.lastBlock);
        REQUIRE(nextBlock_ == rec.lastBlock + 1, "%d blocks reported for LastBlock %d", nextBlock_,
                rec.lastBlock);
        checkAgainstTheLine(r);
    }

  private:
    // The blocks kept are the first blocks of what came after the marker and the header, byte
    // for byte: none made up, none shifted. A silence ends the download only when no byte came
    // for longer than a pause, so a stream without one is kept whole.
    void checkAgainstTheLine(const DownloadResult& r) const {
        std::vector<uint8_t> came;
        for (size_t i = downloadReadsFrom_; i < port_.reads.size(); ++i)
            if (port_.reads[i].got) came.push_back(port_.reads[i].byte);
        size_t at = 0;
        while (at < came.size() && came[at] != StartMarker)
            ++at;
        REQUIRE(at + 1 + HeaderSize <= came.size(), "blocks kept without a whole header");
        const uint8_t* head = came.data() + at + 1;
        REQUIRE(r.recording.header.flags == head[0] && r.recording.header.rate == head[1] &&
                    r.recording.header.countHi == head[2] && r.recording.header.countLo == head[3],
                "the header differs from the bytes that came");
        const uint8_t flags = head[0];
        const size_t size = size_t(r.recording.header.blockSize());
        const uint8_t* data = head + HeaderSize;
        const size_t after = came.size() - (at + 1 + HeaderSize);
        const size_t kept = r.recording.blocks.size();
        REQUIRE(after >= kept * size, "%zu blocks of %zu bytes from %zu bytes", kept, size, after);
        for (size_t k = 0; k < kept; ++k)
            REQUIRE(r.recording.blocks[k] == blockOnTheLine(data + k * size, flags),
                    "block %zu is not the block that came", k);
        const size_t rest = after - kept * size;
        if (r.endedBySilence) {
            REQUIRE(rest == size_t(r.cutBlockBytes) && rest < size,
                    "%zu bytes after the last block, %d told as cut", rest, r.cutBlockBytes);
            const std::optional<int64_t> next = port_.nextArrival();
            REQUIRE(!next || *next > port_.now, "the end was declared with a byte waiting");
        } else if (r.failure.isEmpty() && !r.cancelled) {
            REQUIRE(rest == 0, "%zu bytes read past the last block", rest);
        } else {
            REQUIRE(size == 0 || rest < size, "a whole block of %zu bytes dropped", rest);
        }
    }

    const ScriptedPort& port_;
    size_t downloadReadsFrom_ = 0;
    int nextBlock_ = -1;
    bool inDownload_ = false;
};

struct Harness {
    bool trace = false; // WOLKENBUCH_FUZZ_TRACE=1: what each command did, for a crash's input
    Timeline line;
    size_t nextPart = 0;
    bool faultInjected = false;
    std::optional<int64_t> cancelIn; // the next command is cancelled this long after its start
    ScriptedPort* port = nullptr;
    std::unique_ptr<Checks> checks;
    std::unique_ptr<LoggerSession> session;
    uint64_t command = 0;

    // What the window would hold: the flight, the range, the channel boxes and the rate item.
    Recording recording;
    RangeSelection range{0, ChartWidth, 0, 0};
    ChannelChoice choice;
    int rateItem = -1;

    void activate(const Part& part) {
        const int64_t start = port->now;
        for (const Part::Item& item : part.bytes)
            port->at(start + item.at, {item.byte});
        if (part.failRead >= 0) {
            port->failReadAt = static_cast<int>(port->reads.size()) + part.failRead;
            faultInjected = true;
        }
        if (part.failWrite >= 0) {
            port->failWriteAt = static_cast<int>(port->writes.size()) + part.failWrite;
            faultInjected = true;
        }
        if (part.stuckOutput > 0) {
            port->stuckOutputCount = part.stuckOutput;
            faultInjected = true;
        }
        if (part.framing) port->errorsAfterEmptyRead = FramingError;
    }

    void start(Timeline t) {
        line = std::move(t);
        nextPart = 0;
        faultInjected = false;
        cancelIn.reset();
        recording = Recording{};
        range = {0, ChartWidth, 0, 0};
        choice = ChannelChoice{};
        rateItem = -1;
        port = new ScriptedPort;
        checks = std::make_unique<Checks>(*port);
        port->onWrite = [this](ScriptedPort&, uint8_t byte) {
            if (nextPart < line.parts.size() && line.parts[nextPart].trigger == byte)
                activate(line.parts[nextPart++]);
        };
        session = std::make_unique<LoggerSession>(std::unique_ptr<SerialDevice>(port), *checks);
        if (!line.parts.empty() && line.parts[0].trigger < 0) activate(line.parts[nextPart++]);
    }

    void finish() {
        session.reset();
        checks.reset();
        port = nullptr;
    }

    // The export's bytes: only digits, ";" and CR LF; a header of seven values whose third is
    // the number of blocks downloaded, then one line of seven values per block of the range.
    void checkCsv(const std::string& text, int lines, int blocks) const {
        int lineNo = 0;
        int value = 0;
        long long number = -1;
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c >= '0' && c <= '9') {
                number = (number < 0 ? 0 : number * 10) + (c - '0');
                REQUIRE(number <= 65535, "line %d: value too large", lineNo);
            } else if (c == ';') {
                REQUIRE(number >= 0, "line %d: empty value", lineNo);
                const long long max =
                    lineNo == 0 ? (value == 2 ? MaxBlocks : 255) : (value < 3 ? 4095 : 255);
                REQUIRE(number <= max, "line %d value %d: %lld", lineNo, value, number);
                if (lineNo == 0 && value == 2)
                    REQUIRE(number == blocks, "header counts %lld blocks, not %d", number, blocks);
                number = -1;
                ++value;
            } else if (c == '\r') {
                REQUIRE(i + 1 < text.size() && text[i + 1] == '\n', "line %d: CR without LF",
                        lineNo);
                REQUIRE(number < 0 && value == 7, "line %d: %d values", lineNo, value);
                ++i;
                ++lineNo;
                value = 0;
            } else {
                REQUIRE(false, "line %d: byte 0x%02X", lineNo, static_cast<unsigned char>(c));
            }
        }
        REQUIRE(number < 0 && value == 0, "the last line has no CR LF");
        REQUIRE(lineNo == lines, "%d lines instead of %d", lineNo, lines);
    }

    void checkInvariants(const char* after) const {
        REQUIRE(recording.lastBlock >= 0 && recording.lastBlock <= MaxBlocks - 1,
                "%s: LastBlock %d", after, recording.lastBlock);
        REQUIRE(0 <= range.selectionStart && range.selectionStart <= range.selectionEnd &&
                    range.selectionEnd <= recording.lastBlock,
                "%s: range %d..%d of %d", after, range.selectionStart, range.selectionEnd,
                recording.lastBlock);
        REQUIRE(0 <= range.leftMarkerX && range.leftMarkerX < range.rightMarkerX &&
                    range.rightMarkerX <= ChartWidth,
                "%s: markers %d, %d", after, range.leftMarkerX, range.rightMarkerX);
        const ComTimeouts& t = session->port().timeouts;
        REQUIRE(t.readTotalConstant == NormalReadConstant &&
                    t.readTotalMultiplier == NormalReadMultiplier,
                "%s: read time-out left at %d + %d", after, t.readTotalConstant,
                t.readTotalMultiplier);
    }

    // Runs one command of the session the way the window does: errors end it, the window keeps
    // what it had.
    template <class F> void runCommand(F&& f) {
        const int64_t startedAt = port->now;
        std::optional<int64_t> cancelAt;
        if (cancelIn) cancelAt = startedAt + *cancelIn;
        cancelIn.reset();
        port->onRead = [this, cancelAt](ScriptedPort& p) {
            if (cancelAt && p.now >= *cancelAt) session->cancelCurrent();
        };
        checks->begin();
        session->beginCommand(++command);
        bool failed = false;
        Report::Outcome outcome;
        try {
            outcome = f();
        } catch (const Failure& e) {
            failed = true;
            if (trace) std::fprintf(stderr, "  error: %s\n", qPrintable(e.message()));
        }
        port->onRead = nullptr;
        REQUIRE(!failed || faultInjected, "an error without a fault");
        if (cancelAt && !faultInjected && port->now > *cancelAt)
            REQUIRE(port->now - *cancelAt <= 300, "the cancel at %lld took until %lld",
                    static_cast<long long>(*cancelAt), static_cast<long long>(port->now));
        if (checks->lastConfig) {
            choice = channelsShown(*checks->lastConfig);
            rateItem = rateItemForCode(checks->lastConfig->rate);
            checks->lastConfig.reset();
        }
        const DownloadResult* download = downloadOf(outcome);
        if (download) checks->downloaded(*download);
        if (download && download->synchronised) {
            recording = download->recording;
            range.selectionStart = 0;
            range.selectionEnd = recording.lastBlock;
            checkCsv(csvText(recording, 0, recording.lastBlock), recording.lastBlock + 2,
                     recording.lastBlock + 1);
        }
    }

    void runOne(const uint8_t* c) {
        switch (c[0] % Ops) {
        case 0:
            runCommand([&] { return Report::Outcome(session->readConfiguration()); });
            break;
        case 1:
            runCommand([&] { return session->downloadCommand(); });
            break;
        case 2:
            session->reset();
            recording.lastBlock = 0;
            range = {0, ChartWidth, 0, 0};
            break;
        case 3: {
            static constexpr MarkerButton buttons[] = {MarkerButton::Left, MarkerButton::Right,
                                                       MarkerButton::Middle};
            const int x = (c[2] * 256 + c[3]) % ChartWidth;
            const MarkerMove m =
                clickMarker(range, buttons[c[1] % 3], x, recording.lastBlock, ChartWidth);
            if (m.moved)
                REQUIRE(m.draw.from <= m.draw.to && m.draw.to <= ChartWidth, "band %d..%d",
                        m.draw.from, m.draw.to);
            break;
        }
        case 4:
            if (!recording.blocks.empty())
                checkCsv(csvText(recording, range.selectionStart, range.selectionEnd),
                         range.selectionEnd - range.selectionStart + 2, recording.lastBlock + 1);
            break;
        case 5: {
            // A click on a channel box, with the telemetry rule.
            const int box = c[1] % 8;
            if (box == 7) {
                choice.telemetry = !choice.telemetry;
                if (choice.telemetry) {
                    choice.altitude = choice.speed = choice.ad2 = true;
                    choice.rc = {false, false, false, false};
                }
            } else if (!choice.telemetry) {
                bool* boxes[] = {&choice.rc[0],    &choice.rc[1], &choice.rc[2], &choice.rc[3],
                                 &choice.altitude, &choice.speed, &choice.ad2};
                *boxes[box] = !*boxes[box];
            }
            break;
        }
        case 6:
            rateItem = c[1] % RateItems;
            break;
        case 7:
            runCommand([&] {
                return Report::Outcome(session->writeConfiguration(
                    {composeConfigFlags(choice), rateCodeForItem(rateItem), 0, 0}));
            });
            break;
        case 8:
            runCommand([&] {
                ComSettings s = session->port().settings();
                if (c[1] & 1) s.port = QStringLiteral("COM%1").arg(c[1] % 16 + 1);
                s.baudRate = c[2] & 1 ? 115200 : 9600;
                session->applySettings(s);
                return Report::Outcome();
            });
            break;
        case 9:
            cancelIn = (c[1] * 256 + c[2]) % 10000;
            break;
        case 10:
            if (port->isOpen()) port->fireRx80Full();
            break;
        }
    }

    void run(const uint8_t* commands, int count) {
        const int64_t bound = readBound(line.byteCount);
        checkInvariants("start");
        for (int i = 0; i < count; ++i) {
            const size_t readsBefore = port->reads.size();
            runOne(commands + i * CommandBytes);
            const int64_t reads = static_cast<int64_t>(port->reads.size() - readsBefore);
            if (trace)
                std::fprintf(stderr,
                             "op %2d %3d %3d %3d  reads %lld, t=%lld ms, LastBlock %d, "
                             "range %d..%d, markers %d..%d\n",
                             commands[i * CommandBytes] % Ops, commands[i * CommandBytes + 1],
                             commands[i * CommandBytes + 2], commands[i * CommandBytes + 3],
                             static_cast<long long>(reads), static_cast<long long>(port->now),
                             recording.lastBlock, range.selectionStart, range.selectionEnd,
                             range.leftMarkerX, range.rightMarkerX);
            REQUIRE(reads <= bound, "command %d (op %d) took %lld reads, bound %lld", i,
                    commands[i * CommandBytes] % Ops, static_cast<long long>(reads),
                    static_cast<long long>(bound));
            checkInvariants("command");
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Harness h;
    h.trace = std::getenv("WOLKENBUCH_FUZZ_TRACE") != nullptr;
    const int wanted = data[0] % MaxCommands + 1;
    const size_t available = (size - 1) / CommandBytes;
    const int count = static_cast<int>(std::min<size_t>(static_cast<size_t>(wanted), available));
    const size_t lineStart = 1 + static_cast<size_t>(count) * CommandBytes;
    h.start(parseTimeline(data + lineStart, size - lineStart));
    h.run(data + 1, count);
    h.finish();
    return 0;
}
