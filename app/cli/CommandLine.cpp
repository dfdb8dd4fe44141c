/*
 * Runs the program without a window. isCommandLine() decides from the raw arguments whether it is
 * wanted; runCommandLine() then parses them, checks them against the tables of options and
 * commands, and either hands over to runLogbook() or runAnalyse() or talks to the logger. The
 * arguments are checked before a LoggerSession is made, so a mistyped call never touches the line.
 * The logger commands leave their result in a shared Report::Outcome, which closes the session's
 * command at the end, and return the exit code of the process.
 */
#include "app/cli/CommandLine.h"
#include "app/cli/CommandLineParts.h"
#include "app/cli/Console.h"
#include "app/cli/ConsoleReport.h"
#include "app/common/FlightLibrary.h"

#include "app/cli/InterruptWatch.h"
#include "app/common/German.h"
#include "app/common/SessionTexts.h"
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

#include <cmath>
#include <cstdio>
#include <optional>

namespace {

// The program as the user called it, for the commands the texts suggest: on Windows the
// console program beside the window's (wolkenbuch-cli).
QString calledAs() {
    // Needs the QCoreApplication to exist. Only the last suffix is dropped: wolkenbuch-cli.exe
    // gives wolkenbuch-cli.
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return name.isEmpty() ? QStringLiteral("wolkenbuch") : name;
}

// A folder as the help names it: where it is on this system, written as the system writes it.
QString shownFolder(const QString& folder) {
    // cleanPath() drops a trailing slash, so "/home/x" and "/home/x/" both end in exactly one
    // separator.
    return QDir::toNativeSeparators(QDir::cleanPath(folder) + QLatin1Char('/'));
}

// %1 is the settings folder, %2 the archive folder (used twice) and %3 the program's name. The
// options and commands described here are kept by hand beside the tables below; a change there
// needs one here.
const QString HelpText = QStringLiteral(
    "Aufruf: %3 [BEFEHL] [OPTIONEN]\n"
    "\n"
    "Ohne Befehl öffnet Wolkenbuch sein Fenster. Mit einem Befehl arbeitet es ohne Fenster\n"
    "und ohne Bildschirm. Die Schnittstelle kommt aus loggerc.ini wie beim Fenster: aus dem\n"
    "Arbeitsordner, sonst aus %1.\n"
    "\n"
    "Befehle:\n"
    "  read-config                Konfiguration lesen: den Logger nach dem Aufruf\n"
    "                             einschalten (innerhalb von gut 8 Sekunden).\n"
    "  write-config --channels LISTE --interval ZEIT\n"
    "                             erst lesen, dann die Kanäle und die Abtastrate schreiben\n"
    "                             und zurücklesen.\n"
    "  download --output DATEI.csv [--from BLOCK] [--to BLOCK] [--force] [--no-archive]\n"
    "                             die Aufzeichnung herunterladen und als CSV speichern.\n"
    "  logbook list [--model NAME] [--since DATUM] [--until DATUM] [--json]\n"
    "                             das Flugbuch des Archivs: jeder Flug mit Datum, Modell, Ort,\n"
    "                             Dauer und Höhengewinn, und die Summen je Modell.\n"
    "  logbook edit DATEI [--model NAME] [--place TEXT] [--note TEXT]\n"
    "                             Modell, Ort und Notiz eines Flugs eintragen; DATEI ist ein\n"
    "                             Pfad oder ein Name im Archiv, eine Datei von außerhalb wird\n"
    "                             ins Archiv kopiert.\n"
    "  analyse DATEI... [--motor rc1|rc2|rc3|rc4] [--threshold N]\n"
    "          [--direction normal|inverted] [--json]\n"
    "                             jede Flugdatei wie das Analysefenster für den ganzen Flug:\n"
    "                             Blöcke, Abtastintervall, Dauer, je Kanal Minimum, Maximum\n"
    "                             und Mittel, die Höhenwerte und die Motorläufe mit der\n"
    "                             Starthöhe (F5J). Die Motor-Einstellungen kommen aus den\n"
    "                             Optionen, sonst vom Modell des Flugs im Flugbuch, sonst aus\n"
    "                             der eigenen Vorgabe; ohne sie gibt es keine Motorläufe.\n"
    "                             Eine Datei, die keine Flugaufzeichnung ist, oder ein\n"
    "                             Motorkanal, den der Flug nicht aufgezeichnet hat, ist ein\n"
    "                             Fehler für diese Datei (Rückgabewert 65); die übrigen\n"
    "                             werden ausgewertet. Mit --align start|motor-stop werden\n"
    "                             mehrere Flüge verglichen: Zeit 0 ist bei jedem Flug sein\n"
    "                             Start oder sein erstes Motor-aus, und jeder Flug zeigt seine\n"
    "                             Werte im gemeinsamen Bereich, den alle Flüge abdecken.\n"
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
    "  --no-archive               den Download nicht im Archiv ablegen (sonst wird jeder\n"
    "                             Download in %2 abgelegt)\n"
    "  --trace DATEI              protokolliert, was über die Leitung geht, mit der Zeit jedes\n"
    "                             Bytes (an die Datei angehängt); für Fragen zu einem Adapter\n"
    "  --archive ORDNER           dieses Archiv (mit seinem Flugbuch) statt\n"
    "                             %2, bei jedem Befehl\n"
    "  --model NAME, --place TEXT, --note TEXT\n"
    "                             Modell, Ort und Notiz (logbook edit); --model wählt bei\n"
    "                             logbook list die Flüge eines Modells\n"
    "  --since DATUM, --until DATUM\n"
    "                             nur Flüge dieser Tage, wie 2026-12-16 (beide eingeschlossen)\n"
    "  --json                     für Skripte: ein JSON-Dokument mit englischen Schlüsseln\n"
    "  -h, --help                 diese Hilfe\n"
    "  -v, --version              die Version\n"
    "\n"
    "Rückgabewerte: 0 gelungen; 1 Fehler der Schnittstelle; 2 kein Logger gefunden oder keine\n"
    "Daten empfangen; 3 Palm-Pilot oder Tasten-Logger (bei download: Logger im\n"
    "Telemetrie-Modus); 64 falscher Aufruf; 65 Bereich passt nicht zur Aufzeichnung, oder\n"
    "eine Datei ist keine Flugaufzeichnung; 69 das Flugbuch ist nicht zu benutzen (etwa von\n"
    "einer neueren Version); 73 Ausgabedatei nicht schreibbar oder schon vorhanden; 130 mit\n"
    "Strg+C abgebrochen (download speichert dann, was angekommen ist).\n");

// Every option, with the commands that take it.
struct KnownOption {
    // Without dashes, as the parser and the lists in Commands use it.
    const char* name;
    const char* shortName; // or none
    // Read as UTF-8, unlike the names, because of words like GERÄT. It also decides whether giving
    // the option twice is refused: a switch may be repeated.
    const char* value;     // what it takes, or none for a switch
};
// An option has to stand here to be known to the parser, and in the list of at least one command
// below to be accepted with it. Only help and version do without a command.
const KnownOption Options[] = {
    {"help", "h", nullptr},
    {"version", "v", nullptr},
    {"port", nullptr, "GERÄT"},
    {"channels", nullptr, "LISTE"},
    {"interval", nullptr, "ZEIT"},
    {"output", "o", "DATEI"},
    {"from", nullptr, "BLOCK"},
    {"to", nullptr, "BLOCK"},
    {"force", nullptr, nullptr},
    {"no-archive", nullptr, nullptr},
    {"trace", nullptr, "DATEI"},
    {"archive", nullptr, "ORDNER"},
    {"model", nullptr, "NAME"},
    {"place", nullptr, "TEXT"},
    {"note", nullptr, "TEXT"},
    {"since", nullptr, "DATUM"},
    {"until", nullptr, "DATUM"},
    {"json", nullptr, nullptr},
    {"motor", nullptr, "KANAL"},
    {"threshold", nullptr, "N"},
    {"direction", nullptr, "RICHTUNG"},
    {"align", nullptr, "AN"},
};
struct KnownCommand {
    const char* name;
    // Separated by single spaces and compared as whole words.
    const char* options; // those it takes, by name
};
// The names serve twice: to find the command, and to recognise a second command given by mistake.
const KnownCommand Commands[] = {
    {"read-config", "port trace archive"},
    {"write-config", "port channels interval trace archive"},
    {"download", "port output from to force no-archive trace archive"},
    {"logbook", "archive model place note since until json"},
    {"analyse", "archive motor threshold direction json align"},
};

} // namespace

