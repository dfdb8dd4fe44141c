// Coverage-guided fuzzing of the window's commands: an arbitrary timeline of bytes and silences
// reaches the real handlers through the scripted serial port (simulated clock, no real waits),
// and after every command the promises of the program are checked.
//
// Input layout:
//   byte 0            number of commands: (byte % MaxCommands) + 1
//   4 bytes each      the commands: op, a, b, c (see RunOne)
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
// Commands run only when a user could click them: their control shown and enabled.

#include "app/Dialogs.h"
#include "app/Form1.h"
#include "flightdata/Download.h"
#include "link/ComSetupDialog.h"
#include "link/LinkProtocol.h"
#include "support/ScriptedPort.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int MaxCommands = 24;
constexpr int CommandBytes = 4;

#define REQUIRE(cond, ...)                                                                         \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "broken promise: %s: ", #cond);                                   \
            std::fprintf(stderr, __VA_ARGS__);                                                     \
            std::fprintf(stderr, "\n");                                                            \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

// One part of the timeline: scheduled at the start, or when the program writes Trigger.
struct Part {
    int Trigger = -1; // -1: from the start
    struct Item {
        int64_t At; // relative to the start of the part
        uint8_t Byte;
    };
    std::vector<Item> Bytes;
    int FailRead = -1;
    int FailWrite = -1;
    int StuckOutput = 0;
    bool Framing = false;
};

struct Timeline {
    std::vector<Part> Parts;
    size_t ByteCount = 0;
};

Timeline ParseTimeline(const uint8_t* p, size_t n) {
    Timeline t;
    t.Parts.emplace_back();
    int64_t at = 0;
    for (size_t i = 0; i < n;) {
        Part& part = t.Parts.back();
        const uint8_t c = p[i++];
        if (c < 0x80) {
            for (size_t k = 0; k <= c && i < n; ++k, ++at)
                part.Bytes.push_back({at, p[i++]});
        } else if (c < 0xF0) {
            at += (c - 0x7F) * 10;
        } else if (c == 0xF5) {
            part.Framing = true;
        } else if (c > 0xF5 || i == n) {
            // nothing
        } else {
            const uint8_t v = p[i++];
            switch (c) {
            case 0xF0:
                at += v * 250;
                break;
            case 0xF1:
                t.Parts.emplace_back();
                t.Parts.back().Trigger = v;
                at = 0;
                break;
            case 0xF2:
                part.FailRead = v;
                break;
            case 0xF3:
                part.FailWrite = v;
                break;
            case 0xF4:
                part.StuckOutput = v;
                break;
            }
        }
    }
    for (const Part& part : t.Parts)
        t.ByteCount += part.Bytes.size();
    return t;
}

// Each read either takes a byte of the timeline or finds the line silent. The silent reads of
// one click are bounded by the program's own limits: the drain ends with the first; the power-on
// wait gives up after PowerOnReads; an older logger after OldLoggerPairs pairs; the record's
// count and its realignment take three; the write's probe and its four echoes five; the download
// needs one to miss the marker and HeaderSize for the header; and a block goes on only when its
// last read got a byte, so each byte can follow at most eight silent reads, plus the nine of the
// final block. A click runs at most one write, two reads and one download.
int64_t ReadBound(size_t timelineBytes) {
    const int64_t bytes = static_cast<int64_t>(timelineBytes);
    const int64_t configRead = 1 + PowerOnReads + 1 + 2 * OldLoggerPairs + 3;
    const int64_t write = 1 + 4;
    const int64_t download = 1 + HeaderSize + 8 * bytes + 9;
    return bytes + write + 2 * configRead + download;
}

struct Harness {
    bool Trace = false; // WOLKENBUCH_FUZZ_TRACE=1: what each command did, for a crash's input
    QString Dir;
    std::unique_ptr<TForm1> Form;
    ScriptedPort* Port = nullptr;
    Timeline Line;
    size_t NextPart = 0;
    bool FaultInjected = false;
    QStringList Errors;
    QStringList Messages;
    QString SaveAnswer;
    int Saves = 0;

