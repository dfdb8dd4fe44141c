/*
 * Runs the logger commands read-config, write-config and download without a window. isCommandLine
 * decides from the raw arguments whether that is wanted. runCommandLine then parses and checks
 * them, so that a wrong call is refused before a session exists, loads the line settings and
 * passes a LoggerSession to runRead, runWrite or runDownload. The session reports to
 * ConsoleReport, which writes prompts and progress to standard error, while results go to standard
 * output. The outcome becomes an exit status; a Failure that leaves a command turns into
 * ExitPortError, and the port is closed after it too.
 */
#include "app/CommandLine.h"

#include "app/German.h"
#include "app/InterruptWatch.h"
#include "flightdata/CsvFormat.h"
#include "flightdata/ExportFile.h"
#include "flightdata/FlightFile.h"
#include "link/ComSettingsFile.h"
#include "link/LoggerSession.h"
#include "link/SettingsLocation.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <cstdio>
#include <optional>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// Used by isCommandLine alone. The dispatch in runCommandLine spells the names out again, so a new
// command has to be added there and in HelpText as well.
const char* const Commands[] = {"read-config", "write-config", "download"};

const QString HelpText = QStringLiteral(
    "Aufruf: wolkenbuch [BEFEHL] [OPTIONEN]\n"
    "\n"
    "Ohne Befehl öffnet Wolkenbuch sein Fenster. Mit einem Befehl arbeitet es ohne Fenster\n"
    "und ohne Bildschirm. Die Schnittstelle kommt aus loggerc.ini wie beim Fenster: aus dem\n"
    "Arbeitsordner, sonst aus ~/.config/wolkenbuch/.\n"
    "\n"
    "Befehle:\n"
    "  read-config                Konfiguration lesen: den Logger nach dem Aufruf\n"
    "                             einschalten (innerhalb von gut 8 Sekunden).\n"
    "  write-config --channels LISTE --interval ZEIT\n"
    "                             erst lesen, dann die Kanäle und die Abtastrate schreiben\n"
    "                             und zurücklesen.\n"
    "  download --output DATEI.csv [--from BLOCK] [--to BLOCK] [--force]\n"
    "                             die Aufzeichnung herunterladen und als CSV speichern.\n"
    "\n"
    "Optionen:\n"
    "  --port GERÄT               diese Schnittstelle statt der aus loggerc.ini\n"
    "                             (z. B. /dev/ttyUSB0 oder COM1)\n"
    "  --channels LISTE           mit Kommas getrennt: hoehe, speed, ad2, rc1, rc2, rc3, rc4;\n"
    "                             oder telemetrie allein\n"
    "  --interval ZEIT            0,15 s | 0,25 s | 0,5 s | 1 s | 5 s\n"
    "  -o, --output DATEI         die CSV-Datei des Downloads\n"
    "  --from BLOCK, --to BLOCK   nur diese Blöcke (ab 0 gezählt, beide eingeschlossen)\n"
    "  --force                    eine vorhandene Datei ersetzen\n"
    "  -h, --help                 diese Hilfe\n"
    "  -v, --version              die Version\n"
    "\n"
    "Rückgabewerte: 0 gelungen; 1 Fehler der Schnittstelle; 2 kein Logger gefunden oder keine\n"
    "Daten empfangen; 3 Palm-Pilot oder Tasten-Logger (bei download: Logger im\n"
    "Telemetrie-Modus); 64 falscher Aufruf; 65 Bereich passt nicht zur Aufzeichnung;\n"
    "73 Ausgabedatei nicht schreibbar oder schon vorhanden; 130 mit Strg+C abgebrochen\n"
    "(download speichert dann, was angekommen ist).\n");