namespace cli {
// Results go to the standard output and everything said about the run to the error output, so a
// redirected result stays free of messages.
void out(const QString& text) {
    writeText(stdout, text);
}

void err(const QString& text) {
    writeText(stderr, text);
}

bool stderrIsTerminal() {
    return isTerminal(stderr);
}

// Returns the exit code, so that a caller can end with "return usage(...)". Both arguments are
// filled in by one call of arg(): a "%1" typed by the user and quoted in the text is not replaced
// in turn.
int usage(const QString& text) {
    err(QStringLiteral("%1: %2\nMehr mit: %1 --help\n").arg(calledAs(), text));
    return ExitUsage;
}

// An empty value here means that the option was not given, since runCommandLine() refuses an empty
// --archive beforehand. A relative folder is taken from the working directory.
QString archiveFolderOption(const QCommandLineParser& p) {
    const QString given = p.value(QStringLiteral("archive"));
    return given.isEmpty() ? archiveFolder() : QDir(given).absolutePath();
}
} // namespace cli

namespace {
using namespace cli;

QString yesNo(bool b) {
    return b ? QStringLiteral("ja") : QStringLiteral("nein");
}

// Shows the record twice: first its four fields as plain numbers, then what they mean in the
// channels and the rate. Used for the answer to a read and for the one read back after a write.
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
    // The receiver channels are counted from 0 in the array and from 1 in the text: rc[0] is RC1.
    for (int i = 0; i < 4; ++i)
        t += QStringLiteral("RC%1:        %2\n").arg(i + 1).arg(yesNo(c.rc[size_t(i)]));
    t += QStringLiteral("Abtastrate: %1\n")
             .arg(QString::fromUtf8(RateItemCaptions[rateItemForCode(r.rate)]));
    t += QStringLiteral("Daten:      %1\n").arg(r.count());
    return t;
}

