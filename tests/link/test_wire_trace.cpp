// The wire trace: what goes over the line, line by line with the time of each run's first byte,
// and what happens besides in words; it never stops a command, and costs nothing while off.
#include "link/WireTrace.h"
#include "support/FileSystemFaults.h"
#include "support/SessionHarness.h"
#include "support/SystemNames.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace flighttest;

namespace {
QStringList lines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList out = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!out.isEmpty() && out.last().isEmpty()) out.removeLast();
    return out;
}

// A session on a scripted port whose trace goes to a file of the test's own.
struct TracedSession : SessionHarness {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("protokoll.txt"));
    std::vector<QString> stopped; // what TraceStopped said
    explicit TracedSession(const QString& file = {}) {
        if (!file.isEmpty()) path = file;
        session.setTrace(path, QStringLiteral("Wolkenbuch 9.9.9"));
        takeStops();
    }
    void takeStops() {
        for (const QString& e : log.events)
            if (e.startsWith(QStringLiteral("traceStopped "))) stopped.push_back(e.mid(13));
    }
    // The lines after the first, which names the program and the date.
    QStringList trace() const { return lines(path).mid(1); }
};
} // namespace

TEST(WireTrace, TheFirstLineNamesTheProgramAndTheDate) {
    TracedSession t;
    const QStringList all = lines(t.path);
    ASSERT_EQ(all.size(), 1);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^Wolkenbuch 9\\.9\\.9 – Übertragungsprotokoll vom "
                                          "\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d$"))
            .match(all[0])
            .hasMatch())
        << all[0].toStdString();
}

// A read as the line saw it, on the scripted port's clock: the waits that found nothing, the
// record coming in, the eleven answer bytes going out, and the result.
TEST(WireTrace, AReadShowsTheRecordInTheAnswerOutAndEveryWaitThatEndedEmpty) {
    TracedSession t;
    t.port->at(700, {15, 12, 0, 3});
    t.session.endCommand(t.session.readConfiguration(), {});
    t.session.port().close();
    EXPECT_EQ(t.trace(),
              (QStringList{
                  QStringLiteral("     0.0 * Schnittstelle %1 geöffnet: 9600 Baud, 8 Datenbits, "
                                 "keine Parität, 1 Stoppbit, Flusssteuerung keine")
                      .arg(defaultPortDevice()),
                  "   200.0 * Keine Antwort in 200 ms (Leitung leeren)",
                  "   200.0 * Empfangs- und Sendepuffer geleert",
                  "   400.0 * Keine Antwort in 200 ms (Einschalten)",
                  "   600.0 * Keine Antwort in 200 ms (Einschalten)",
                  "   700.0 < 0F 0C 00 03",
                  "   700.0 > FF FF FF FF FF FF FF FF FF FF FF",
                  "   700.0 * Ergebnis: Konfiguration 15 12 0 3",
                  "   700.0 * Schnittstelle geschlossen",
              }));
}

// A trace switched on while the port is open (the window's setup after a read) names the port and
// its settings and counts from its start; new line settings are written down too.
TEST(WireTrace, ATraceStartedOnAnOpenPortNamesItAndCountsFromThere) {
    SessionHarness h;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("protokoll.txt"));
    h.port->at(700, {15, 12, 0, 3});
    ASSERT_EQ(h.session.readConfiguration().outcome, ReadOutcome::Configuration);
    ASSERT_TRUE(h.session.port().connected());
    h.session.setTrace(path, QStringLiteral("Wolkenbuch 9.9.9"));
    h.port->pause(50);
    ComSettings s = h.session.port().settings();
    s.baudRate = 38400;
    h.session.port().setSettings(s);
    h.session.port().close();
    EXPECT_EQ(lines(path).mid(1),
              (QStringList{
                  QStringLiteral("     0.0 * Schnittstelle %1 war schon geöffnet, die Zeiten "
                                 "zählen ab hier: 9600 Baud, 8 Datenbits, keine Parität, 1 "
                                 "Stoppbit, Flusssteuerung keine")
                      .arg(defaultPortDevice()),
                  "    50.0 * Neue Einstellungen: 38400 Baud, 8 Datenbits, keine Parität, 1 "
                  "Stoppbit, Flusssteuerung keine",
                  "    50.0 * Schnittstelle geschlossen",
              }));
}

