// The wire trace end to end against the virtual logger: what the command line and the window
// write of the same exchange, at the line's pace, and a trace file that cannot be written.
#include "app/common/ComSetupDialog.h"
#include "e2e/E2eSupport.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
struct TraceLine {
    double ms = 0;
    char kind = 0; // '<', '>' or '*'
    QByteArray bytes;
    QString words;
};

// The trace's lines after the first one of each run; one that does not parse fails the test.
std::vector<TraceLine> parse(const QString& path) {
    static const QRegularExpression form(QStringLiteral("^ *(\\d+\\.\\d) ([<>*]) (.*)$"));
    std::vector<TraceLine> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no trace at " << path.toStdString();
        return out;
    }
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        if (line.isEmpty() || line.startsWith(QStringLiteral("Wolkenbuch "))) continue;
        const QRegularExpressionMatch m = form.match(line);
        if (!m.hasMatch()) {
            ADD_FAILURE() << "not a trace line: " << line.toStdString();
            continue;
        }
        TraceLine t;
        t.ms = m.captured(1).toDouble();
        t.kind = m.captured(2).at(0).toLatin1();
        if (t.kind == '*') {
            t.words = m.captured(3);
        } else {
            const QStringList hex = m.captured(3).split(QLatin1Char(' '));
            EXPECT_LE(hex.size(), 16) << line.toStdString();
            for (const QString& h : hex)
                t.bytes.append(char(h.toUInt(nullptr, 16)));
        }
        out.push_back(t);
    }
    return out;
}

// All bytes of one direction, in order.
QByteArray bytesOf(const std::vector<TraceLine>& lines, char direction) {
    QByteArray all;
    for (const TraceLine& l : lines)
        if (l.kind == direction) all += l.bytes;
    return all;
}

QStringList wordsOf(const std::vector<TraceLine>& lines) {
    QStringList out;
    for (const TraceLine& l : lines)
        if (l.kind == '*') out << l.words;
    return out;
}

// The window's trace setting for one test, off again afterwards.
struct TraceOn {
    explicit TraceOn(const QString& file) { storeTraceSetting({true, file}); }
    ~TraceOn() { storeTraceSetting({}); }
};
} // namespace

// The command line's read: the four record bytes come in, the eleven answer bytes go out, and
// the trace ends with the result and the port's closing.
TEST(WireTraceE2E, ReadConfigShowsTheRecordInAndTheAnswerOut) {
    VirtualLogger vl(loggerArgs({"--record", "15,12,0,3"}));
    ASSERT_TRUE(vl.Started()) << vl.Error();
    CommandLine cl(QString::fromStdString(vl.DevicePath()));
    cl.run({QStringLiteral("read-config"), QStringLiteral("--trace"), QStringLiteral("t.txt")});
    EXPECT_EQ(cl.status, 0) << cl.report();
    const std::vector<TraceLine> t = parse(cl.path(QStringLiteral("t.txt")));
    EXPECT_EQ(bytesOf(t, '<'), QByteArray("\x0F\x0C\x00\x03", 4));
    EXPECT_EQ(bytesOf(t, '>'), QByteArray(11, '\xFF'));
    const QStringList words = wordsOf(t);
    ASSERT_GE(words.size(), 3);
    EXPECT_TRUE(words.first().startsWith(QStringLiteral("Schnittstelle %1 geöffnet: 115200 Baud")
                                             .arg(QString::fromStdString(vl.DevicePath()))))
        << joined(words);
    EXPECT_TRUE(words.contains(QStringLiteral("Keine Antwort in 200 ms (Einschalten)")))
        << joined(words);
    EXPECT_EQ(words.mid(words.size() - 2),
              (QStringList{"Ergebnis: Konfiguration 15 12 0 3", "Schnittstelle geschlossen"}));
    EXPECT_TRUE(cl.leftOnly({QStringLiteral("t.txt")}));
}

