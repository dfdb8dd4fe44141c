/*
 * Turns each session report into German text by visiting the report with one handler per type or
 * group of types. One visit yields panel texts for the window, the other an optional line for the
 * console, which borrows the panel wording for two of the reports. Sentences with byte counts are
 * built by functions of their own, so that the same words can serve in more than one place.
 * Nothing here keeps state: the result depends on the arguments alone.
 */
#include "app/common/SessionTexts.h"

#include "link/LoggerSession.h"

#include <QLocale>

std::vector<StatusText> statusTexts(const SessionReport& r) {
    using namespace Report;
    // The handlers have to cover every alternative of the report. The groups at the end name their
    // types instead of taking any type, so a new kind of report does not compile until someone
    // decides what it shows. An empty list leaves the panels unchanged.
    return std::visit(
        Overloaded{
            [](const PortOpening&) -> std::vector<StatusText> {
                return {{1, QStringLiteral("starte init.")}};
            },
            [](const PortOpened&) -> std::vector<StatusText> {
                // Two entries, one for each panel: the connection state goes to panel 0 and the
                // instruction to panel 1.
                return {{0, QStringLiteral("verbunden")},
                        {1, QStringLiteral("KONFIGURATION LESEN-Taste drücken")}};
            },
            [](const SwitchOnLogger&) -> std::vector<StatusText> {
                // The trailing space sets the text apart from the marks that the power-on reads
                // append to the same panel.
                return {{1, QStringLiteral("Logger einschalten ")}};
            },
            [](const OldLoggerFound&) -> std::vector<StatusText> {
                return {{1, QStringLiteral("alten Logger erkannt")}};
            },
            [](const DirectTransferFound&) -> std::vector<StatusText> {
                return {{1, QStringLiteral("Palm-Pilot oder Tasten-Logger erkannt")}};
            },
            [](const ConfigurationReceived& c) -> std::vector<StatusText> {
                // Each arg call fills the lowest marker still open, so the order of the calls
                // decides which field lands where. The casts make the fields print as decimal
                // numbers.
                return {{1, QStringLiteral("Konfiguration empfangen : %1 %2 %3 %4")
                                .arg(int(c.record.flags))
                                .arg(int(c.record.rate))
                                .arg(int(c.record.countHi))
                                .arg(int(c.record.countLo))}};
            },
            [](const NoLogger& n) -> std::vector<StatusText> {
                // The same report ends a search the user stopped and one that found nothing; only
                // the cancelled flag tells them apart.
                return {{1, n.cancelled ? QStringLiteral("Vorgang abgebrochen")
                                        : QStringLiteral("kein Logger gefunden - bitte alles "
                                                         "prüfen und noch mal versuchen")}};
            },
            [](const Synchronised&) -> std::vector<StatusText> {
                return {{1, QStringLiteral("synchronisiert")}};
            },
            [](const HeaderReceived& h) -> std::vector<StatusText> {
                return {
                    {1, h.directTransfer
                            ? QStringLiteral("Datenübertragung vom Palm-Pilot läuft")
                            : QStringLiteral(
                                  "Beenden der Datenübertragung durch Ausschalten des Loggers")}};
            },
            [](const RecordIncomplete& c) -> std::vector<StatusText> {
                return {{1, recordIncompleteText(c.received)}};
            },
            [](const HeaderIncomplete& h) -> std::vector<StatusText> {
                return {{1, headerIncompleteText(h.received)}};
            },
            [](const DownloadEnded& d) -> std::vector<StatusText> {
                // Without a block there is no result to show here, and the subtraction further
                // down would give -1.
                if (d.blocks == 0) return {};
                // Cut short, by the line or by the user: the blocks kept, as panel 0 counts them.
                if (d.how == DownloadEnd::LineFailure || d.how == DownloadEnd::Cancelled)
                    return {
                        {1, QString::number(d.blocks) +
                                QStringLiteral(" Datenblöcke gelesen - Übertragung abgebrochen")}};
                // Ended by the logger falling silent: the whole blocks. Ended by the count or a
                // full buffer: the last block's number, one less than the blocks.
                const int shown = d.endedBySilence ? d.blocks : d.blocks - 1;
                // With 12 blocks, a download ended by silence shows 12, and one ended by the count
                // or a full buffer shows 11. A cut last block changes only the wording, not the
                // number.
                return {
                    {1, QString::number(shown) +
                            (d.cutBlockBytes > 0
                                 ? QStringLiteral(" Datenblöcke gelesen (letzter Block "
                                                  "unvollständig, verworfen) - Datei nun "
                                                  "speichern")
                                 : QStringLiteral(" Datenblöcke gelesen - Datei nun speichern"))}};
            },
            [](const Cancelled&) -> std::vector<StatusText> {
                return {{1, QStringLiteral("Vorgang abgebrochen")}};
            },
            // Shown otherwise: the marks, the count, a box.
            [](const OneOf<PowerOnRead, Block, Blocks, ReceiveQueueFull, TraceStopped> auto&)
                -> std::vector<StatusText> { return {}; },
            // The panels keep what they show.
            [](const OneOf<SearchStarted, DownloadStarted, RecordWritten, WriteFinished,
                           CommandFinished> auto&) -> std::vector<StatusText> { return {}; },
        },
        r);
}

