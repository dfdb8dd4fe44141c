/*
 * Keeps a running text log of the traffic on the line: bytes in hex, sixteen to a line, and
 * between them event lines in German, with the milliseconds since the port was opened in front.
 * Bytes gather in buffer_ until an event, a full buffer or the destructor has flush append them to
 * the file, while run_ and runBytes_ tell whether the next byte still fits the line begun. Once
 * opening or writing the file fails, failure_ holds the reason and byte, event and flush return at
 * once, so tracing stops for good.
 */
#include "link/WireTrace.h"

#include "flightdata/BlockDecoding.h"

#include "flightdata/ExportFile.h"

#include <QDateTime>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>

namespace {
constexpr int BytesPerLine = 16;
// A download traces about 50 bytes of text a block: written in pieces of this size between
// the event lines, so that a long one does not grow the buffer without end.
constexpr qsizetype FlushBytes = 64 * 1024;

const char Hex[] = "0123456789ABCDEF";

QString waitName(TraceWait w) {
    switch (w) {
    case TraceWait::Line:
        return QStringLiteral("Leitung");
    case TraceWait::Drain:
        return QStringLiteral("Leitung leeren");
    case TraceWait::PowerOn:
        return QStringLiteral("Einschalten");
    case TraceWait::Probe:
        return QStringLiteral("Kennung des Loggers");
    case TraceWait::Record:
        return QStringLiteral("Konfiguration");
    case TraceWait::OldLogger:
        return QStringLiteral("älterer Logger");
    case TraceWait::Echo:
        return QStringLiteral("Echo");
    case TraceWait::Marker:
        return QStringLiteral("Startmarke");
    case TraceWait::Header:
        return QStringLiteral("Kopf der Daten");
    case TraceWait::Block:
        return QStringLiteral("Datenblock");
    }
    // Reached only by a value that is none of the cases above. With no default in the switch,
    // compilers can warn when a new enumerator has no name here.
    return {};
}

// A message of several lines on the trace's one.
QString oneLine(QString text) {
    return text.replace(QLatin1Char('\n'), QStringLiteral(" – "));
}

QString lineSettings(const ComSettings& s) {
    // The enum values index these three tables, so the entries must stand in the order of the
    // enumerators; a new enumerator without an entry would read past the end.
    static const char* const parity[] = {"keine Parität", "ungerade Parität", "gerade Parität",
                                         "Parität Mark", "Parität Space"};
    static const char* const stop[] = {"1 Stoppbit", "1,5 Stoppbits", "2 Stoppbits"};
    static const char* const flow[] = {"Hardware (RTS/CTS)", "Software (XON/XOFF)", "keine",
                                       "eigene"};
    return QStringLiteral("%1 Baud, %2 Datenbits, %3, %4, Flusssteuerung %5")
        .arg(s.baudRate)
        .arg(s.dataBits)
        .arg(QString::fromUtf8(parity[int(s.parity)]), QString::fromUtf8(stop[int(s.stopBits)]),
             QString::fromUtf8(flow[int(s.flowControl)]));
}
} // namespace

WireTrace::WireTrace(const QString& path, const QString& program, std::function<int64_t()> clockUs)
    : file_(path), clockUs_(std::move(clockUs)) {
    // Cleared first because a failure that does not set errno would leave an older value there;
    // failureText takes 0 to mean that the system gave no reason.
    errno = 0;
    // Append keeps what the file already holds. A failed open is told by failure_ alone; onFailure
    // is not called for it.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append)) {
        failure_ = failureText(errno);
        return;
    }
    // Time and date as numbers only, whatever the language of the system.
    buffer_ +=
        QStringLiteral("%1 – Übertragungsprotokoll vom %2\n")
            .arg(program,
                 QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")))
            .toUtf8();
    flush();
}

// Writes the bytes traced since the last flush. If that fails, onFailure is still called, so
// whatever it refers to must outlive the trace.
WireTrace::~WireTrace() {
    flush();
}

// A negative openedUs_ stands for no open port, and lines then carry 0.0. Otherwise 12345 µs after
// the opening give 12.345, which startLine prints as 12.3.
double WireTrace::sinceOpenedMs() {
    return openedUs_ < 0 ? 0.0 : double(clockUs_() - openedUs_) / 1000.0;
}