    void Activate(const Part& part) {
        const int64_t start = Port->Now;
        for (const Part::Item& item : part.Bytes)
            Port->At(start + item.At, {item.Byte});
        if (part.FailRead >= 0) {
            Port->FailReadAt = static_cast<int>(Port->Reads.size()) + part.FailRead;
            FaultInjected = true;
        }
        if (part.FailWrite >= 0) {
            Port->FailWriteAt = static_cast<int>(Port->Writes.size()) + part.FailWrite;
            FaultInjected = true;
        }
        if (part.StuckOutput > 0) {
            Port->StuckOutputCount = part.StuckOutput;
            FaultInjected = true;
        }
        if (part.Framing) Port->ErrorsAfterEmptyRead = ceFrame;
    }

    void Start(Timeline line) {
        Line = std::move(line);
        NextPart = 0;
        FaultInjected = false;
        Errors.clear();
        Messages.clear();
        AppState = TAppState{};
        auto port = std::make_unique<ScriptedPort>();
        Port = port.get();
        Port->OnWrite = [this](ScriptedPort&, uint8_t byte) {
            if (NextPart < Line.Parts.size() && Line.Parts[NextPart].Trigger == byte)
                Activate(Line.Parts[NextPart++]);
        };
        Form = std::make_unique<TForm1>(std::move(port));
        if (!Line.Parts.empty() && Line.Parts[0].Trigger < 0) Activate(Line.Parts[NextPart++]);
        CheckInvariants("start");
    }

    void Finish() {
        Form.reset();
        Port = nullptr;
        QCoreApplication::sendPostedEvents();
    }

    static bool Usable(QWidget* w, QWidget* window) {
        return w->isVisibleTo(window) && w->isEnabled();
    }

    void Click(QAbstractButton* b) {
        if (Usable(b, Form.get())) b->click();
    }

    void CheckInvariants(const char* after) const {
        const TAppState& s = AppState;
        REQUIRE(s.LastBlock >= 0 && s.LastBlock <= MaxBlocks - 1, "%s: LastBlock %d", after,
                s.LastBlock);
        REQUIRE(0 <= s.SelectionStart && s.SelectionStart <= s.SelectionEnd &&
                    s.SelectionEnd <= s.LastBlock,
                "%s: range %d..%d of %d", after, s.SelectionStart, s.SelectionEnd, s.LastBlock);
        REQUIRE(0 <= s.LeftMarkerX && s.LeftMarkerX < s.RightMarkerX &&
                    s.RightMarkerX <= Form->Image1->Width(),
                "%s: markers %d, %d", after, s.LeftMarkerX, s.RightMarkerX);
        REQUIRE(s.PlotStride % 2 != 0, "%s: PlotStride %d", after, s.PlotStride);
        REQUIRE(Form->ComPort1->Timeouts.ReadTotalConstant == NormalReadConstant &&
                    Form->ComPort1->Timeouts.ReadTotalMultiplier == NormalReadMultiplier,
                "%s: read time-out left at %d + %d", after,
                Form->ComPort1->Timeouts.ReadTotalConstant,
                Form->ComPort1->Timeouts.ReadTotalMultiplier);
        REQUIRE(!Form->Busy(), "%s: a command is still marked as running", after);
        REQUIRE(Errors.isEmpty() || FaultInjected, "%s: error box without a fault: %s", after,
                qPrintable(Errors.join(QLatin1Char('|'))));
    }