QString queueWarningText() {
    return QStringLiteral("Puffer der COM-Schnittstelle 80% übergelaufen!");
}

QString noDataText() {
    return QStringLiteral("keine Daten empfangen !!!");
}

// The expected size comes from RecordSize, the same constant for the panel and any other user of
// this sentence, so the text follows if the record's length changes.
QString recordIncompleteText(int received) {
    return QStringLiteral("Konfiguration unvollständig (%1 von %2 Bytes) - Logger aus- und wieder "
                          "einschalten")
        .arg(received)
        .arg(RecordSize);
}

QString headerIncompleteText(int received) {
    return QStringLiteral("keine Daten empfangen: Kopf unvollständig (%1 von %2 Bytes)")
        .arg(received)
        .arg(HeaderSize);
}

// The block size is passed in, unlike the fixed sizes of the record and the header.
QString cutBlockText(int received, int blockSize) {
    return QStringLiteral("Der letzte Block kam unvollständig (%1 von %2 Bytes) und ist nicht "
                          "gespeichert.")
        .arg(received)
        .arg(blockSize);
}

// The first marker takes the port and the second the baud rate. The 10 seconds are part of the
// sentence and have to be changed by hand if the wait does.
QString lineNeverSilentText(const QString& port, int baudRate) {
    return QStringLiteral("Kein Logger gefunden: Auf %1 kamen 10 Sekunden lang Daten, aber keine "
                          "Antwort eines Loggers. Stimmt die Baudrate (eingestellt: %2)? Hängt "
                          "ein anderes Gerät an dieser Schnittstelle?")
        .arg(port)
        .arg(baudRate);
}

std::optional<QString> consoleLine(const SessionReport& r, bool terminal) {
    using namespace Report;
    // This visit must be complete as well. The silent reports are split into groups by the reason
    // for their silence, though each group returns the same nullopt; a new report belongs in the
    // group whose reason fits.
    return std::visit(
        Overloaded{
            [terminal](const SwitchOnLogger&) -> std::optional<QString> {
                // A terminal shows the countdown instead.
                if (terminal) return std::nullopt;
                // Reached only when the output is no terminal, where a countdown that redraws
                // itself would be of no use.
                return QStringLiteral("Logger einschalten (Wartezeit gut 8 Sekunden) ...");
            },
            [&r](const OldLoggerFound&) -> std::optional<QString> {
                // front() needs a non-empty list: statusTexts gives exactly one entry for this
                // report and for DirectTransferFound. If either handler there came to return an
                // empty list, this access would be undefined.
                return statusTexts(r).front().text;
            },
            [&r](const DirectTransferFound&) -> std::optional<QString> {
                return statusTexts(r).front().text;
            },
            [](const ReceiveQueueFull&) -> std::optional<QString> {
                // The prefix is added here because the window shows the same sentence in a box
                // without it.
                return QStringLiteral("Warnung: ") + queueWarningText();
            },
            [](const TraceStopped& t) -> std::optional<QString> { return t.message; },
            // Drawn apart: the countdown and the progress.
            [](const OneOf<PowerOnRead, HeaderReceived, Block, Blocks, DownloadEnded> auto&)
                -> std::optional<QString> { return std::nullopt; },
            // The results, which the commands print.
            [](const OneOf<ConfigurationReceived, RecordIncomplete, NoLogger, HeaderIncomplete,
                           Cancelled, CommandFinished> auto&) -> std::optional<QString> {
                return std::nullopt;
            },
            // Nothing a user at a terminal needs.
            [](const OneOf<PortOpening, PortOpened, SearchStarted, DownloadStarted, Synchronised,
                           RecordWritten, WriteFinished> auto&) -> std::optional<QString> {
                return std::nullopt;
            },
        },
        r);
}

QString powerOnPrompt(int readsLeft) {
    // The constant and the multiplier together are the milliseconds of one read. If they came to
    // 250, 10 reads left would give 2.5 seconds. Dividing by 1000.0 keeps the fraction that an
    // integer division would drop.
    const double seconds = readsLeft * (NormalReadConstant + NormalReadMultiplier) / 1000.0;
    // The locale is named here, so the decimal comma ("2,5") does not depend on the default locale
    // being set. The text ends in a space and has no line break, which leaves the cursor on the
    // same line.
    return QStringLiteral("Logger einschalten - noch %1 s ")
        .arg(QLocale(QLocale::German).toString(seconds, 'f', 1));
}