// A new trace file that cannot be opened ends the trace before: nothing more goes into the old
// file, as the message says.
TEST(WireTrace, ANewFileThatCannotBeOpenedEndsTheTraceBefore) {
    TracedSession t;
    t.session.setTrace(QDir::tempPath(), QStringLiteral("Wolkenbuch 9.9.9"));
    t.takeStops();
    ASSERT_EQ(t.stopped.size(), 1u);
    t.port->at(300, {15, 12, 0, 3});
    EXPECT_EQ(t.session.readConfiguration().outcome, ReadOutcome::Configuration);
    EXPECT_EQ(t.trace(), QStringList());
}

// Runs of bytes by direction, at most sixteen a line, each line with its first byte's time; an
// event ends a run.
TEST(WireTrace, RunsOfBytesByDirectionSixteenALine) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.txt"));
    int64_t clock = 0;
    {
        WireTrace t(path, QStringLiteral("W"), [&clock] { return clock; });
        ComSettings s;
        s.baudRate = 115200;
        t.opened(s, QStringLiteral("/dev/ttyUSB0"));
        clock = 812'449;
        for (uint8_t b : {uint8_t(0x0F), uint8_t(0x0C), uint8_t(0x00), uint8_t(0x03)})
            t.received(b);
        clock = 813'060;
        const uint8_t answer[3] = {0xFF, 0xFF, 0x53};
        t.sent(answer, 3);
        for (int i = 0; i < 20; ++i) {
            clock = 820'000 + i * 87;
            t.received(uint8_t(i));
        }
        t.timedOut(TraceWait::Block, 200);
        clock = 1'020'123;
        t.received(0xAB);
        t.lineErrors(FramingError | OverrunError, LineErrorCounts{3, 0, 1, 0});
        t.cancelled();
    }
    EXPECT_EQ(
        lines(path).mid(1).join(QLatin1Char('\n')).toStdString(),
        (QStringList{
             "     0.0 * Schnittstelle /dev/ttyUSB0 geöffnet: 115200 Baud, 8 Datenbits, keine "
             "Parität, 1 Stoppbit, Flusssteuerung keine",
             "   812.4 < 0F 0C 00 03",
             "   813.1 > FF FF 53",
             "   820.0 < 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F",
             "   821.4 < 10 11 12 13",
             "   821.7 * Keine Antwort in 200 ms (Datenblock)",
             "  1020.1 < AB",
             "  1020.1 * Leitungsfehler: Rahmenfehler, Überlauf (Zähler seit dem Öffnen: "
             "Rahmen 3, Parität 0, Überlauf 1, Break 0)",
             "  1020.1 * Abgebrochen",
         })
            .join(QLatin1Char('\n'))
            .toStdString());
}