// A download's trace holds the request, the start marker, the header and every block byte, and
// its times are the line's: 960 bytes a second at 9600 baud.
TEST(WireTraceE2E, ADownloadsTraceHoldsEveryByteAtTheLinesPace) {
    QTemporaryDir out;
    const QString recording = out.filePath(QStringLiteral("recording.csv"));
    const int blocks = 200;
    VirtualLogger vl(loggerArgs({"--flags", "0x03", "--blocks", std::to_string(blocks), "--baud",
                                 "9600", "--dump-csv", recording.toStdString()}));
    ASSERT_TRUE(vl.Started()) << vl.Error();
    CommandLine cl(QString::fromStdString(vl.DevicePath()));
    cl.run({QStringLiteral("download"), QStringLiteral("-o"), QStringLiteral("f.csv"),
            QStringLiteral("--no-archive"), QStringLiteral("--trace"), QStringLiteral("t.txt")});
    EXPECT_EQ(cl.status, 0) << cl.report();
    const std::vector<TraceLine> t = parse(cl.path(QStringLiteral("t.txt")));
    const QByteArray sent = bytesOf(t, '>');
    EXPECT_TRUE(sent.endsWith(QByteArray(11, '\xFF') + 'S')) << sent.toHex(' ').toStdString();
    const QByteArray in = bytesOf(t, '<');
    const qsizetype marker = in.indexOf('\x01', 4); // after the record
    ASSERT_GE(marker, 0);
    const QByteArray stream = in.mid(marker + 1);
    // The header, then flags 0x03: the HighNibbles and the altitude's byte, two bytes a block.
    ASSERT_EQ(stream.size(), 8 + 2 * blocks);
    EXPECT_EQ(uchar(stream[0]), 0x03);
    // Every block byte as the saved file has it: the altitude of each block.
    const QList<QByteArray> csv = readFile(cl.path(QStringLiteral("f.csv"))).split('\n');
    ASSERT_EQ(csv.size(), blocks + 2);
    for (int k = 0; k < blocks; ++k) {
        const unsigned altitude = csv[k + 1].split(';')[0].toUInt();
        const unsigned fromTrace =
            (uchar(stream[8 + 2 * k]) & 0x0F) * 256u + uchar(stream[9 + 2 * k]);
        ASSERT_EQ(fromTrace, altitude) << "block " << k;
    }
    // The times are the line's: they never go back, and from the request to the last byte at
    // least as long passed as the line needs for the bytes that came after it (10 bits a byte at
    // 9600 baud). A busy machine may only make it longer.
    double previous = 0, request = -1, lastIn = -1;
    int bytesAfterRequest = 0;
    for (const TraceLine& l : t) {
        EXPECT_GE(l.ms, previous);
        previous = l.ms;
        if (l.kind == '>' && l.bytes.endsWith('S')) {
            request = l.ms;
            bytesAfterRequest = 0;
        } else if (l.kind == '<' && request >= 0) {
            bytesAfterRequest += int(l.bytes.size());
            lastIn = l.ms;
        }
    }
    ASSERT_GE(request, 0);
    EXPECT_EQ(bytesAfterRequest, 8 + int(in.size() - marker)); // the lead-in, then the rest
    const double lineMs = (bytesAfterRequest - 1) * 10 * 1000.0 / 9600;
    EXPECT_GE(lastIn - request, lineMs - 1) << bytesAfterRequest << " bytes";
    EXPECT_TRUE(wordsOf(t).contains(
        QStringLiteral("Ergebnis: %1 Datenblöcke empfangen, %1 angekündigt").arg(blocks)))
        << joined(wordsOf(t));
}