// Flushed at once, so that standard output and standard error keep their order when both end up in
// the same place.
void out(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

void err(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

bool stderrIsTerminal() {
#ifdef Q_OS_UNIX
    return ::isatty(STDERR_FILENO);
#else
    // Without isatty the output counts as redirected: whole lines, no countdown and no bar redrawn
    // in place.
    return false;
#endif
}

// Returns the status so that a caller can report and leave in one statement.
int usage(const QString& text) {
    err(QStringLiteral("wolkenbuch: %1\nMehr mit: wolkenbuch --help\n").arg(text));
    return ExitUsage;
}

QString yesNo(bool b) {
    return b ? QStringLiteral("ja") : QStringLiteral("nein");
}

// The first line gives the four values as received, the rest their meaning: channelsShown decodes
// the flags, rateItemForCode turns the rate code into an index for the captions.
QString configurationText(const ConfigRecord& r) {
    const ChannelChoice c = channelsShown(r);
    QString t = QStringLiteral("Konfiguration empfangen : %1 %2 %3 %4\n")
                    .arg(int(r.flags))
                    .arg(int(r.rate))
                    .arg(int(r.countHi))
                    .arg(int(r.countLo));
    t += QStringLiteral("Telemetrie: %1\n").arg(yesNo(c.telemetry));
    t += QStringLiteral("Höhe:       %1\n").arg(yesNo(c.altitude));
    t += QStringLiteral("Speed:      %1\n").arg(yesNo(c.speed));
    t += QStringLiteral("AD2:        %1\n").arg(yesNo(c.ad2));
    // rc counts from 0 but the channels are named from 1, so rc[0] is printed as RC1.
    for (int i = 0; i < 4; ++i)
        t += QStringLiteral("RC%1:        %2\n").arg(i + 1).arg(yesNo(c.rc[size_t(i)]));
    t += QStringLiteral("Abtastrate: %1\n")
             .arg(QString::fromUtf8(RateItemCaptions[rateItemForCode(r.rate)]));
    t += QStringLiteral("Daten:      %1\n").arg(r.count());
    return t;
}

// What the session reports, as a user at a terminal wants to see it: the power-on prompt with
// the seconds left, the texts that tell what happens, and a progress bar of the download.
class ConsoleReport final : public SessionObserver {
  public:
    ConsoleReport() : terminal_(stderrIsTerminal()) {}

    void statusText(int panel, const QString& text) override {
        // Only the texts of panel 1 are printed; those for other panels are dropped.
        if (panel != 1) return;
        endLine();
        if (text.startsWith(QStringLiteral("Logger einschalten"))) {
            prompting_ = true;
            // On a terminal powerOnMark draws the prompt with its countdown. Redirected output
            // gets this one line instead, because powerOnMark then prints nothing.
            if (!terminal_)
                err(QStringLiteral("Logger einschalten (Wartezeit gut 8 Sekunden) ...\n"));
            return;
        }
        // The instruction to press a button of the window means nothing here, nor does the
        // result line, which is printed to standard output.
        if (text.startsWith(QStringLiteral("KONFIGURATION LESEN")) ||
            text.startsWith(QStringLiteral("Konfiguration empfangen")) ||
            text.endsWith(QStringLiteral("Datei nun speichern")))
            return;
        err(text + QLatin1Char('\n'));
    }
    void powerOnMark(int readsLeft) override {
        if (!prompting_ || !terminal_) return;
        // Each remaining read can take NormalReadConstant + NormalReadMultiplier milliseconds. If
        // that sum were 100, 45 reads left would show as 4,5 s.
        const double seconds = readsLeft * (NormalReadConstant + NormalReadMultiplier) / 1000.0;
        // The carriage return redraws the same line. The space at the end matters when the number
        // gets shorter: going from 10,0 to 9,9 it covers the old "s".
        err(QStringLiteral("\rLogger einschalten - noch %1 s ")
                .arg(QLocale(QLocale::German).toString(seconds, 'f', 1)));
        lineOpen_ = true;
    }
    void linkOpened() override {}
    void searchStarted() override {}
    // Each event that ends the wait for the logger clears prompting_, so that a later mark does
    // not bring the countdown back.
    void loggerNotFound() override { prompting_ = false; }
    void configurationReceived(const ConfigRecord&) override { prompting_ = false; }
    void downloadStarted() override { prompting_ = false; }
    void headerReceived(const DownloadHeader& header) override {
        header_ = header;
        total_ = header.announcedBlocks();
        blocks_ = 0;
        clock_.start();
        // Far enough in the past that the first block is shown at once, even at 0 ms and with the
        // interval of 1000 ms.
        lastShown_ = -1000;
    }
    void blockReceived(int index, const DataBlock&) override {
        blocks_ = index + 1;
        const qint64 now = clock_.elapsed();
        // Limits the output to about ten updates a second on a terminal and one line a second in
        // redirected output, however fast the blocks arrive.
        if (now - lastShown_ >= (terminal_ ? 100 : 1000)) {
            showProgress();
            lastShown_ = now;
        }
    }
    void downloadFinished(const DownloadResult& result) override {
        // Shows the final count, which the time limit in blockReceived may have skipped.
        if (result.synchronised) showProgress();
        endLine();
        // Kept for runDownload, which has no return value to work with when downloadCommand
        // throws.
        lastDownload = result;
    }
    void recordWritten() override {}
    void writeFinished() override {}
    void receiveQueueWarning() override {
        endLine();
        err(QStringLiteral("Warnung: Puffer der COM-Schnittstelle 80% übergelaufen!\n"));
    }

    // The last download reported, also one that a failure ended.
    std::optional<DownloadResult> lastDownload;

    // Ends a countdown or bar that was left without a newline, so that the next message starts on
    // its own line. With no line open it does nothing, so callers need not check.
    void endLine() {
        if (lineOpen_) err(QStringLiteral("\n"));
        lineOpen_ = false;
    }

  private:
    void showProgress() {
        const double seconds = double(clock_.elapsed()) / 1000.0;
        // The first call can come within the first millisecond; a rate of 0 then avoids a division
        // by zero.
        const double rate = seconds > 0 ? blocks_ * header_.blockSize() / seconds : 0;
        const QString speed =
            QStringLiteral("%1 Byte/s").arg(QLocale(QLocale::German).toString(rate, 'f', 0));
        QString line;
        if (total_) {
            constexpr int Width = 30;
            // With 50 of 200 blocks, 50 * 30 / 200 gives 7 marks and 23 dots. The 64-bit product
            // cannot overflow, max() covers an announced count of 0, and min() keeps the number of
            // dots from going negative when more blocks arrive than were announced.
            const int filled =
                std::min(Width, int(int64_t(blocks_) * Width / std::max(1, *total_)));
            line = QStringLiteral("[%1%2] %3/%4 Blöcke  %5")
                       .arg(QString(filled, QLatin1Char('#')),
                            QString(Width - filled, QLatin1Char('.')))
                       .arg(blocks_)
                       .arg(*total_)
                       .arg(speed);
        } else {
            line = QStringLiteral("%1 Blöcke  %2").arg(blocks_).arg(speed);
        }
        if (terminal_) {
            // The two spaces cover what is left of a longer previous line, for instance when the
            // speed loses a digit.
            err(QLatin1Char('\r') + line + QStringLiteral("  "));
            lineOpen_ = true;
        } else {
            err(line + QLatin1Char('\n'));
        }
    }

    const bool terminal_;
    // True from the power-on text until the wait for the logger ends; powerOnMark draws only in
    // between.
    bool prompting_ = false;
    bool lineOpen_ = false;
    DownloadHeader header_;
    // Empty when the header announces no number; the progress is then a plain count without a bar.
    std::optional<int> total_;
    int blocks_ = 0;
    QElapsedTimer clock_;
    // Time of the last progress output, in milliseconds on clock_, which restarts with each
    // header.
    qint64 lastShown_ = 0;
};

// Gives no value for an unknown name or for telemetrie combined with other channels. Case and
// surrounding spaces do not matter and empty parts are skipped, so "RC1,, rc2" selects two
// channels.
std::optional<ChannelChoice> parseChannels(const QString& list) {
    ChannelChoice c;
    bool telemetry = false, channels = false;
    for (const QString& raw : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = raw.trimmed().toLower();
        if (name == QStringLiteral("telemetrie")) {
            telemetry = true;
            continue;
        }
        channels = true;
        if (name == QStringLiteral("hoehe") || name == QStringLiteral("höhe"))
            c.altitude = true;
        else if (name == QStringLiteral("speed"))
            c.speed = true;
        else if (name == QStringLiteral("ad2"))
            c.ad2 = true;
        else if (name.size() == 3 && name.startsWith(QStringLiteral("rc")) && name[2] >= u'1' &&
                 name[2] <= u'4')
            c.rc[size_t(name[2].unicode() - u'1')] = true;
        else
            return std::nullopt;
    }
    // Checked after the loop, so that the order of the names makes no difference.
    if (telemetry && channels) return std::nullopt;
    if (telemetry) {
        // Checking "Telemetrie" checks Höhe, Speed and AD2 and clears the receiver channels.
        c = ChannelChoice{};
        c.telemetry = c.altitude = c.speed = c.ad2 = true;
    }
    return c;
}

// Brings the input into the form of the captions without their unit: "0.5 s", "0,5s" and "0.5" all
// become "0,5". The result is the index of the rate item, not the logger's code; runWrite converts
// it with rateCodeForItem.
std::optional<int> parseInterval(QString text) {
    text = text.trimmed();
    if (text.endsWith(QLatin1Char('s'))) text.chop(1);
    text = text.trimmed().replace(QLatin1Char('.'), QLatin1Char(','));
    for (int i = 0; i < RateItems; ++i) {
        QString caption = QString::fromUtf8(RateItemCaptions[i]);
        caption.chop(2); // " s"
        if (text == caption) return i;
    }
    return std::nullopt;
}

// Accepts 0 to MaxBlocks - 1. Whether the block exists in the recording is known only after the
// download, so runDownload checks that.
std::optional<int> parseBlock(const QString& text) {
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok && n >= 0 && n < MaxBlocks ? std::optional<int>(n) : std::nullopt;
}

// The line settings as the window would take them, with the port replaced when one is given.
std::optional<ComSettings> lineSettings(const QCommandLineParser& p, int& status) {
    ComSettings s;
    // 110 serves as the mark for "no rate in the file". A file that does say 110 therefore ends up
    // at 9600 too.
    s.baudRate = 110;
    const QString file = SettingsLocation().readPath();
    if (!file.isEmpty()) loadComSettings(file, s);
    if (s.baudRate == 110) s.baudRate = 9600; // the window's preset when the file has none
    if (p.isSet(QStringLiteral("port"))) {
        const QString port = parsePortName(p.value(QStringLiteral("port")));
        if (port.isEmpty()) {
            // status is set only on this path; the caller returns it when it gets no settings.
            status = usage(QStringLiteral("„%1“ ist kein Name einer Schnittstelle.")
                               .arg(p.value(QStringLiteral("port"))));
            return std::nullopt;
        }
        s.port = port;
    }
    return s;
}

// Turns the outcome of a read into its message and exit status. runWrite uses it for both the
// first read and the read-back, and runDownload for a logger that was not detected, so the wording
// and the codes agree between the commands.
int readEnd(const ReadResult& r, LoggerSession& session) {
    switch (r.outcome) {
    case ReadOutcome::Configuration:
        out(configurationText(session.config()));
        return ExitOk;
    case ReadOutcome::NoLogger:
        err(QStringLiteral("Kein Logger gefunden: Ist er angeschlossen und wurde er nach dem "
                           "Aufruf eingeschaltet? Stimmt die Schnittstelle (%1)?\n")
                .arg(session.port().settings().port));
        return ExitNoLogger;
    case ReadOutcome::Cancelled:
        err(QStringLiteral("Abgebrochen.\n"));
        return ExitInterrupted;
    case ReadOutcome::DirectTransfer:
        err(QStringLiteral("Ein Palm-Pilot oder Tasten-Logger sendet seine Daten ohne "
                           "Konfiguration; lesen Sie sie mit: wolkenbuch download --output "
                           "DATEI.csv\n"));
        return ExitWrongLogger;
    }
    return ExitOk;
}

// Refuses an output file before anything is downloaded; empty when it may be written.
QString outputProblem(const QString& path, bool force) {
    const QFileInfo info(path);
    // Comes before the test for an existing file, so that --force is not suggested for a folder.
    if (info.isDir()) return QStringLiteral("„%1“ ist ein Ordner.").arg(path);
    if (info.exists() && !force)
        return QStringLiteral("„%1“ gibt es schon; mit --force wird die Datei ersetzt.").arg(path);
    if (info.exists() && !info.isWritable())
        return QStringLiteral("„%1“ darf nicht geschrieben werden.").arg(path);
    // For a bare name such as flug.csv, absolutePath() gives the working directory, so that is the
    // folder tested. It has to be writable even when an existing file is to be replaced.
    const QFileInfo dir(info.absolutePath());
    if (!dir.isDir()) return QStringLiteral("Den Ordner „%1“ gibt es nicht.").arg(dir.filePath());
    if (!dir.isWritable())
        return QStringLiteral("In den Ordner „%1“ darf nicht geschrieben werden.")
            .arg(dir.filePath());
    return {};
}

int runRead(LoggerSession& session) {
    return readEnd(session.readConfiguration(false), session);
}

int runWrite(LoggerSession& session, const ChannelChoice& channels, int item) {
    const ReadResult first = session.readConfiguration(false);
    // Nothing is written unless the first read brought a configuration. Any other outcome is
    // reported just as read-config would do it.
    if (first.outcome != ReadOutcome::Configuration) return readEnd(first, session);
    const ConfigRecord record{composeConfigFlags(channels), rateCodeForItem(item), 0, 0};
    // The write clears the output queue first. In the window the user takes seconds to choose;
    // here the write would follow at once and take the read's answer off the line before the
    // logger has it all (a pseudo-terminal or a USB adapter does not count it as queued).
    const int baud = std::max(1, session.port().settings().baudRate);
    // Ten bits on the line per byte, converted to milliseconds, plus 200 ms in reserve. An answer
    // of 96 bytes at 9600 baud would need 100 ms, so the wait would be 300 ms.
    QThread::msleep(unsigned(ConfigAnswerCount * 10 * 1000 / baud + 200));
    err(QStringLiteral("Schreibe %1 %2 0 0 ...\n").arg(int(record.flags)).arg(int(record.rate)));
    return readEnd(session.writeConfiguration(record, false), session);
}

// Downloads, archives the whole recording and then writes the chosen blocks as CSV. Archiving
// comes before the range check, so a range that does not fit still leaves the complete recording
// in the archive, provided archiving succeeds.
int runDownload(LoggerSession& session, const ConsoleReport& report, const QString& output,
                std::optional<int> from, std::optional<int> to) {
    std::optional<DownloadResult> result;
    try {
        result = session.downloadCommand();
    } catch (const PortError&) {
        // A line that failed in the middle leaves the whole blocks before the failure: they are
        // archived and written like any download, and the failure is reported after them.
        if (!report.lastDownload || report.lastDownload->failure.isEmpty()) throw;
        // downloadFinished stored this result before the exception arrived. If there is none that
        // names a failure, the throw above passes the error on to runCommandLine.
        result = report.lastDownload;
    }
    if (!result) {
        // No result has two causes: the logger was not detected, which includes a cancelled
        // search, or it was detected but is in telemetry mode.
        if (session.detectFailed())
            return readEnd({session.cancelled() ? ReadOutcome::Cancelled : ReadOutcome::NoLogger,
                            std::nullopt},
                           session);
        err(QStringLiteral("Der Logger ist im Telemetrie-Modus und hat keine Aufzeichnung zum "
                           "Herunterladen. Schalten Sie die Telemetrie ab (write-config).\n"));
        return ExitWrongLogger;
    }
    // No data was recognised, so there is nothing to archive or write and the function ends here.
    if (!result->synchronised) {
        err(result->cancelled ? QStringLiteral("Abgebrochen, bevor Daten kamen.\n")
                              : QStringLiteral("keine Daten empfangen: Der Logger hat keine "
                                               "Aufzeichnung gesendet.\n"));
        return result->cancelled ? ExitInterrupted : ExitNoLogger;
    }
    const Recording& r = result->recording;
    const std::optional<int> announced = r.header.announcedBlocks();
    out(QStringLiteral("%1 Blöcke empfangen, %2 angekündigt\n")
            .arg(r.blockCount())
            .arg(announced ? QString::number(*announced) : QStringLiteral("keine Anzahl")));
    // Also said after a cancelled or failed download. Without an announced number a short transfer
    // cannot be told from a complete one here.
    if (announced && r.blockCount() < *announced)
        out(QStringLiteral("Die Übertragung endete vorzeitig.\n"));
    try {
        out(QStringLiteral("Archiviert: %1\n")
                .arg(archiveRecording(r, QDateTime::currentDateTime())));
    } catch (const Failure& e) {
        // Only reported: the CSV file is still written and the exit status does not change.
        err(QStringLiteral("Nicht archiviert: %1\n").arg(e.message()));
    }
    // A missing option means that end of the recording: with blocks 0 to 99, --from 40 alone gives
    // 40 to 99. first <= last holds once the range check passes, because runCommandLine has
    // compared two given numbers.
    const int first = from.value_or(0);
    const int last = to.value_or(r.lastBlock);
    // A cancelled download is still saved. Its status stands unless the range, the writing or the
    // line gives a different one below.
    int status = result->cancelled ? ExitInterrupted : ExitOk;
    // A range that reaches past the end is refused as a whole, not shortened: with 99 as the last
    // block, --to 120 saves nothing.
    if (first > r.lastBlock || last > r.lastBlock) {
        err(QStringLiteral("Der Bereich %1 bis %2 passt nicht zur Aufzeichnung (Blöcke 0 bis "
                           "%3); nichts gespeichert.\n")
                .arg(first)
                .arg(last)
                .arg(r.lastBlock));
        status = ExitBadRange;
    } else {
        try {
            writeExportFile(output, csvText(r, first, last));
            out(QStringLiteral("Gespeichert: %1 (Blöcke %2 bis %3)\n")
                    .arg(output)
                    .arg(first)
                    .arg(last));
        } catch (const Failure& e) {
            err(e.message() + QLatin1Char('\n'));
            status = ExitCannotCreate;
        }
    }
    // A failed line is what ended the download, whatever became of the file.
    if (!result->failure.isEmpty()) {
        err(result->failure + QLatin1Char('\n'));
        return ExitPortError;
    }
    return status;
}

} // namespace

// Works on the raw arguments and needs no application object; runCommandLine creates its own.
bool isCommandLine(int argc, char** argv) {
    // A word in front is meant as a command: a misspelt one is reported, not taken for the
    // window (the window itself takes no words, only Qt's own options).
    if (argc > 1 && argv[1][0] != '-') return true;
    // Looks at every argument, so a command is also found behind Qt's own options, as in
    // "-platform offscreen download".
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        for (const char* c : Commands)
            if (a == c) return true;
        if (a == "-h" || a == "--help" || a == "-v" || a == "--version") return true;
        // An option of the commands without its command is reported too, not ignored.
        for (const char* o :
             {"--port", "--channels", "--interval", "--output", "--from", "--to", "--force", "-o"})
            if (a == o || a.startsWith(QByteArray(o) + '=')) return true;
    }
    return false;
}