// Gives nothing for an unknown name and for telemetrie together with channels. Case, spaces around
// a name and doubled commas do not matter: "Hoehe,, RC3" sets the altitude and rc[2].
std::optional<ChannelChoice> parseChannels(const QString& list) {
    ChannelChoice c;
    bool telemetry = false, channels = false;
    for (const QString& raw : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = raw.trimmed().toLower();
        if (name == QStringLiteral("telemetrie")) {
            telemetry = true;
            continue;
        }
        // Set before the name is known to be valid; an unknown one ends the parsing below anyway.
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
    // Tested after the loop so that the order in the list makes no difference.
    if (telemetry && channels) return std::nullopt;
    if (telemetry) {
        // Checking "Telemetrie" checks Höhe, Speed and AD2 and clears the receiver channels.
        c = ChannelChoice{};
        c.telemetry = c.altitude = c.speed = c.ad2 = true;
    }
    return c;
}

// Returns the position in RateItemCaptions, not the logger's rate code; runWrite() translates it
// with rateCodeForItem(). The unit is optional and a point counts as a comma: "0.5s" becomes "0,5"
// and matches the caption "0,5 s" without its last two characters. The comparison is one of text,
// so "0,50" is refused.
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

// Accepts 0 to MaxBlocks - 1. Text that is no number, or one too large for an int, clears ok and
// gives nothing. Whether the recording has the block is known only after the download.
std::optional<int> parseBlock(const QString& text) {
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok && n >= 0 && n < MaxBlocks ? std::optional<int>(n) : std::nullopt;
}

// The line settings as the window would take them, with the port replaced when one is given.
std::optional<ComSettings> lineSettings(const QCommandLineParser& p, int& status) {
    // status is written only when nothing is returned; the caller then ends with it.
    const QString file = SettingsLocation().readPath();
    // Without settings yet, the window's preset: there is no setup to ask.
    StartSettings start = loadStartSettings(file);
    // A reference into start, so a port given on the line replaces the one that was loaded; the
    // return copies the result.
    ComSettings& s = start.settings;
    // An unreadable port in the settings matters only when it would be used, so nothing is said
    // when --port replaces it.
    if (!start.notes.unknownPort.isEmpty() && !p.isSet(QStringLiteral("port")))
        err(unknownPortText(file, start.notes.unknownPort) + QLatin1Char('\n'));
    if (p.isSet(QStringLiteral("port"))) {
        const QString port = parsePortName(p.value(QStringLiteral("port")));
        if (port.isEmpty()) {
            status = usage(QStringLiteral("„%1“ ist kein Name einer Schnittstelle.")
                               .arg(p.value(QStringLiteral("port"))));
            return std::nullopt;
        }
        s.port = port;
    }
    return s;
}

// Puts the end of a read into words and into an exit code. All three logger commands come through
// here, the download only when it ended with a ReadResult.
int readEnd(const ReadResult& r, LoggerSession& session) {
    switch (r.outcome) {
    case ReadOutcome::Configuration:
        out(configurationText(r.record));
        return ExitOk;
    // A line that was never silent gets its own text, because the questions about plug and switch
    // would mislead there.
    case ReadOutcome::NoLogger:
        if (r.lineNeverSilent)
            err(lineNeverSilentText(session.port().settings().port,
                                    session.port().settings().baudRate) +
                QLatin1Char('\n'));
        else
            err(QStringLiteral("Kein Logger gefunden: Ist er angeschlossen und wurde er nach dem "
                               "Aufruf eingeschaltet? Stimmt die Schnittstelle (%1)?\n")
                    .arg(session.port().settings().port));
        return ExitNoLogger;
    case ReadOutcome::Cancelled:
        err(QStringLiteral("Abgebrochen.\n"));
        return ExitInterrupted;
    // Shares its code with the missing logger: both mean that no usable data arrived.
    case ReadOutcome::RecordIncomplete:
        err(recordIncompleteText(r.recordBytes) + QLatin1Char('\n'));
        return ExitNoLogger;
    case ReadOutcome::DirectTransfer:
        err(QStringLiteral("Ein Palm-Pilot oder Tasten-Logger sendet seine Daten ohne "
                           "Konfiguration; lesen Sie sie mit: %1 download --output "
                           "DATEI.csv\n")
                .arg(calledAs()));
        return ExitWrongLogger;
    case ReadOutcome::Telemetry:
        err(QStringLiteral("Der Logger ist im Telemetrie-Modus und hat keine Aufzeichnung zum "
                           "Herunterladen. Schalten Sie die Telemetrie ab (write-config).\n"));
        return ExitWrongLogger;
    }
    // Reached only by a value outside the cases above, each of which returns.
    return ExitOk;
}

// Refuses an output file before anything is downloaded; empty when it may be written. Beyond
// what the name shows, the file is tried as the save will write it.
QString outputProblem(const QString& path, bool force) {
    const QFileInfo info(path);
    // Tested before exists(), which is true for a folder too: the user would otherwise be told to
    // replace a folder with --force.
    if (info.isDir()) return QStringLiteral("„%1“ ist ein Ordner.").arg(path);
    if (info.exists() && !force)
        return QStringLiteral("„%1“ gibt es schon; mit --force wird die Datei ersetzt.").arg(path);
    // For a bare name such as "flug.csv" this is the working directory.
    const QFileInfo dir(info.absolutePath());
    if (!dir.isDir()) return QStringLiteral("Den Ordner „%1“ gibt es nicht.").arg(dir.filePath());
    try {
        // Finds out now what would otherwise show only after the whole transfer, such as missing
        // rights.
        checkExportFileWritable(path);
    } catch (const Failure& e) {
        // Only the first line of the reason is kept, so that the message stays a single line.
        return QStringLiteral("„%1“ lässt sich nicht schreiben: %2")
            .arg(path, e.message().section(QLatin1Char('\n'), 0, 0));
    }
    return {};
}

// The outcome is handed out before it is reported, because the caller closes the session's command
// with it.
int runRead(LoggerSession& session, Report::Outcome& outcome) {
    const ReadResult r = session.readConfiguration(false);
    outcome = r;
    return readEnd(r, session);
}

// Reads, writes and shows what the logger then reports. Nothing is written unless the first read
// brought a configuration; any other end is reported as for read-config.
int runWrite(LoggerSession& session, const ChannelChoice& channels, int item,
             Report::Outcome& outcome) {
    // Kept in outcome at once: if the write throws, the caller still closes the command with this
    // first result.
    const ReadResult first = session.readConfiguration(false);
    outcome = first;
    if (first.outcome != ReadOutcome::Configuration) return readEnd(first, session);
    const ConfigRecord record{composeConfigFlags(channels), rateCodeForItem(item), 0, 0};
    // The write clears the output queue first. In the window the user takes seconds to choose;
    // here the write would follow at once and take the read's answer off the line before the
    // logger has it all (a pseudo-terminal or a USB adapter does not count it as queued).
    const int baud = std::max(1, session.port().settings().baudRate);
    // Ten bit times for each byte of the answer, in milliseconds, plus a reserve of 200. An answer
    // of 96 bytes at 9600 baud would give 96 * 10 * 1000 / 9600 = 100, so 300 ms in all. baud is
    // at least 1, which rules out a division by zero.
    QThread::msleep(unsigned(ConfigAnswerCount * 10 * 1000 / baud + 200));
    // Goes to the error output: the standard output receives only the configuration read back.
    err(QStringLiteral("Schreibe %1 %2 0 0 ...\n").arg(int(record.flags)).arg(int(record.rate)));
    const ReadResult back = session.writeConfiguration(record, false);
    outcome = back;
    return readEnd(back, session);
}

// A missing from means block 0 and a missing to the last block received. The range limits the CSV
// file only, not the archived recording. archiveFolder counts only while archive is true.
struct DownloadOptions {
    QString output;
    std::optional<int> from;
    std::optional<int> to;
    bool archive = true;
    QString archiveFolder;
};

// Archives the whole recording first and writes the chosen range afterwards, so that a wrong range
// or an unwritable file does not lose the download. The exit code follows the gravest event: a
// failed line comes before a bad range or file, and those before an interruption.
int runDownload(LoggerSession& session, const DownloadOptions& o, Report::Outcome& outcome) {
    // The outcome holds one of two types. A ReadResult means that there is no download to save,
    // and it is reported as a read.
    outcome = session.downloadCommand();
    if (const auto* read = std::get_if<ReadResult>(&outcome)) return readEnd(*read, session);
    // Refers into outcome, which therefore must not be assigned again below.
    const DownloadResult& result = std::get<DownloadResult>(outcome);
    // Without synchronisation there are no blocks to keep. The message tells apart an
    // interruption, a header that broke off and complete silence; the first is tested first, as it
    // explains the others.
    if (!result.synchronised) {
        err(result.cancelled     ? QStringLiteral("Abgebrochen, bevor Daten kamen.\n")
            : result.headerBytes ? headerIncompleteText(*result.headerBytes) + QLatin1Char('\n')
                                 : QStringLiteral("keine Daten empfangen: Der Logger hat keine "
                                                  "Aufzeichnung gesendet.\n"));
        return result.cancelled ? ExitInterrupted : ExitNoLogger;
    }
    // A line that failed in the middle leaves the whole blocks before the failure: they are
    // archived and written like any download, and the failure is reported after them.
    const Recording& r = result.recording;
    // Empty when the header gives no number; the text then says so, and a shortfall cannot be
    // noticed.
    const std::optional<int> announced = r.header.announcedBlocks();
    out(QStringLiteral("%1 Blöcke empfangen, %2 angekündigt\n")
            .arg(r.blockCount())
            .arg(announced ? QString::number(*announced) : QStringLiteral("keine Anzahl")));
    // The bytes of a last, incomplete block are only mentioned; they are not in the block count
    // above.
    if (result.cutBlockBytes > 0)
        out(cutBlockText(result.cutBlockBytes, r.header.blockSize()) + QLatin1Char('\n'));
    if (announced && r.blockCount() < *announced)
        out(QStringLiteral("Die Übertragung endete vorzeitig.\n"));
    if (o.archive) {
        // Archived and entered as the window does it; what keeps the flight from the book is
        // said, and the download stays as it is.
        const FlightLibrary::Archived a =
            FlightLibrary(o.archiveFolder).archiveNow(r, QDateTime::currentDateTime());
        // A flight can be archived and still not be in the book, so the two errors are reported
        // separately. Neither changes the exit code.
        if (a.error.isEmpty()) {
            out(QStringLiteral("Archiviert: %1\n").arg(QDir::toNativeSeparators(a.path)));
            if (!a.book.message.isEmpty()) err(a.book.message + QLatin1Char('\n'));
            if (!a.bookError.isEmpty())
                err(QStringLiteral("Nicht ins Flugbuch eingetragen: %1\n").arg(a.bookError));
        } else {
            err(QStringLiteral("Nicht archiviert: %1\n").arg(a.error));
        }
    }
    const int first = o.from.value_or(0);
    const int last = o.to.value_or(r.lastBlock);
    // An interrupted download goes on to be saved, but keeps its own code so that a script can
    // tell it from a complete one.
    int status = result.cancelled ? ExitInterrupted : ExitOk;
    // The range is refused, not shortened: with blocks 0 to 299, --to 500 writes no file. A first
    // block after the last cannot get past this test, because runCommandLine() has compared two
    // given limits and a single one is measured against the recording here.
    if (first > r.lastBlock || last > r.lastBlock) {
        err(QStringLiteral("Der Bereich %1 bis %2 passt nicht zur Aufzeichnung (Blöcke 0 bis "
                           "%3); nichts gespeichert.\n")
                .arg(first)
                .arg(last)
                .arg(r.lastBlock));
        status = ExitBadRange;
    } else {
        try {
            writeExportFileWhole(o.output, csvText(r, first, last));
            out(QStringLiteral("Gespeichert: %1 (Blöcke %2 bis %3)\n")
                    .arg(o.output)
                    .arg(first)
                    .arg(last));
        } catch (const Failure& e) {
            // Replaces the code of an interruption too, since the file the user asked for is
            // missing.
            err(QStringLiteral("Nicht gespeichert: %1\n").arg(e.message()));
            status = ExitCannotCreate;
        }
    }
    // A failed line is what ended the download, whatever became of the file.
    if (!result.failure.isEmpty()) {
        // Said last and returned in place of status, even when the CSV file was written.
        err(result.failure + QLatin1Char('\n'));
        return ExitPortError;
    }
    return status;
}

// Qt's own options, which the window takes: with nothing else on the line, the window opens.
// Those that take a value, and those that stand alone.
const char* const QtValueOptions[] = {
    "platform",     "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
    "qwindowicon",  "qwindowtitle",       "session",       "display", "geometry",
    "style",        "stylesheet",         "name",          "title",   "visual",
    "qmljsdebugger"};
// Names without dashes, as qtOptionLength() compares them.
const char* const QtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// An option of Qt's by its name: Qt takes one dash or two, and a value after "=" or as the
// next argument. Returns the number of arguments it takes, 0 when it is none of Qt's.
int qtOptionLength(int argc, char** argv, int i) {
    QByteArray a(argv[i]);
    // A lone dash or double dash is an argument of its own and none of Qt's options.
    if (!a.startsWith('-') || a == "-" || a == "--") return 0;
    a = a.mid(a.startsWith("--") ? 2 : 1);
    const qsizetype eq = a.indexOf('=');
    const QByteArray name = eq < 0 ? a : a.left(eq);
    // A switch takes no value, so "-sync=1" is not taken for Qt's.
    for (const char* o : QtFlagOptions)
        if (name == o && eq < 0) return 1;
    // "-style fusion" takes two arguments, "-style=fusion" one. A name at the very end counts as
    // one, so that the caller does not step past argc.
    for (const char* o : QtValueOptions)
        if (name == o) return eq >= 0 || i + 1 >= argc ? 1 : 2;
    return 0;
}

} // namespace

