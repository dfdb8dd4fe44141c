/*
 * Loads the serial port settings from one section of an INI file and writes them back without
 * disturbing the other sections. Both directions start from readLines, which tags each line with
 * its section and key: loading hands the matching lines to apply one at a time, storing swaps the
 * section's lines for new ones and copies the rest raw. Loading works on top of the settings
 * passed in and settles a custom baud rate only after the last line. loadStartSettings adds a
 * marker rate to find out whether the file gave one at all. Loading reports an unusable port
 * through its notes, while a failed store throws.
 */
#include "link/ComSettingsFile.h"

#include "flightdata/ExportFile.h"
#include "link/ComPort.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <array>
#include <optional>

namespace {

const QString Section = QStringLiteral("ComPort1");
// The list counts in both directions: a rate outside it is ignored under "BaudRate" on loading,
// and stored as "Custom" with its own "CustomBaudRate" line.
constexpr std::array<int, 15> BaudRates{110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                        19200, 38400, 56000, 57600, 115200, 128000, 256000};
// A settings file is a few lines; anything larger is not ours to read whole.
constexpr qint64 MaxFileSize = 64 * 1024;

// In a file with CRLF line ends, raw keeps the carriage return and text drops it.
struct Line {
    QByteArray raw; // as in the file, so a store writes other lines back unchanged
    QString text;
    QString section; // the section the line belongs to
    QString key;     // empty for headers, comments and blanks
};

// Expects trimmed text. "[ ComPort1 ]" gives "ComPort1"; "[]" gives an empty name, which still
// starts a section, unlike nullopt.
std::optional<QString> sectionOf(const QString& trimmed) {
    if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']')))
        return trimmed.mid(1, trimmed.size() - 2).trimmed();
    return std::nullopt;
}

// complete: false when the file is larger than what is read of it.
QList<Line> readLines(const QString& fileName, bool* complete = nullptr) {
    QList<Line> lines;
    if (complete) *complete = true;
    QFile f(fileName);
    // A file that does not exist gives no lines but counts as complete, so a first store can go
    // ahead.
    if (!f.open(QIODevice::ReadOnly)) return lines;
    // The one extra byte tells a file of exactly 65536 bytes, which is complete, from a larger
    // one.
    QByteArray bytes = f.read(MaxFileSize + 1);
    if (bytes.size() > MaxFileSize) {
        bytes.truncate(MaxFileSize);
        if (complete) *complete = false;
    }
    QString section;
    for (const QByteArray& raw : bytes.split('\n')) {
        QString text = QString::fromUtf8(raw);
        if (text.endsWith(QLatin1Char('\r'))) text.chop(1);
        const QString t = text.trimmed();
        Line l{raw, text, section, {}};
        if (auto s = sectionOf(t)) {
            section = *s;
            // A header belongs to the section it opens, not to the one before, so a store replaces
            // it together with its lines.
            l.section = section;
        } else if (const qsizetype eq = t.indexOf(QLatin1Char('='));
                   eq > 0 && !t.startsWith(QLatin1Char(';'))) {
            // Lines that begin with "=" or ";" do not get here and keep an empty key, which
            // loading skips.
            l.key = t.left(eq).trimmed();
        }
        lines.append(l);
    }
    // Splitting leaves an empty piece after the final newline. If it stayed, each store would add
    // one more blank line at the end.
    while (!lines.isEmpty() && lines.last().text.trimmed().isEmpty())
        lines.removeLast();
    return lines;
}

