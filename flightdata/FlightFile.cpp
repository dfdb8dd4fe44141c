#include "flightdata/FlightFile.h"

#include "flightdata/CsvFormat.h"
#include "flightdata/ExportFile.h"
#include "flightdata/Failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>

#include <array>
#include <cerrno>

namespace {
const QString ArchiveNameFormat = QStringLiteral("yyyy-MM-dd HH-mm-ss");

struct Field {
    const char* name;
    unsigned min;
    unsigned max;
};

constexpr std::array<Field, 7> HeaderFields = {{{"Kanäle", 0, 255},
                                                {"Abtastrate", 0, 255},
                                                {"Anzahl der Datenblöcke", 1, MaxBlocks},
                                                {"Zusatzbyte 1", 0, 255},
                                                {"Zusatzbyte 2", 0, 255},
                                                {"Zusatzbyte 3", 0, 255},
                                                {"Zusatzbyte 4", 0, 255}}};
constexpr std::array<Field, 7> DataFields = {{{"Höhe", 0, 4095},
                                              {"Speed", 0, 4095},
                                              {"AD2", 0, 4095},
                                              {"RC1", 0, 255},
                                              {"RC2", 0, 255},
                                              {"RC3", 0, 255},
                                              {"RC4", 0, 255}}};

FlightFileError at(int line, const QString& reason) {
    return {line, reason};
}

// A piece of the file as a message quotes it: at most 20 characters, and "?" for whatever a
// reader could not see or that would break or turn the message's line (controls, format and
// line separators, bytes that are no UTF-8).
QString quoted(const QByteArray& bytes) {
    constexpr int Shown = 20;
    // A byte-order mark is kept (fromUtf8 would drop it unseen); at 4 bytes at most per
    // character, the cut can split only a character that is not shown.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    const QList<uint> text = QString(utf8(bytes.left(4 * Shown))).toUcs4();
    QString out;
    for (qsizetype i = 0; i < text.size() && i < Shown; ++i) {
        const char32_t c = text[i];
        const QChar::Category k = QChar::category(c);
        const bool unseen = (k >= QChar::Other_Control && k <= QChar::Other_NotAssigned) ||
                            k == QChar::Separator_Line || k == QChar::Separator_Paragraph ||
                            c == QChar::ReplacementCharacter;
        out += unseen ? QStringLiteral("?") : QString::fromUcs4(&c, 1);
    }
    if (text.size() > Shown || bytes.size() > 4 * Shown) out += u'…';
    return out;
}

// Blanks and tabs at the end of a line are left by other programs and carry nothing.
QByteArray withoutTrailingBlanks(QByteArray line) {
    while (!line.isEmpty() && (line.back() == ' ' || line.back() == '\t'))
        line.chop(1);
    return line;
}

// Seven values of a line, each checked against its field; a ";" after the last is allowed.
std::variant<std::array<unsigned, 7>, FlightFileError> values(const QByteArray& line, int number,
                                                              const std::array<Field, 7>& fields) {
    QList<QByteArray> parts = line.split(';');
    if (parts.size() > 1 && parts.last().isEmpty()) parts.removeLast();
    if (parts.size() != 7)
        return at(number, QStringLiteral("%1 Werte statt 7 (mit „;“ getrennt).").arg(parts.size()));
    std::array<unsigned, 7> out{};
    for (int i = 0; i < 7; ++i) {
        const QByteArray& p = parts[i];
        const Field& f = fields[size_t(i)];
        bool digits = !p.isEmpty() && p.size() <= 6;
        for (char c : p)
            digits = digits && c >= '0' && c <= '9';
        if (!digits)
            return at(number, QStringLiteral("„%1“ an Stelle %2 (%3) ist keine Zahl.")
                                  .arg(quoted(p))
                                  .arg(i + 1)
                                  .arg(QString::fromUtf8(f.name)));
        const unsigned v = p.toUInt();
        if (v < f.min || v > f.max)
            return at(number, QStringLiteral("%1 an Stelle %2 (%3) liegt nicht zwischen %4 und %5.")
                                  .arg(v)
                                  .arg(i + 1)
                                  .arg(QString::fromUtf8(f.name))
                                  .arg(f.min)
                                  .arg(f.max));
        out[size_t(i)] = v;
    }
    return out;
}

DataBlock blockOf(const std::array<unsigned, 7>& v) {
    const unsigned alt = v[0], spd = v[1], a2 = v[2];
    return DataBlock{uint8_t(((spd >> 8) << 4) | (alt >> 8)),
                     uint8_t(alt & 0xFF),
                     uint8_t(spd & 0xFF),
                     uint8_t(a2 >> 8),
                     uint8_t(a2 & 0xFF),
                     uint8_t(v[3]),
                     uint8_t(v[4]),
                     uint8_t(v[5]),
                     uint8_t(v[6])};
}

// German words for what went wrong with a file: the system's reason where there is one (error
// is errno right after the failed call), else the kind of error Qt saw.
QString fileErrorWords(int error, QFileDevice::FileError e) {
#ifdef Q_OS_UNIX
    if (error != 0) return fileErrorText(error);
#else
    Q_UNUSED(error);
#endif
    switch (e) {
    case QFileDevice::PermissionsError:
        return QStringLiteral("Zugriff verweigert");
    case QFileDevice::ResourceError:
        return QStringLiteral("Datenträger voll oder nicht genug Speicher");
    case QFileDevice::OpenError:
        return QStringLiteral("Datei kann nicht geöffnet werden");
    case QFileDevice::WriteError:
        return QStringLiteral("Schreibfehler");
    case QFileDevice::ReadError:
        return QStringLiteral("Lesefehler");
    default:
        return QStringLiteral("Ein-/Ausgabefehler");
    }
}

// Sizes in one unit: 16384 lines of at most 33 bytes and the header make 529 KiB.
QString tooLarge() {
    return QStringLiteral("Die Datei ist größer als 1024 KiB; eine Aufzeichnung ist höchstens "
                          "529 KiB groß.");
}
} // namespace