using namespace cli;

bool isCommandLine(int argc, char** argv) {
    // Anything but Qt's own options is meant for the command line: a misspelt command or option
    // is reported there, not taken for the window.
    for (int i = 1; i < argc;) {
        // Skipping the value along with its option keeps it from being taken for a command: in
        // "-style fusion" nothing is left and the window opens, while "-style fusion download"
        // stops at download.
        const int n = qtOptionLength(argc, argv, i);
        if (n == 0) return true;
        i += n;
    }
    return false;
}

// Checks in a fixed order: syntax, repeated options, help and version, the command, its options,
// its further words, and the values. Only then are the line settings read and the session started.
int runCommandLine(int argc, char** argv) {
    // Comes first: the program's path, its arguments and the translations below depend on it.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("wolkenbuch"));
    loadGermanTranslations(app);
    QCoreApplication::setApplicationVersion(QStringLiteral(WOLKENBUCH_VERSION));

    QCommandLineParser p;
    for (const KnownOption& o : Options) {
        QStringList names{QString::fromLatin1(o.name)};
        if (o.shortName) names.prepend(QString::fromLatin1(o.shortName));
        // Qt lets an option take a value when it is given a name for that value; without one it is
        // a switch.
        p.addOption(o.value ? QCommandLineOption(names, {}, QString::fromUtf8(o.value))
                            : QCommandLineOption(names));
    }
    p.addPositionalArgument(QStringLiteral("befehl"), {});
    const QStringList arguments = QCoreApplication::arguments();
    // parse() only reports a mistake, where process() would print Qt's own text and end the
    // program with a code not listed in the help.
    if (!p.parse(arguments)) {
        // Qt's text drops the dashes; the user is shown the option as typed.
        const QStringList unknown = p.unknownOptionNames();
        if (!unknown.isEmpty()) {
            // Searches for the argument behind the first unknown name: for "--foo=3" the part
            // before "=" is "--foo", which without dashes equals "foo". Short options run
            // together, as in "-xy", do not match a single letter, and Qt's text is shown instead.
            for (const QString& a : arguments.mid(1)) {
                const QString name = a.section(QLatin1Char('='), 0, 0);
                if (name.startsWith(QLatin1Char('-')) &&
                    name.mid(name.startsWith(QStringLiteral("--")) ? 2 : 1) == unknown.first())
                    return usage(QStringLiteral("Unbekannte Option „%1“.").arg(name));
            }
        }
        return usage(p.errorText());
    }
    // value() would silently take the last one. Switches are left out, as repeating them changes
    // nothing.
    for (const KnownOption& o : Options)
        if (o.value && p.values(QString::fromLatin1(o.name)).size() > 1)
            return usage(QStringLiteral("--%1 ist mehr als einmal angegeben.").arg(o.name));
    // Comes before the command is looked at, so "download --help" shows the help instead of asking
    // for --output.
    if (p.isSet(QStringLiteral("help"))) {
        out(HelpText.arg(shownFolder(SettingsLocation().configFolder()),
                         shownFolder(archiveFolder()), calledAs()));
        return ExitOk;
    }
    if (p.isSet(QStringLiteral("version"))) {
        // The arguments include the program itself, so two are the program and the option.
        if (!p.positionalArguments().isEmpty() || arguments.size() > 2)
            return usage(QStringLiteral("--version steht allein."));
        out(QStringLiteral("wolkenbuch %1\n").arg(QStringLiteral(WOLKENBUCH_VERSION)));
        return ExitOk;
    }
    const QStringList words = p.positionalArguments();
    if (words.isEmpty()) return usage(QStringLiteral("Genau ein Befehl wird erwartet."));
    const QString command = words.first();
    const KnownCommand* known = nullptr;
    for (const KnownCommand& c : Commands)
        if (command == QString::fromLatin1(c.name)) known = &c;
    if (!known) return usage(QStringLiteral("Unbekannter Befehl „%1“.").arg(command));
    // An option of another command is a mistake, not something to ignore.
    for (const KnownOption& o : Options) {
        const QString name = QString::fromLatin1(o.name);
        if (!p.isSet(name) || name == QStringLiteral("help") || name == QStringLiteral("version"))
            continue;
        // Split into words because a search in the text would find "to" inside "motor" and let
        // analyse take --to.
        if (!QString::fromLatin1(known->options).split(QLatin1Char(' ')).contains(name))
            return usage(QStringLiteral("--%1 gehört nicht zu %2.").arg(name, command));
    }
    // archiveFolderOption() would take an empty value for a missing option and use the standard
    // archive.
    if (p.isSet(QStringLiteral("archive")) && p.value(QStringLiteral("archive")).isEmpty())
        return usage(QStringLiteral("--archive braucht einen Ordner."));

    // These two take further words and check them themselves. They need no logger, so they leave
    // before any line settings are read.
    if (command == QStringLiteral("logbook")) return runLogbook(p, words.mid(1));
    if (command == QStringLiteral("analyse")) return runAnalyse(p, words.mid(1));
    const auto isCommand = [](const QString& word) {
        return std::any_of(std::begin(Commands), std::end(Commands),
                           [&](const KnownCommand& c) { return word == QLatin1String(c.name); });
    };
    // "read-config download" names two commands and is told so; "download flug.csv" goes on to the
    // next test, which points to --output.
    if (words.size() != 1 && isCommand(words[1]))
        return usage(QStringLiteral("Genau ein Befehl wird erwartet."));
    if (words.size() != 1)
        return usage(command == QStringLiteral("download")
                         ? QStringLiteral("„%1“ ist zu viel: die Datei für den Flug steht nach "
                                          "--output.")
                               .arg(words[1])
                         : QStringLiteral("%1 nimmt keine weiteren Wörter: „%2“ ist zu viel.")
                               .arg(command, words[1]));

    // Filled for write-config only. That branch returns when either is empty, so runWrite() can be
    // given their contents below without another test.
    std::optional<ChannelChoice> choice;
    std::optional<int> item;
    DownloadOptions download;
    if (command == QStringLiteral("write-config")) {
        if (!p.isSet(QStringLiteral("channels")) || !p.isSet(QStringLiteral("interval")))
            return usage(QStringLiteral("write-config braucht --channels und --interval."));
        choice = parseChannels(p.value(QStringLiteral("channels")));
        if (!choice)
            return usage(QStringLiteral("--channels: eine mit Kommas getrennte Liste aus hoehe, "
                                        "speed, ad2, rc1, rc2, rc3, rc4, oder telemetrie allein."));
        item = parseInterval(p.value(QStringLiteral("interval")));
        if (!item)
            return usage(QStringLiteral("--interval: eine dieser Abtastraten: 0,15 s, 0,25 s, "
                                        "0,5 s, 1 s, 5 s."));
    } else if (command == QStringLiteral("download")) {
        if (!p.isSet(QStringLiteral("output")))
            return usage(QStringLiteral("download braucht --output DATEI.csv."));
        // Pairs each option with the field it fills, so both limits are parsed and refused alike.
        for (const auto& [name, value] :
             {std::pair{"from", &download.from}, std::pair{"to", &download.to}}) {
            if (!p.isSet(QString::fromLatin1(name))) continue;
            *value = parseBlock(p.value(QString::fromLatin1(name)));
            if (!*value)
                return usage(QStringLiteral("--%1: eine Blocknummer von 0 bis %2.")
                                 .arg(QString::fromLatin1(name))
                                 .arg(MaxBlocks - 1));
        }
        // Equal limits are allowed and give a single block.
        if (download.from && download.to && *download.from > *download.to)
            return usage(QStringLiteral("--from darf nicht hinter --to liegen."));
        download.output = p.value(QStringLiteral("output"));
        download.archive = !p.isSet(QStringLiteral("no-archive"));
        download.archiveFolder = archiveFolderOption(p);
        // Tested before the line is opened, so that a name already taken costs no transfer.
        const QString problem = outputProblem(download.output, p.isSet(QStringLiteral("force")));
        if (!problem.isEmpty()) {
            err(QStringLiteral("wolkenbuch: %1\n").arg(problem));
            return ExitCannotCreate;
        }
    }

    // Overwritten by lineSettings() when it refuses the port.
    int status = ExitOk;
    const std::optional<ComSettings> settings = lineSettings(p, status);
    if (!settings) return status;

    // Declared before the session that reports to it, and so destroyed after it.
    ConsoleReport report(stderrIsTerminal());
    LoggerSession session(nullptr, report);
    if (p.isSet(QStringLiteral("trace")))
        session.setTrace(p.value(QStringLiteral("trace")),
                         QStringLiteral("Wolkenbuch " WOLKENBUCH_VERSION));
    // Both stand outside the try block because endCommand() needs them after a failure as well.
    Report::Outcome outcome;
    QString error;
    try {
        session.applySettings(*settings);
        session.beginCommand(1);
        // Lives until the end of the try block: Ctrl+C cancels the session only while a command
        // runs, and the watch is gone before the command is ended and the port closed.
        const InterruptWatch watch([&] { session.cancelCurrent(); });
        if (command == QStringLiteral("read-config"))
            status = runRead(session, outcome);
        else if (command == QStringLiteral("write-config"))
            status = runWrite(session, *choice, *item, outcome);
        else
            status = runDownload(session, download, outcome);
    } catch (const Failure& e) {
        report.endLine();
        error = e.message();
        err(error + QLatin1Char('\n'));
        // A file that cannot be written does not end here: runDownload() catches that failure
        // itself and returns its own code.
        status = ExitPortError;
    }
    // Reached after success and after a failure alike; error is empty unless a Failure was caught.
    // The port is closed after the command has ended.
    session.endCommand(outcome, error);
    session.port().close();
    return status;
}