bool is(const QString& a, const char* b) {
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// Empty text, stray letters and numbers too large for an int all give nullopt, so callers check
// ranges on real numbers only.
std::optional<int> parseInt(const QString& v) {
    bool ok = false;
    const int n = v.toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

// The rate that belongs to "BaudRate=Custom" stands on a line of its own, before or after it. Both
// are therefore only noted in custom and customRate, and the caller joins them when all lines are
// read.
void apply(ComSettings& s, const QString& key, const QString& value, std::optional<int>& customRate,
           bool& custom, SettingsLoadNotes& notes) {
    const QString v = value.trimmed();
    if (is(key, "Port")) {
        const QString p = parsePortName(v);
        s.port = p.isEmpty() ? QStringLiteral("COM1") : p;
        // Written for each "Port" line, so a later valid one clears the note of an earlier one.
        notes.unknownPort = p.isEmpty() ? v : QString();
    } else if (is(key, "BaudRate")) {
        if (is(v, "Custom")) {
            custom = true;
        } else if (auto n = parseInt(v);
                   n && std::find(BaudRates.begin(), BaudRates.end(), *n) != BaudRates.end()) {
            s.baudRate = *n;
            s.customBaud = false;
        }
    } else if (is(key, "CustomBaudRate")) {
        // A rate outside 1 to 4000000 is not taken; if no other line gives one, loadComSettings
        // uses 9600.
        if (auto n = parseInt(v); n && *n > 0 && *n <= 4000000) customRate = *n;
    } else if (is(key, "StopBits")) {
        // Compared as text: "2.0" matches nothing and leaves the stop bits as they were.
        if (v == QLatin1String("1"))
            s.stopBits = StopBits::One;
        else if (v == QLatin1String("1.5"))
            s.stopBits = StopBits::OneAndHalf;
        else if (v == QLatin1String("2"))
            s.stopBits = StopBits::Two;
    } else if (is(key, "DataBits")) {
        if (auto n = parseInt(v); n && *n >= 5 && *n <= 8) s.dataBits = *n;
    } else if (is(key, "Parity")) {
        static const std::pair<const char*, Parity> names[] = {{"None", Parity::None},
                                                               {"Odd", Parity::Odd},
                                                               {"Even", Parity::Even},
                                                               {"Mark", Parity::Mark},
                                                               {"Space", Parity::Space}};
        for (const auto& [n, p] : names)
            if (is(v, n)) s.parity = p;
    } else if (is(key, "FlowControl")) {
        if (is(v, "Hardware"))
            s.flowControl = FlowControl::Hardware;
        else if (is(v, "Software"))
            s.flowControl = FlowControl::Software;
        else if (is(v, "None"))
            s.flowControl = FlowControl::None;
        // "Custom" keeps whatever mix is set.
    }
}

// This function and the next two must return words that apply recognizes, or a stored setting
// would be ignored at the next load.
QString stopBitsText(StopBits b) {
    switch (b) {
    case StopBits::OneAndHalf:
        return QStringLiteral("1.5");
    case StopBits::Two:
        return QStringLiteral("2");
    default:
        return QStringLiteral("1");
    }
}

QString parityText(Parity p) {
    switch (p) {
    case Parity::Odd:
        return QStringLiteral("Odd");
    case Parity::Even:
        return QStringLiteral("Even");
    case Parity::Mark:
        return QStringLiteral("Mark");
    case Parity::Space:
        return QStringLiteral("Space");
    default:
        return QStringLiteral("None");
    }
}

QString flowText(FlowControl f) {
    switch (f) {
    case FlowControl::Hardware:
        return QStringLiteral("Hardware");
    case FlowControl::Software:
        return QStringLiteral("Software");
    // On loading, this word changes nothing, so a custom mix survives only if the settings passed
    // in already hold it.
    case FlowControl::Custom:
        return QStringLiteral("Custom");
    default:
        return QStringLiteral("None");
    }
}

// The message adds the full stop after reason, so reason comes without one.
[[noreturn]] void storeFailed(const QString& fileName, const QString& reason) {
    throw Failure(
        QStringLiteral("Die Einstellungen können nicht in %1 gespeichert werden: %2.\n"
                       "Failed to store settings")
            .arg(QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath()), reason));
}

} // namespace