int runCommandLine(int argc, char** argv) {
    // A core application needs no display, so the commands also run on a machine without one.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("wolkenbuch"));
    loadGermanTranslations(app);
    QCoreApplication::setApplicationVersion(QStringLiteral(WOLKENBUCH_VERSION));

    QCommandLineParser p;
    // The descriptions of the options stay empty because --help prints HelpText, not the help the
    // parser would generate.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, {});
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, {});
    const QCommandLineOption port(QStringLiteral("port"), {}, QStringLiteral("GERÄT"));
    const QCommandLineOption channels(QStringLiteral("channels"), {}, QStringLiteral("LISTE"));
    const QCommandLineOption interval(QStringLiteral("interval"), {}, QStringLiteral("ZEIT"));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")}, {},
                                    QStringLiteral("DATEI"));
    const QCommandLineOption fromOpt(QStringLiteral("from"), {}, QStringLiteral("BLOCK"));
    const QCommandLineOption toOpt(QStringLiteral("to"), {}, QStringLiteral("BLOCK"));
    const QCommandLineOption force(QStringLiteral("force"));
    p.addOptions({help, version, port, channels, interval, output, fromOpt, toOpt, force});
    p.addPositionalArgument(QStringLiteral("befehl"), {});
    // parse() returns an error to this function, whereas process() would print its own message and
    // exit with its own status.
    if (!p.parse(QCoreApplication::arguments())) return usage(p.errorText());
    // Help and version come before the check for a command, so both work without one.
    if (p.isSet(help)) {
        out(HelpText);
        return ExitOk;
    }
    if (p.isSet(version)) {
        out(QStringLiteral("wolkenbuch %1\n").arg(QStringLiteral(WOLKENBUCH_VERSION)));
        return ExitOk;
    }
    const QStringList words = p.positionalArguments();
    if (words.size() != 1) return usage(QStringLiteral("Genau ein Befehl wird erwartet."));
    const QString command = words.first();

    std::optional<ChannelChoice> choice;
    // item and choice are set only for write-config, which returns early when either is missing;
    // the dispatch below relies on that when it dereferences them.
    std::optional<int> item, from, to;
    if (command == QStringLiteral("write-config")) {
        if (!p.isSet(channels) || !p.isSet(interval))
            return usage(QStringLiteral("write-config braucht --channels und --interval."));
        choice = parseChannels(p.value(channels));
        if (!choice)
            return usage(QStringLiteral("--channels: eine mit Kommas getrennte Liste aus hoehe, "
                                        "speed, ad2, rc1, rc2, rc3, rc4, oder telemetrie allein."));
        item = parseInterval(p.value(interval));
        if (!item)
            return usage(QStringLiteral("--interval: eine dieser Abtastraten: 0,15 s, 0,25 s, "
                                        "0,5 s, 1 s, 5 s."));
    } else if (command == QStringLiteral("download")) {
        if (!p.isSet(output)) return usage(QStringLiteral("download braucht --output DATEI.csv."));
        // Handles both options alike by writing through the pointer into from or to. An option
        // that is not given leaves its variable empty, which runDownload reads as the start or the
        // end of the recording.
        for (const auto& [opt, value] : {std::pair{&fromOpt, &from}, std::pair{&toOpt, &to}}) {
            if (!p.isSet(*opt)) continue;
            *value = parseBlock(p.value(*opt));
            if (!*value)
                return usage(QStringLiteral("--%1: eine Blocknummer von 0 bis %2.")
                                 .arg(opt->names().first())
                                 .arg(MaxBlocks - 1));
        }
        // Equal numbers are allowed and select a single block.
        if (from && to && *from > *to)
            return usage(QStringLiteral("--from darf nicht hinter --to liegen."));
        // Checked now so that a long download does not end at a file that cannot be created.
        // Writing can still fail later, and runDownload handles that itself.
        const QString problem = outputProblem(p.value(output), p.isSet(force));
        if (!problem.isEmpty()) {
            err(QStringLiteral("wolkenbuch: %1\n").arg(problem));
            return ExitCannotCreate;
        }
    } else if (command != QStringLiteral("read-config")) {
        return usage(QStringLiteral("Unbekannter Befehl „%1“.").arg(command));
    }

    int status = ExitOk;
    const std::optional<ComSettings> settings = lineSettings(p, status);
    if (!settings) return status;

    // Declared before the session that reports to it, so that it is destroyed after the session.
    ConsoleReport report;
    LoggerSession session(nullptr, report);
    try {
        session.applySettings(*settings);
        session.beginCommand(1);
        // The watch ends with the try block, before the port is closed, so its callback refers to
        // a session that still exists.
        const InterruptWatch watch([&] { session.cancelCurrent(); });
        if (command == QStringLiteral("read-config"))
            status = runRead(session);
        else if (command == QStringLiteral("write-config"))
            status = runWrite(session, *choice, *item);
        else
            status = runDownload(session, report, p.value(output), from, to);
    } catch (const Failure& e) {
        // Failure can strike in the middle of a countdown or bar; the message then starts on a
        // fresh line.
        report.endLine();
        err(e.message() + QLatin1Char('\n'));
        status = ExitPortError;
    }
    // Reached after a normal end and after a caught Failure alike.
    session.port().close();
    return status;
}