void WireTrace::startLine(char marker) {
    // byte leaves its line open for more bytes, so an unfinished one is ended here first.
    if (!buffer_.isEmpty() && !buffer_.endsWith('\n')) buffer_ += '\n';
    // asprintf writes a decimal point whatever the locale.
    buffer_ += QString::asprintf("%8.1f %c", sinceOpenedMs(), marker).toLatin1();
}

void WireTrace::byte(Direction d, uint8_t b) {
    if (!failure_.isEmpty()) return;
    // The time in front is that of the line's first byte. A new line starts when the direction
    // changes, when sixteen bytes are full, or after event or flush has set run_ to None.
    if (d != run_ || runBytes_ == BytesPerLine) {
        startLine(d == Direction::Out ? '>' : '<');
        run_ = d;
        runBytes_ = 0;
    }
    // High half first: 0x5A becomes " 5A". The array has no terminating zero, so append is given
    // the length.
    const char text[3] = {' ', Hex[b >> 4], Hex[b & 0x0F]};
    buffer_.append(text, 3);
    ++runBytes_;
    // Checked only at a full line, so that flush does not cut one short. A full line takes 10 + 48
    // characters and a line break, 59 in all, so from an empty buffer a one-way stream is written
    // after 1111 lines, or 17776 bytes.
    if (runBytes_ == BytesPerLine && buffer_.size() >= FlushBytes) flush();
}

void WireTrace::sent(const uint8_t* data, int count) {
    for (int i = 0; i < count; ++i)
        byte(Direction::Out, data[i]);
}

void WireTrace::received(uint8_t b) {
    byte(Direction::In, b);
}

void WireTrace::event(const QString& words) {
    if (!failure_.isEmpty()) return;
    startLine('*');
    buffer_ += ' ';
    buffer_ += words.toUtf8();
    buffer_ += '\n';
    // The next byte must open a line of its own even if it runs in the same direction as before
    // the event.
    run_ = Direction::None;
    flush();
}

void WireTrace::opened(const ComSettings& s, const QString& device) {
    // Set before the event, so that its line already counts from the new zero.
    openedUs_ = clockUs_();
    event(QStringLiteral("Schnittstelle %1 geöffnet: %2").arg(device, lineSettings(s)));
}

void WireTrace::foundOpen(const ComSettings& s, const QString& device) {
    openedUs_ = clockUs_();
    event(QStringLiteral("Schnittstelle %1 war schon geöffnet, die Zeiten zählen ab hier: %2")
              .arg(device, lineSettings(s)));
}

void WireTrace::settingsChanged(const ComSettings& s) {
    event(QStringLiteral("Neue Einstellungen: %1").arg(lineSettings(s)));
}

void WireTrace::openFailed(const QString& reason) {
    event(QStringLiteral("Schnittstelle nicht geöffnet: %1").arg(oneLine(reason)));
}

void WireTrace::closed() {
    // Written before the reset, so that this line still shows the time since the opening.
    event(QStringLiteral("Schnittstelle geschlossen"));
    openedUs_ = -1;
}

void WireTrace::timedOut(TraceWait wait, int ms) {
    event(QStringLiteral("Keine Antwort in %1 ms (%2)").arg(ms).arg(waitName(wait)));
}

void WireTrace::lineErrors(ComErrors errors, const std::optional<LineErrorCounts>& counts) {
    // Several flags can be set at once: framing and overrun together give "Rahmenfehler,
    // Überlauf".
    QStringList kinds;
    if (errors & FramingError) kinds << QStringLiteral("Rahmenfehler");
    if (errors & ParityError) kinds << QStringLiteral("Paritätsfehler");
    if (errors & OverrunError) kinds << QStringLiteral("Überlauf");
    if (errors & BreakError) kinds << QStringLiteral("Break");
    QString words = QStringLiteral("Leitungsfehler: ") + kinds.join(QStringLiteral(", "));
    if (counts)
        words += QStringLiteral(" (Zähler seit dem Öffnen: Rahmen %1, Parität %2, Überlauf %3, "
                                "Break %4)")
                     .arg(counts->frame)
                     .arg(counts->parity)
                     .arg(counts->overrun)
                     .arg(counts->brk);
    event(words);
}

void WireTrace::cancelled() {
    event(QStringLiteral("Abgebrochen"));
}