QString FlightFileError::text() const {
    return line > 0 ? QStringLiteral("Zeile %1: %2").arg(line).arg(reason) : reason;
}

std::variant<Recording, FlightFileError> parseFlightCsv(const QByteArray& bytes) {
    if (bytes.size() > MaxFlightFileBytes) return at(0, tooLarge());
    // A byte-order mark in front is what editors on Windows add to UTF-8.
    const QByteArray text = bytes.startsWith("\xEF\xBB\xBF") ? bytes.sliced(3) : bytes;
    QList<QByteArray> lines = text.split('\n');
    // After the final line end: nothing, or blanks.
    const bool ended = !lines.isEmpty() && withoutTrailingBlanks(lines.last()).isEmpty();
    if (ended) lines.removeLast();
    if (lines.isEmpty()) return at(0, QStringLiteral("Die Datei ist leer."));
    // A CR is a line end only in front of an LF, also at the very end.
    const qsizetype endedLines = ended ? lines.size() : lines.size() - 1;
    Recording r;
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        const int number = i + 1;
        if (i < endedLines && line.endsWith('\r')) line.chop(1);
        line = withoutTrailingBlanks(line);
        if (line.contains('\r')) return at(number, QStringLiteral("Zeilenende mit CR ohne LF."));
        if (line.isEmpty()) return at(number, QStringLiteral("Die Zeile ist leer."));
        if (i == 0) {
            const auto header = values(line, number, HeaderFields);
            if (const auto* e = std::get_if<FlightFileError>(&header)) return *e;
            const auto& h = std::get<std::array<unsigned, 7>>(header);
            r.header = {uint8_t(h[0]),
                        uint8_t(h[1]),
                        0,
                        0,
                        {uint8_t(h[3]), uint8_t(h[4]), uint8_t(h[5]), uint8_t(h[6])}};
            r.storedCount = int(h[2]);
            continue;
        }
        if (i > MaxBlocks)
            return at(number, QStringLiteral("Mehr als %1 Datenzeilen.").arg(MaxBlocks));
        const auto data = values(line, number, DataFields);
        if (const auto* e = std::get_if<FlightFileError>(&data)) return *e;
        r.blocks.push_back(blockOf(std::get<std::array<unsigned, 7>>(data)));
    }
    if (r.blocks.empty()) return at(0, QStringLiteral("Die Datei hat keine Datenzeilen."));
    if (*r.storedCount < int(r.blocks.size()))
        return at(1, QStringLiteral("Die Kopfzeile nennt %1 Datenblöcke, es folgen aber %2 "
                                    "Datenzeilen.")
                         .arg(*r.storedCount)
                         .arg(r.blocks.size()));
    r.lastBlock = int(r.blocks.size()) - 1;
    return r;
}