    // The file holds only digits, ";" and CR LF: a header of seven values whose third is the
    // number of blocks downloaded, then one line of seven values per block of the range.
    void CheckExport(const QString& path, int lines, int blocks) const {
        QFile f(path);
        REQUIRE(f.open(QIODevice::ReadOnly), "export %s missing", qPrintable(path));
        const QByteArray text = f.readAll();
        f.close();
        QFile::remove(path);
        int line = 0;
        int value = 0;
        long long number = -1;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c >= '0' && c <= '9') {
                number = (number < 0 ? 0 : number * 10) + (c - '0');
                REQUIRE(number <= 65535, "line %d: value too large", line);
            } else if (c == ';') {
                REQUIRE(number >= 0, "line %d: empty value", line);
                const long long max =
                    line == 0 ? (value == 2 ? MaxBlocks : 255) : (value < 3 ? 4095 : 255);
                REQUIRE(number <= max, "line %d value %d: %lld", line, value, number);
                if (line == 0 && value == 2)
                    REQUIRE(number == blocks, "header counts %lld blocks, not %d", number, blocks);
                number = -1;
                ++value;
            } else if (c == '\r') {
                REQUIRE(i + 1 < text.size() && text[i + 1] == '\n', "line %d: CR without LF", line);
                REQUIRE(number < 0 && value == 7, "line %d: %d values", line, value);
                ++i;
                ++line;
                value = 0;
            } else {
                REQUIRE(false, "line %d: byte 0x%02X", line, static_cast<unsigned char>(c));
            }
        }
        REQUIRE(number < 0 && value == 0, "the last line has no CR LF");
        REQUIRE(line == lines, "%d lines instead of %d", line, lines);
    }

    void Save(uint8_t how) {
        if (!Usable(Form->SaveButton, Form.get())) return;
        const QString good = QDir(Dir).filePath(QStringLiteral("flug%1.csv").arg(Saves++));
        switch (how % 4) {
        case 2:
            SaveAnswer = QDir(Dir).filePath(QStringLiteral("*.csv"));
            break;
        case 3:
            SaveAnswer.clear();
            break;
        default:
            SaveAnswer = good;
            break;
        }
        const TAppState before = AppState;
        const qsizetype errors = Errors.size();
        Form->SaveButton->click();
        const TAppState& s = AppState;
        REQUIRE(s.LastBlock == before.LastBlock && s.SelectionStart == before.SelectionStart &&
                    s.SelectionEnd == before.SelectionEnd && s.LeftMarkerX == before.LeftMarkerX &&
                    s.RightMarkerX == before.RightMarkerX &&
                    std::memcmp(s.DataBlocks.data(), before.DataBlocks.data(),
                                sizeof s.DataBlocks) == 0,
                "the export changed the download or the range");
        if (SaveAnswer == good) {
            REQUIRE(Errors.size() == errors, "export failed: %s", qPrintable(Errors.last()));
            CheckExport(good, s.SelectionEnd - s.SelectionStart + 2, s.LastBlock + 1);
        } else {
            REQUIRE(!QFile::exists(good), "a cancelled export wrote a file");
        }
    }

    void RunOne(const uint8_t* c) {
        TForm1& f = *Form;
        switch (c[0] % 11) {
        case 0:
            Click(f.Startbutton);
            break;
        case 1:
            Click(f.LoggerButton);
            break;
        case 2:
            Click(f.ResetButton1);
            break;
        case 3:
            if (f.Image1->isVisibleTo(&f)) {
                static constexpr Qt::MouseButton buttons[] = {Qt::LeftButton, Qt::RightButton,
                                                              Qt::MiddleButton};
                const int x = (c[2] * 256 + c[3]) % f.Image1->Width();
                emit f.Image1->MouseDown(buttons[c[1] % 3], x, c[3] % f.Image1->Height());
            }
            break;
        case 4:
            Save(c[1]);
            break;
        case 5: {
            QCheckBox* boxes[] = {f.CheckBox1, f.CheckBox2, f.CheckBox3, f.CheckBox4,
                                  f.CheckBox5, f.CheckBox6, f.CheckBox7, f.CheckBox8};
            Click(boxes[c[1] % 8]);
            break;
        }
        case 6:
            Click(f.RadioGroup1->Items[c[1] % f.RadioGroup1->Items.size()]);
            break;
        case 7:
            Click(f.SchreibButton1);
            break;
        case 8:
            Click(f.SetupButton);
            break;
        case 9:
            Click(f.ToolButton1);
            break;
        case 10:
            if (Port->isOpen()) Port->FireRx80Full();
            break;
        }
    }

    void Print(const uint8_t* c, int64_t reads) const {
        static const char* const names[] = {"Startbutton", "LoggerButton",   "ResetButton1",
                                            "Image1",      "SaveButton",     "CheckBox",
                                            "RadioGroup1", "SchreibButton1", "SetupButton",
                                            "ToolButton1", "Rx80Full"};
        const TAppState& s = AppState;
        std::fprintf(stderr,
                     "%-14s %3d %3d %3d  reads %lld, t=%lld ms | %s | %s | LastBlock %d, range "
                     "%d..%d, markers %d..%d | errors: %s | messages: %s\n",
                     names[c[0] % 11], c[1], c[2], c[3], static_cast<long long>(reads),
                     static_cast<long long>(Port->Now), qPrintable(Form->StatusBar1->Text(0)),
                     qPrintable(Form->StatusBar1->Text(1)), s.LastBlock, s.SelectionStart,
                     s.SelectionEnd, s.LeftMarkerX, s.RightMarkerX,
                     qPrintable(Errors.join(QLatin1Char('|'))),
                     qPrintable(Messages.join(QLatin1Char('|'))));
    }

    void Run(const uint8_t* commands, int count) {
        const int64_t bound = ReadBound(Line.ByteCount);
        for (int i = 0; i < count; ++i) {
            const size_t readsBefore = Port->Reads.size();
            RunOne(commands + i * CommandBytes);
            const int64_t reads = static_cast<int64_t>(Port->Reads.size() - readsBefore);
            if (Trace) Print(commands + i * CommandBytes, reads);
            REQUIRE(reads <= bound, "command %d (op %d) took %lld reads, bound %lld", i,
                    commands[i * CommandBytes] % 11, static_cast<long long>(reads),
                    static_cast<long long>(bound));
            CheckInvariants("command");
        }
    }
};