SettingsLoadNotes loadComSettings(const QString& fileName, ComSettings& settings) {
    std::optional<int> customRate;
    bool custom = false;
    SettingsLoadNotes notes;
    for (const Line& l : readLines(fileName)) {
        if (!l.key.isEmpty() && l.section.compare(Section, Qt::CaseInsensitive) == 0) {
            const QString t = l.text.trimmed();
            // Cuts at the first "=", which a line with a key is sure to have; a value may contain
            // further ones.
            apply(settings, l.key, t.mid(t.indexOf(QLatin1Char('=')) + 1), customRate, custom,
                  notes);
        }
    }
    // "Custom" wins over a listed rate wherever the two lines stand. With "CustomBaudRate=31250"
    // the result is 31250; a "CustomBaudRate" without "BaudRate=Custom" has no effect.
    if (custom) {
        settings.baudRate = customRate.value_or(9600);
        settings.customBaud = true;
    }
    return notes;
}

StartSettings loadStartSettings(const QString& fileName, ComSettings from) {
    // 110 baud, left as it is or given by the file, is no baud rate: no settings yet.
    constexpr int NoBaudRate = 110;
    StartSettings start{std::move(from), {}, false};
    // Replacing the caller's rate leaves the file as the only source of another one:
    // "BaudRate=19200" ends with needsSetup false, while a file without a rate stays at 110 and
    // ends with true and 9600.
    start.settings.baudRate = NoBaudRate;
    start.settings.customBaud = false;
    if (!fileName.isEmpty()) start.notes = loadComSettings(fileName, start.settings);
    start.needsSetup = start.settings.baudRate == NoBaudRate;
    if (start.needsSetup) start.settings.baudRate = 9600;
    return start;
}

QString unknownPortText(const QString& fileName, const QString& value) {
    // All three texts go in with one arg call, so a "%2" inside the value or the path is not taken
    // for a placeholder.
    return QStringLiteral("„Port=%1“ in %2 nennt keine Schnittstelle; es gilt COM1. Die "
                          "Schnittstelle des Loggers wählen %3.")
        .arg(value, QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath()),
             wherePortsAreChosen());
}

void storeComSettings(const QString& fileName, const ComSettings& s) {
    QStringList ours{QLatin1Char('[') + Section + QLatin1Char(']'),
                     QStringLiteral("Port=") + s.port};
    const bool listed =
        std::find(BaudRates.begin(), BaudRates.end(), s.baudRate) != BaudRates.end();
    // An unlisted rate is written as custom even when customBaud is not set, because apply would
    // not accept it under "BaudRate".
    if (s.customBaud || !listed) {
        ours << QStringLiteral("BaudRate=Custom")
             << QStringLiteral("CustomBaudRate=%1").arg(s.baudRate);
    } else {
        ours << QStringLiteral("BaudRate=%1").arg(s.baudRate);
    }
    ours << QStringLiteral("StopBits=") + stopBitsText(s.stopBits)
         << QStringLiteral("DataBits=%1").arg(s.dataBits)
         << QStringLiteral("Parity=") + parityText(s.parity)
         << QStringLiteral("FlowControl=") + flowText(s.flowControl);

    // Other sections of the file stay as they are, byte for byte; ours replaces the old one in
    // place. A file too large to read whole is not rewritten, or its end would be lost.
    bool complete = true;
    const QList<Line> lines = readLines(fileName, &complete);
    if (!complete)
        storeFailed(fileName, QStringLiteral("Die Datei ist zu groß, um sie ganz zu lesen"));
    QByteArrayList out;
    bool written = false;
    for (const Line& l : lines) {
        if (l.section.compare(Section, Qt::CaseInsensitive) == 0) {
            // The new lines go in where the section first appears. Its old lines are dropped,
            // including comments, unknown keys and a repeated section of the same name.
            if (!written) {
                for (const QString& o : ours)
                    out << o.toUtf8();
                written = true;
            }
            continue;
        }
        out << l.raw;
    }
    if (!written) {
        // A blank line sets the new section off from existing content; a new file starts directly
        // with the header.
        if (!out.isEmpty()) out << QByteArray();
        for (const QString& o : ours)
            out << o.toUtf8();
    }

    // The user's configuration folder does not exist before the first store.
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    // QSaveFile writes to a temporary file and replaces the real one only in commit, so a failed
    // store leaves the old settings in place.
    QSaveFile f(fileName);
    const QByteArray data = out.join('\n') + '\n';
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit())
        storeFailed(fileName, fileDeviceErrorText(f, fileName));
}