// The download's result in words: complete, cancelled, cut by the line, or without data.
TEST(WireTrace, ACommandEndsWithItsResult) {
    DownloadResult complete;
    complete.synchronised = true;
    complete.recording = recordingOf(0xFF, 12, std::vector<DataBlock>(6));
    complete.recording.header.countLo = 9 * 6;
    DownloadResult cut = complete;
    cut.failure = QStringLiteral("Die Verbindung ist abgerissen.\nReadFile function failed");
    DownloadResult cancelled = complete;
    cancelled.cancelled = true;
    DownloadResult nothing;
    const struct {
        Report::Outcome outcome;
        QString error;
        const char* says;
    } cases[] = {
        {complete, {}, "Ergebnis: 6 Datenblöcke empfangen, 6 angekündigt"},
        {cancelled, {}, "Ergebnis: 6 Datenblöcke empfangen, 6 angekündigt, abgebrochen"},
        {cut,
         {},
         "Ergebnis: 6 Datenblöcke empfangen, 6 angekündigt, Leitung unterbrochen: Die Verbindung "
         "ist abgerissen. – ReadFile function failed"},
        {nothing, {}, "Ergebnis: keine Daten empfangen"},
        {ReadResult{.outcome = ReadOutcome::NoLogger}, {}, "Ergebnis: kein Logger gefunden"},
        {ReadResult{.outcome = ReadOutcome::Configuration, .record = {14, 29, 0, 0}},
         {},
         "Ergebnis: Konfiguration 14 29 0 0"},
        {ReadResult{.outcome = ReadOutcome::RecordIncomplete, .recordBytes = 3},
         {},
         "Ergebnis: Konfiguration unvollständig (3 von 4 Bytes)"},
        {std::monostate{}, QStringLiteral("Die Schnittstelle fehlt.\nUnable to open"),
         "Fehler: Die Schnittstelle fehlt. – Unable to open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        TracedSession t;
        t.session.endCommand(c.outcome, c.error);
        const QStringList got = t.trace();
        ASSERT_EQ(got.size(), 1);
        EXPECT_EQ(got[0], QStringLiteral("     0.0 * ") + QString::fromUtf8(c.says));
    }
}

// A download command's trace tells the download's result; one that its read ended has the read's
// bytes and waits, and no result. The next command's result is told again.
TEST(WireTrace, ADownloadCommandTellsOnlyADownloadsResult) {
    const auto results = [](const QStringList& trace) {
        return trace.filter(QStringLiteral(" * Ergebnis: "));
    };
    TracedSession t;
    t.session.beginCommand(1);
    t.session.endCommand(t.session.downloadCommand(), {}); // a silent line: no logger
    EXPECT_EQ(t.trace().filter(QStringLiteral("(Einschalten)")).size(), PowerOnReads);
    EXPECT_EQ(results(t.trace()), QStringList());

    t.session.beginCommand(2);
    t.port->at(t.port->now + 300, {15, 12, 0, 3});
    t.port->replyTo(DownloadRequest, header(0xFF, 12, 9 * 6) + blocks(6, 0xFF));
    t.session.endCommand(t.session.downloadCommand(), {});
    ASSERT_EQ(results(t.trace()).size(), 1);
    EXPECT_TRUE(results(t.trace())[0].endsWith(
        QStringLiteral("Ergebnis: 6 Datenblöcke empfangen, 6 angekündigt")));
}

// A trace file that cannot be written stops the trace with one report; the download goes on
// and keeps every block.
TEST(WireTrace, AFileThatCannotBeWrittenStopsTheTraceOnceAndNeverTheDownload) {
    QTemporaryDir disk;
    if (const std::string why = mountTmpfs(disk.path(), 0, "size=16k"); !why.empty())
        GTEST_SKIP() << why;
    const int blocks = 2000; // about 110 KB of trace
    TracedSession t(disk.filePath(QStringLiteral("protokoll.txt")));
    t.session.port().open();
    t.port->then(header(0xFF, 12, uint16_t(9 * blocks)) + flighttest::blocks(blocks, 0xFF));
    const DownloadResult r = t.session.download();
    t.session.endCommand(r, {});
    t.takeStops();
    EXPECT_EQ(r.recording.blockCount(), blocks);
    ASSERT_EQ(t.stopped.size(), 1u);
    EXPECT_TRUE(t.stopped[0].startsWith(QStringLiteral("Das Übertragungsprotokoll ")));
    EXPECT_TRUE(t.stopped[0].contains(QStringLiteral("Datenträger voll")));
    EXPECT_TRUE(
        t.stopped[0].endsWith(QStringLiteral("Die Übertragung geht ohne Protokoll weiter.")));

    // One that cannot even be made says so at once, and the session works without it.
    TracedSession folder(QDir::tempPath());
    ASSERT_EQ(folder.stopped.size(), 1u);
    folder.port->at(300, {15, 12, 0, 3});
    EXPECT_EQ(folder.session.readConfiguration().outcome, ReadOutcome::Configuration);
}