// The window with the setting on writes the same trace as the command line for the same
// exchange: the same bytes each way and the same words but for the waits, whose number goes by
// when the logger answers.
TEST(WireTraceE2E, TheWindowWritesTheSameTraceAsTheCommandLine) {
    QTemporaryDir dir;
    const QString windowTrace = dir.filePath(QStringLiteral("fenster.txt"));
    std::vector<TraceLine> fromWindow;
    {
        const TraceOn on(windowTrace);
        WindowOnLogger w(loggerArgs({"--record", "15,12,0,3"}));
        ASSERT_WINDOW_ON_LOGGER(w);
        EXPECT_TRUE(w.form().traceLabel->isVisible());
        EXPECT_EQ(w.form().traceLabel->text(), QStringLiteral("Protokoll: fenster.txt"));
        w.h->click(w.form().Startbutton);
        EXPECT_NO_BOXES(*w.h);
        w.h.reset(); // the port closes, and the trace ends
        fromWindow = parse(windowTrace);
    }
    VirtualLogger vl(loggerArgs({"--record", "15,12,0,3"}));
    ASSERT_TRUE(vl.Started()) << vl.Error();
    CommandLine cl(QString::fromStdString(vl.DevicePath()));
    cl.run({QStringLiteral("read-config"), QStringLiteral("--trace"), QStringLiteral("t.txt")});
    const std::vector<TraceLine> fromCommandLine = parse(cl.path(QStringLiteral("t.txt")));

    EXPECT_EQ(bytesOf(fromWindow, '<'), bytesOf(fromCommandLine, '<'));
    EXPECT_EQ(bytesOf(fromWindow, '>'), bytesOf(fromCommandLine, '>'));
    const auto withoutWaits = [](const std::vector<TraceLine>& t) {
        static const QRegularExpression device(QStringLiteral("/dev/pts/\\d+"));
        QStringList words;
        for (const QString& w : wordsOf(t))
            if (!w.startsWith(QStringLiteral("Keine Antwort")))
                words << QString(w).replace(device, QStringLiteral("DEV"));
        return words;
    };
    EXPECT_EQ(withoutWaits(fromWindow), withoutWaits(fromCommandLine));
}

// A trace file that cannot be written gives one message, and the download completes.
TEST(WireTraceE2E, AnUnwritableTraceGivesOneMessageAndTheDownloadCompletes) {
    const QString nowhere = QStringLiteral("/proc/wolkenbuch/t.txt");
    {
        VirtualLogger vl(loggerArgs({"--blocks", "50"}));
        ASSERT_TRUE(vl.Started()) << vl.Error();
        CommandLine cl(QString::fromStdString(vl.DevicePath()));
        cl.run({QStringLiteral("download"), QStringLiteral("-o"), QStringLiteral("f.csv"),
                QStringLiteral("--no-archive"), QStringLiteral("--trace"), nowhere});
        EXPECT_EQ(cl.status, 0) << cl.report();
        EXPECT_EQ(cl.err.count(QStringLiteral("Das Übertragungsprotokoll ")), 1) << cl.report();
        EXPECT_TRUE(cl.err.contains(QStringLiteral("Die Übertragung geht ohne Protokoll weiter.")));
        EXPECT_TRUE(cl.out.contains(QStringLiteral("50 Blöcke empfangen, 50 angekündigt")))
            << cl.report();
    }
    {
        const TraceOn on(nowhere);
        WindowOnLogger w(loggerArgs({"--blocks", "50"}));
        ASSERT_WINDOW_ON_LOGGER(w);
        w.h->click(w.form().LoggerButton);
        EXPECT_EQ(w.form().recording().blockCount(), 50);
        ASSERT_EQ(w.h->boxes.messages.size(), 1) << joined(w.h->boxes.messages);
        EXPECT_TRUE(
            w.h->boxes.messages[0].startsWith(QStringLiteral("Das Übertragungsprotokoll ")));
        EXPECT_TRUE(w.h->boxes.errors.isEmpty()) << joined(w.h->boxes.errors);
        EXPECT_TRUE(w.form().traceLabel->text().startsWith(QStringLiteral("Protokoll aus: ")));
    }
}