Harness* TheHarness = nullptr;
QTemporaryDir* ExportDir = nullptr;
bool OwnSettingsFile = false;
const QString SettingsFile = QStringLiteral("loggerc.ini");

void CleanUp() {
    delete TheHarness;
    TheHarness = nullptr;
    delete ExportDir;
    ExportDir = nullptr;
    if (OwnSettingsFile) QFile::remove(SettingsFile);
}

} // namespace

// The window reads and stores its settings in the current folder, and libFuzzer takes relative
// paths from there too, so the folder stays; a settings file is put there when there is none.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        // Qt wants one and says so on every start; a private folder keeps the output clean.
        const QByteArray runtime =
            QDir::temp().filePath(QStringLiteral("wolkenbuch-fuzz-runtime")).toLocal8Bit();
        QDir().mkpath(QString::fromLocal8Bit(runtime));
        QFile::setPermissions(QString::fromLocal8Bit(runtime), QFileDevice::ReadOwner |
                                                                   QFileDevice::WriteOwner |
                                                                   QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime);
    }
    static QApplication app(*argc, *argv);
    ExportDir = new QTemporaryDir(QDir::temp().filePath(QStringLiteral("wolkenbuch-fuzz-XXXXXX")));
    if (!ExportDir->isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        std::exit(1);
    }
    if (!QFile::exists(SettingsFile)) {
        QFile ini(SettingsFile);
        if (!ini.open(QIODevice::WriteOnly) ||
            ini.write("[ComPort1]\nPort=COM1\nBaudRate=9600\n") < 0) {
            std::fprintf(stderr, "cannot write loggerc.ini in the current folder\n");
            std::exit(1);
        }
        OwnSettingsFile = true;
    }
    TheHarness = new Harness;
    TheHarness->Dir = ExportDir->path();
    TheHarness->Trace = qEnvironmentVariableIntValue("WOLKENBUCH_FUZZ_TRACE") != 0;
    Dialogs().ErrorBox = [](QWidget*, const QString& t) { TheHarness->Errors << t; };
    Dialogs().ShowMessage = [](QWidget*, const QString& t) { TheHarness->Messages << t; };
    Dialogs().SaveFileName = [](QWidget*, const QString&, const QString&) {
        return TheHarness->SaveAnswer;
    };
    Dialogs().PrintSetup = [](QWidget*, QPrinter&) { return false; };
    SetupDialogRunner() = [](QWidget*, ComSettings&) { return false; };
    std::atexit(CleanUp);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int wanted = data[0] % MaxCommands + 1;
    const size_t available = (size - 1) / CommandBytes;
    const int count = static_cast<int>(std::min<size_t>(static_cast<size_t>(wanted), available));
    const size_t lineStart = 1 + static_cast<size_t>(count) * CommandBytes;
    Harness& h = *TheHarness;
    h.Start(ParseTimeline(data + lineStart, size - lineStart));
    h.Run(data + 1, count);
    h.Finish();
    return 0;
}