std::variant<Recording, FlightFileError> readFlightFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        const int error = errno;
        return at(0, QStringLiteral("Die Datei kann nicht gelesen werden (%1).")
                         .arg(QFileInfo(path).isDir() ? fileErrorText(EISDIR)
                                                      : fileErrorWords(error, f.error())));
    }
    if (f.size() > MaxFlightFileBytes) return at(0, tooLarge());
    // Read one byte more than allowed: a file that grew since is still refused.
    return parseFlightCsv(f.read(MaxFlightFileBytes + 1));
}

QString archiveFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("Flüge"));
}

namespace {
// Makes the folder and those missing above it, one at a time, so that a failure has the reason
// of the folder that could not be made.
void makeFolder(const QString& folder) {
    const QFileInfo info(folder);
    if (info.isDir()) return;
    if (info.exists() || info.isSymLink())
        throw ArchiveFailure(QStringLiteral("%1 ist kein Ordner.").arg(folder),
                             QStringLiteral("kein Ordner"));
    if (info.absolutePath() != info.absoluteFilePath()) makeFolder(info.absolutePath());
    errno = 0;
    if (QDir().mkdir(folder)) return;
    const int error = errno;
    if (QFileInfo(folder).isDir()) return; // made meanwhile by another program
    const QString reason = fileErrorWords(error, QFileDevice::OpenError);
    throw ArchiveFailure(
        QStringLiteral("Der Ordner %1 kann nicht angelegt werden (%2).").arg(folder, reason),
        reason);
}

// A program killed while it wrote leaves its staged file; none is staged for as long as a day.
void removeStaleStagedFiles(const QString& folder) {
    const QDateTime dayAgo = QDateTime::currentDateTime().addDays(-1);
    const QFileInfoList staged = QDir(folder).entryInfoList(
        {QStringLiteral(".*") + StagedFile::partMarker() + QStringLiteral("??????")},
        QDir::Files | QDir::Hidden);
    for (const QFileInfo& f : staged)
        if (f.lastModified() < dayAgo) QFile::remove(f.filePath());
}
} // namespace

QDateTime archiveNameTime(const QString& fileName) {
    static const QRegularExpression Name(
        QStringLiteral(R"(^(\d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2})(?: \(\d+\))?\.csv$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = Name.match(fileName);
    if (!m.hasMatch()) return {};
    return QDateTime::fromString(m.captured(1), ArchiveNameFormat);
}

QString archiveRecording(const Recording& r, const QDateTime& when, const QString& folder) {
    makeFolder(folder);
    const std::string text = csvText(r, 0, r.lastBlock);
    return writeUnderFreeName(folder, when.toString(ArchiveNameFormat), QStringLiteral(".csv"),
                              QByteArray(text.data(), qsizetype(text.size())));
}

QString writeUnderFreeName(const QString& folder, const QString& stem, const QString& suffix,
                           const QByteArray& bytes, const WriteFaults& faults) {
    removeStaleStagedFiles(folder);
    const auto nameOf = [&](int n) {
        return QDir(folder).filePath((n == 1 ? stem : QStringLiteral("%1 (%2)").arg(stem).arg(n)) +
                                     suffix);
    };
    try {
        StagedFile staged(nameOf(1), bytes, faults);
        for (int n = 1;; ++n) {
            const QString path = nameOf(n);
            if (staged.placeAsNew(path)) return path;
        }
    } catch (const FileWriteFailure& e) {
        throw ArchiveFailure(
            QStringLiteral("%1 kann nicht geschrieben werden (%2).").arg(e.fileName(), e.reason()),
            e.reason());
    }
}