void WireTrace::readResult(const ReadResult& r) {
    switch (r.outcome) {
    case ReadOutcome::Configuration:
        event(QStringLiteral("Ergebnis: Konfiguration %1 %2 %3 %4")
                  .arg(r.record.flags)
                  .arg(r.record.rate)
                  .arg(r.record.countHi)
                  .arg(r.record.countLo));
        break;
    case ReadOutcome::NoLogger:
        event(QStringLiteral("Ergebnis: kein Logger gefunden"));
        break;
    case ReadOutcome::Cancelled:
        event(QStringLiteral("Ergebnis: abgebrochen"));
        break;
    case ReadOutcome::DirectTransfer:
        event(QStringLiteral("Ergebnis: Palm-Pilot oder Tasten-Logger"));
        break;
    case ReadOutcome::RecordIncomplete:
        event(QStringLiteral("Ergebnis: Konfiguration unvollständig (%1 von %2 Bytes)")
                  .arg(r.recordBytes)
                  .arg(RecordSize));
        break;
    case ReadOutcome::Telemetry:
        // Only a download command's read ends so, and such a command's trace tells no result.
        break;
    }
    // Independent of the outcome above, so a result that carries a download can add a second line.
    if (r.download) downloadResult(*r.download);
}

void WireTrace::downloadResult(const DownloadResult& d) {
    // Here one line gives the reason, and a cancel takes precedence over an incomplete header. A
    // headerBytes of 0 is still reported as a count; only an absent one gives the plain message.
    if (!d.synchronised) {
        if (d.cancelled)
            event(QStringLiteral("Ergebnis: abgebrochen, bevor Daten kamen"));
        else if (d.headerBytes)
            event(QStringLiteral("Ergebnis: keine Daten empfangen, Kopf unvollständig (%1 von "
                                 "%2 Bytes)")
                      .arg(*d.headerBytes)
                      .arg(HeaderSize));
        else
            event(QStringLiteral("Ergebnis: keine Daten empfangen"));
        return;
    }
    const Recording& r = d.recording;
    const std::optional<int> announced = r.header.announcedBlocks();
    QString words =
        QStringLiteral("Ergebnis: %1 Datenblöcke empfangen, %2 angekündigt")
            .arg(r.blockCount())
            .arg(announced ? QString::number(*announced) : QStringLiteral("keine Anzahl"));
    // These remarks do not exclude each other: a cancelled download with a cut block shows both,
    // in this order.
    if (d.cancelled) words += QStringLiteral(", abgebrochen");
    if (d.cutBlockBytes > 0)
        words += QStringLiteral(", letzter Block unvollständig (%1 von %2 Bytes) verworfen")
                     .arg(d.cutBlockBytes)
                     .arg(r.header.blockSize());
    if (!d.failure.isEmpty())
        words += QStringLiteral(", Leitung unterbrochen: ") + oneLine(d.failure);
    event(words);
}

void WireTrace::commandFailed(const QString& error) {
    event(QStringLiteral("Fehler: ") + oneLine(error));
}

void WireTrace::flush() {
    if (buffer_.isEmpty() || !failure_.isEmpty()) return;
    // A run of bytes written now ends its line; the next byte starts one with its own time.
    if (!buffer_.endsWith('\n')) {
        buffer_ += '\n';
        run_ = Direction::None;
    }
    errno = 0;
    // QFile buffers what it is given, so a full disk may show only at its flush; both results
    // count.
    if (file_.write(buffer_) != buffer_.size() || !file_.flush()) {
        // The text is made before the close because it may take the error from file_ itself.
        failure_ = failureText(errno);
        buffer_.clear();
        file_.close();
        // Called last, with failure_ already set, so a callback that traces again returns at once
        // instead of coming back here.
        if (onFailure) onFailure(failure_);
        return;
    }
    buffer_.clear();
}

// Both values go into one arg call, so a file name that contains "%2" is not itself filled in.
QString WireTrace::failureText(int error) const {
    // The system's reason where there is one: Qt tells a full disk from other errors no better
    // than "write error".
    return QStringLiteral("Das Übertragungsprotokoll %1 kann nicht geschrieben werden (%2). Für "
                          "ein Protokoll eine Datei an einem anderen Ort wählen (im Fenster mit "
                          "der Setup-Taste, auf der Befehlszeile mit --trace). Die Übertragung "
                          "geht ohne Protokoll weiter.")
        .arg(file_.fileName(),
             error != 0 ? fileErrorText(error) : fileDeviceErrorText(file_, file_.fileName()));
}
